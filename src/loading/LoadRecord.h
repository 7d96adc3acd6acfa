#pragma once

#include "platform/core/Record.h"

#include <QByteArray>

namespace qor {

// The BAZA01 record made from one incoming INPT record: the 289 bytes of the
// payment copied as they are, the account number moved to the left, MMGG
// blank and the full name composed.
void buildPensionerRecord(const Record& payment, Record& pensioner);

// `text` without its leading blanks, as the account number is stored.
QByteArray leftJustified(QByteArrayView text);

// The line that tells of a rejected record, in code page 1251: the protocol
// writes it as it is, the box shows it decoded. The account keeps its leading
// blanks, so the operator sees the number as the file holds it; a control
// byte of the account or the period is written as \xNN.
QByteArray rejectionText(int errorCode, const Record& payment);

}  // namespace qor
