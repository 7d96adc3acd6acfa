#pragma once

// What a test's table counts of the reads in key order, and the faults it
// can make them meet: shared by the table in memory and the counting wrapper
// around a real engine's table.

#include "platform/storage/StorageError.h"

#include <QThread>

namespace qor::test {

struct KeyReadCounts {
  // What has been read so far.
  int reads = 0;        // every read in key order, of records or of keys alone
  int recordReads = 0;  // those that read records
  int keyReads = 0;     // those that read keys alone
  qint64 rowsRead = 0;  // the records those reads returned
  qint64 placesRead = 0;  // the places handed out by reads of keys alone, where counted
  int counts = 0;       // recordCount() calls: a count is a scan of the table

  // Every read in key order fails with a driver error from now on.
  bool failReads = false;
  // Every read in key order takes at least this long, as on a slow disk: a
  // walk paced by the clock then spans as many of its ticks as it reads
  // batches, however fast the machine.
  int readPauseMs = 0;

protected:
  // Counts a read of records or of keys alone, then pauses and fails as
  // set: false with `error` when it fails.
  bool startRecordRead(StorageError& error) {
    ++reads;
    ++recordReads;
    return startRead(error);
  }
  bool startKeysRead(StorageError& error) {
    ++reads;
    ++keyReads;
    return startRead(error);
  }

private:
  bool startRead(StorageError& error) const {
    if (readPauseMs > 0) QThread::msleep(readPauseMs);
    if (!failReads) return true;
    error = StorageError{DriverError, QStringLiteral("disk gone")};
    return false;
  }
};

}  // namespace qor::test
