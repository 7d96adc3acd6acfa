#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>

namespace qor {

// What a copy of a table is checked by: SHA-256 over every record's
// position (8 bytes, big-endian) followed by its bytes, in file order. Each
// side of a copy computes it on its own over what it holds: a file here,
// record by record, as its reads give the records back from their columns
// (a server's too: PgTableFile::digestRange).
class TableDigest {
public:
  void add(qint64 position, QByteArrayView bytes);
  qint64 count() const { return count_; }
  QByteArray result() const { return hash_.result(); }
  void reset() {
    hash_.reset();
    count_ = 0;
  }

private:
  QCryptographicHash hash_{QCryptographicHash::Sha256};
  qint64 count_ = 0;
};

}  // namespace qor
