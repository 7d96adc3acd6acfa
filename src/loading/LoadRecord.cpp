/*
 * Converts incoming payments into the records BAZA01 stores and words the line for a refused one.
 * The load and its dry run convert each record they read but word a rejection from the payment
 * itself, whose account still has its leading blanks.
 */
#include "loading/LoadRecord.h"

#include "data/Tables.h"
#include "platform/core/Cp1251.h"

#include <cstring>

namespace qor {

QByteArray leftJustified(QByteArrayView text) {
  qsizetype start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  // Text of blanks only gives an empty result; trailing blanks stay.
  return text.sliced(start).toByteArray();
}

void buildPensionerRecord(const Record& payment, Record& pensioner) {
  // Copied first, or it would undo the account set below. The caller reuses `pensioner`, so what
  // is not overwritten here stays from the record before.
  std::memcpy(pensioner.data(), payment.data(), kPaymentSize);
  pensioner.setText(BAZ::LS, leftJustified(payment.text(PPD::LS)));
  pensioner.setText(BAZ::MMGG, QByteArrayView());
  pensioner.setText(BAZ::FIO, composeFullName(payment.text(PPD::FM), payment.text(PPD::IM),
                                              payment.text(PPD::OT)));
}

namespace {
// A field as a protocol line shows it: a control byte (a line break among
// them) as \xNN, as the names of files are, so one record stays one line.
QByteArray lineSafe(QByteArrayView text) {
  static const char hex[] = "0123456789ABCDEF";
  QByteArray out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Unsigned, since Cyrillic bytes from 0x80 up could be negative as char and pass for control
    // bytes.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      // A line feed, 0x0A, gives digits 0 and 10: \x0A.
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}
}  // namespace

QByteArray rejectionText(int errorCode, const Record& payment) {
  static const QByteArray head = cp1251::encode(QStringLiteral("ПРИ ДОБАВЛЕНИИ ЗАПИСИ ВОЗНИКЛА ОШИБКА "));
  static const QByteArray key = cp1251::encode(QStringLiteral(". ДУБЛИРУЕТСЯ КЛЮЧ--> ЛИЦЕВОЙ СЧЕТ="));
  static const QByteArray period = cp1251::encode(QStringLiteral(", ВЫПЛАТНОЙ ПЕРИОД - "));
  static const QByteArray amount = cp1251::encode(QStringLiteral(", СУММА="));
  static const QByteArray tail = cp1251::encode(QStringLiteral(". ЗАПИСЬ НЕ ДОБАВЛЯЕТСЯ"));
  QByteArray t;
  t.reserve(200);
  t += head;
  t += QByteArray::number(errorCode);
  t += key;
  t += lineSafe(payment.clipped(PPD::LS));
  t += period;
  t += lineSafe(payment.clipped(PPD::GM));
  t += amount;
  // Always two decimals: 1234.5 becomes 1234.50.
  t += QByteArray::number(payment.number(PPD::VID), 'f', 2);
  t += tail;
  return t;
}

}  // namespace qor
