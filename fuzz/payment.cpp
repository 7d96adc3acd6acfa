// A payment file as the load reads it: the input folder's reader, the
// pensioner record built from each payment, and the rejection text the
// protocol would get for it.
#include "data/Tables.h"
#include "loading/InputDirectory.h"
#include "loading/LoadRecord.h"
#include "platform/core/Cp1251.h"
#include "platform/storage/StorageError.h"

#include "FuzzSupport.h"

#include <cstdint>

using namespace qor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString dir = fuzz::scratch().path();
  fuzz::writeFile(dir + QStringLiteral("/PAY.DAT"), reinterpret_cast<const char*>(data), size);
  InputDirectory in;
  QOR_FUZZ_CHECK(in.open(dir));
  InputFile file;
  const EntryProblem problem = in.openFile("PAY.DAT", kPaymentSize, file);
  if (problem != EntryProblem::None) {
    // Only a length that is no whole number of records is refused.
    QOR_FUZZ_CHECK(size % kPaymentSize != 0 || size == 0);
    return 0;
  }
  Record payment(inptLayout());
  Record pensioner(baza01Layout());
  qint64 records = 0;
  while (file.next(payment)) {
    ++records;
    buildPensionerRecord(payment, pensioner);
    QOR_FUZZ_CHECK(pensioner.bytes().size() == baza01Layout().size());
    // The account is stored without its leading blanks.
    QOR_FUZZ_CHECK(!pensioner.text(BAZ::LS).startsWith(' ') || pensioner.clipped(BAZ::LS).isEmpty());
    const QByteArray text = rejectionText(DuplicateKey, payment);
    QOR_FUZZ_CHECK(!cp1251::decode(text).isNull() || text.isEmpty());
  }
  QOR_FUZZ_CHECK(records * kPaymentSize == static_cast<qint64>(size));
  return 0;
}
