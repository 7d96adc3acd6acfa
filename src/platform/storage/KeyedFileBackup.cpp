// The keyed file's whole-file check, its online copy and a copy into it.

#include "platform/storage/KeyedFile.h"

#include "platform/storage/OwnerKey.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qor {

bool KeyedFile::integrityCheck(QStringList* problems) {
  if (!db_.isOpen()) {
    *problems << StorageError::make(FileNotOpen).text;
    return false;
  }
  // integrity_check, not quick_check: it also compares every index with its
  // table, which is what a damaged key looks like. An index whole and in
  // line with its column may still hold a value its record does not give.
  const bool whole = checkPages("PRAGMA integrity_check", problems);
  // An older file's key columns are its version's to check; its pages are
  // checked all the same.
  if (olderOpen_()) return whole;
  return checkKeyValues(problems) && whole;
}

bool KeyedFile::checkPages(const char* pragma, QStringList* problems) {
  sql::Statement check(db_.handle(), pragma);
  if (!check.ok()) {
    *problems << db_.errorMessage();
    return false;
  }
  bool whole = true;
  int rc;
  // Its answer is "ok", or up to a hundred findings, some of several lines
  // and the first a heading: each finding becomes one item.
  while ((rc = check.step()) == SQLITE_ROW) {
    const QByteArray text = check.text(0);
    if (text == "ok") continue;
    whole = false;
    for (const QByteArray& line : text.split('\n')) {
      const QByteArray finding = line.trimmed();
      if (!finding.isEmpty() && !finding.startsWith("***")) *problems << QString::fromUtf8(finding);
    }
  }
  if (rc != SQLITE_DONE) {
    *problems << db_.errorMessage();
    return false;
  }
  return whole;
}

bool KeyedFile::backupTo(const QString& path, QString* why) {
  if (!db_.isOpen()) {
    *why = StorageError::make(FileNotOpen).text;
    return false;
  }
  const QByteArray name = QFile::encodeName(path);
  // The name is claimed first, so the copy can never replace a file.
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  ::close(fd);
  sql::Database copy;
  auto abandon = [&](const QString& text) {
    *why = text;
    copy.close();
    ::unlink(name.constData());
    return false;
  };
  if (copy.open(path, SQLITE_OPEN_READWRITE) != SQLITE_OK) return abandon(copy.errorMessage());
  if (ownerKey_) {
    // The same key with the same salt: the copy opens under the same owner
    // password, and SQLCipher copies pages only between equal ciphers.
    char header[OwnerKey::kSaltSize];
    QByteArray keyString;
    QString keyError;
    if (!db_.readFileHeader(header, sizeof header, nullptr)) return abandon(QStringLiteral("cannot read the salt"));
    if (!ownerKey_->keyFor(QByteArray(header, sizeof header), false, &keyString, &keyError))
      return abandon(keyError);
    const int rc = copy.setKey(keyString);
    std::fill(keyString.begin(), keyString.end(), '\0');
    const QByteArray pageSize = "PRAGMA cipher_page_size = " + QByteArray::number(kCipherPageSize);
    if (rc != SQLITE_OK || copy.exec(pageSize.constData()) != SQLITE_OK) return abandon(copy.errorMessage());
  }
  // One step over every page: the copy is the database as one read
  // transaction saw it, while writers in WAL mode go on meanwhile.
  sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", db_.handle(), "main");
  if (!backup) return abandon(copy.errorMessage());
  int rc;
  for (int waited = 0; (rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED;
       waited += 100) {
    if (waited >= kBusyTimeoutMs) break;
    sqlite3_sleep(100);
  }
  const int finish = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE || finish != SQLITE_OK)
    return abandon(QStringLiteral("the online backup failed: %1").arg(copy.errorMessage()));
  // A copy on its own needs no WAL file beside it.
  copy.exec("PRAGMA journal_mode = DELETE");
  if (copy.close() != SQLITE_OK) return abandon(QStringLiteral("the copy did not close cleanly"));
  return true;
}

bool KeyedFile::addAt(const std::vector<StoredRecord>& records) {
  if (!requireWritable()) return false;
  sql::Statement insert(db_.handle(), schema_.insertAtSql(1).constData());
  if (!insert.ok()) return failSql("preparing the copy");
  for (const StoredRecord& r : records) {
    sql::StatementScope scope(insert);
    record_.assign(r.bytes);
    insert.bind(1, r.position);
    bindRecord(insert, 2);
    if (insert.step() != SQLITE_DONE) return failSql("copying in");
    pos_ = r.position;
  }
  ahead_.clear();
  return ok();
}

}  // namespace qor
