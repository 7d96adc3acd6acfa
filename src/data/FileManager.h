#pragma once

#include "data/Tables.h"
#include "platform/core/ErrorManager.h"
#include "platform/storage/TableFile.h"

#include <QString>
#include <QStringList>

namespace qor {

class Process;

// The access manager of one table in one context (HIDE:ACCESS:<table>).
// Windows and reports reach their tables through it: opens are counted and
// the file itself is opened lazily, at the first real use, with the rules of
// the managers (one "Recover=10" retry on a locked file, create when missing,
// read-only fallback with "Access Denied", key rebuild with "Invalid Key").
// Failures are reported through the process's error manager.
class FileManager {
public:
  FileManager(Process& process, const TableDef& def, TableFile& file);
  ~FileManager();

  const TableDef& def() const { return def_; }
  TableFile& file() { return file_; }
  Record& record() { return file_.record(); }

  // "BAZA01" until the first use, then the table's file name.
  QString name() const;

  bool open();   // asked by a procedure: counted, opened at first use
  bool close();  // counted; the file closes with the last close
  int openCount() const { return opens_; }
  bool isSetUp() const { return setUp_; }
  // First real use: the one-time set-up, then the open itself when needed.
  bool useFile();
  QStringList registeredKeys() const { return keys_; }

  // Record operations through the manager; each calls useFile() first.
  bool setStart();
  bool next();
  bool fetch(qint64 position);
  bool insert();        // add; a failure is reported
  bool update();        // rewrite, framed in a transaction
  bool deleteRecord();  // erase, framed in a transaction
  // Key order for lists and reports (see TableFile::readByKey); no message.
  bool readByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                 std::vector<StoredRecord>& out);
  // The same places without the records (see TableFile::readKeysByKey).
  bool readKeysByKey(int key, const KeyPosition* from, bool forward, bool inclusive, int limit,
                     std::vector<KeyPosition>& out);

  // The settings every manager has.
  static constexpr int kLockRecoverySeconds = 10;  // sent as "Recover=10" before a second try
  static constexpr int kTransactionWaitMs = 2000;  // longest wait for a transaction frame

private:
  bool setUp();
  bool openFile();
  bool framed(bool (TableFile::*change)(), Msg failure);

  Process& process_;
  const TableDef& def_;
  TableFile& file_;
  bool setUp_ = false;
  int opens_ = 0;
  QStringList keys_;
};

// The relation manager of one table (HIDE:RELATE:<table>): no relations, so
// it hands everything to its access manager, with transactions on.
class RelationManager {
public:
  explicit RelationManager(FileManager& access) : access_(access) {}

  FileManager& access() { return access_; }
  bool open() { return access_.open(); }
  bool close() { return access_.close(); }
  bool update() { return access_.update(); }
  bool deleteRecord() { return access_.deleteRecord(); }

private:
  FileManager& access_;
};

}  // namespace qor
