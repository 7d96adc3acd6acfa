#pragma once

#include "platform/storage/TableFile.h"

#include <functional>
#include <utility>
#include <vector>

namespace qor {

// A headerless file of fixed-length records back to back (INPT, BAZA02).
// Reads stream record by record; nothing reads a whole file into memory. A
// file whose length is no whole number of records is damaged: the records
// before the incomplete one read normally, reading the incomplete one fails
// with InvalidFile, and nothing is ever appended after it. Key order is got
// by sorting the keys (not the records) in memory, which suits the hand-off
// table it serves (one record in practice).
//
// Locks: a read/write open holds a shared flock on the file's own
// descriptor, an open in which others may only read an exclusive one; a
// read-only open takes none.
//
// A transaction works on a copy beside the file ("<name>.tx-XXXXXX") and
// renames it over the file at commit, after an fsync of the copy, then syncs
// the directory: whoever opens the file by its path (the roll-printing
// program reading BAZA02) finds the content before the frame or after it,
// never a part, and a crash leaves the content before. The frame needs the
// file to itself: a shared open holds the lock exclusive while it lasts. The
// copy carries the open's lock before it is renamed in, and an open that got
// its lock checks that the file it locked is still the one at the path (else
// it opens the new one), so the locks mean what they meant. A copy left by a
// crash is removed by the next frame.
class FixedRecordFile final : public TableFile {
public:
  // With `pathSource` the path is asked for again at every open (INPT takes
  // it from the process-wide PUTI); setPath() replaces the source.
  FixedRecordFile(const RecordLayout& layout, std::vector<KeySpec> keys, QString path,
                  std::function<QString()> pathSource = {});
  ~FixedRecordFile() override;

  Record& record() override { return record_; }
  const StorageError& error() const override { return error_; }

  void setPath(const QString& path) override;
  QString path() const override;

  bool exists() const override;
  bool open(OpenMode mode) override;
  bool isOpen() const override { return fd_ >= 0; }
  OpenMode openMode() const override { return mode_; }
  bool create() override;
  bool close() override;
  bool remove() override;
  bool empty() override;

  bool setStart() override;
  bool next() override;
  bool eof() const override;
  qint64 position() const override { return pos_; }
  bool fetch(qint64 position) override;

  bool add() override;
  bool rewrite() override;
  bool erase() override;
  bool rebuildKeys() override;
  bool sendOption(QByteArrayView option) override;

  bool beginTransaction(int waitMs = -1) override;
  bool commit() override;
  bool rollback() override;

  bool readByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                 std::vector<StoredRecord>& out) override;
  bool readKeysByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                     std::vector<KeyPosition>& out) override;
  QByteArray sortKeyFor(int key, QByteArrayView text) const override;
  qint64 recordCount() override;
  qint64 lastPosition() override { return recordCount(); }

private:
  bool fail(int code, const QString& detail = {});
  bool failErrno(const char* what);
  bool ok();
  bool requireOpen();
  bool requireWritable();
  qint64 fileSize() const;
  bool readAt(qint64 index, QByteArray* bytes);  // index 0-based; fails on an incomplete record
  bool writeAt(qint64 offset, QByteArrayView bytes);
  static bool isFileAtPath(int fd, const QByteArray& path);
  bool copyFile(int from, int to);
  void removeLeftCopies() const;
  bool relock(bool exclusive, int waitMs);
  void endCopy();
  bool truncateTo(qint64 size);
  bool wholeFile(qint64* size);
  bool buildKeyIndex(int key);
  qint64 firstIndexFrom(const KeyPosition* from, bool forward, bool inclusive) const;
  QString incomplete(qint64 index, qint64 have) const;

  Record record_;
  StorageError error_;
  QString path_;
  std::function<QString()> pathSource_;
  QString openPath_;
  OpenMode mode_ = OpenMode::Shared;
  int fd_ = -1;
  int recoverMs_ = 0;
  int recordSize_;
  bool dirty_ = false;

  qint64 pos_ = 0;        // 1-based number of the record last read, fetched or added
  qint64 nextIndex_ = 0;  // 0-based index next() reads

  // The sorted keys of one key, valid until the file changes.
  struct KeyIndex {
    int key = -1;
    qint64 size = -1;
    qint64 mtimeNs = -1;
    qint64 generation = -1;
    std::vector<std::pair<QByteArray, qint64>> entries;  // (key value, position)
  } index_;
  qint64 generation_ = 0;  // counts our own writes

  // In a transaction fd_ is the copy and baseFd_ the file at the path, which
  // keeps its lock until the copy has taken its place.
  bool inTransaction_ = false;
  int baseFd_ = -1;
  QString copyPath_;
};

}  // namespace qor
