#include "platform/storage/KeyedFile.h"

#include "platform/core/ProcessGone.h"
#include "platform/core/SyncDirectory.h"
#include "platform/storage/OwnerKey.h"
#include "platform/storage/PrivateFiles.h"
#include "platform/storage/TableUpgrade.h"

#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unordered_set>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor {
namespace {

const QByteArray kPlainHeader("SQLite format 3\0", 16);
constexpr int kRebuildBatch = 1000;
const QString kReadOnlyNeedsWriter = QStringLiteral(
    "without write access to its folder the table can be read only while a program that may "
    "write it has it open; it is not read from the file alone, which could show data out of date");

QString lockPathOf(const QString& path) { return path + QStringLiteral(".lck"); }

// Moves `from` to `to` only if `to` does not exist, in one step, so two
// processes creating the same table at once can never replace each other's
// file (nor anybody's data).
bool renameNoReplace(const QString& from, const QString& to, int* err) {
  const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) {
    *err = errno;
    return false;
  }
  // Filesystems without RENAME_NOREPLACE: a hard link also refuses to replace.
  if (::link(f.constData(), t.constData()) != 0) {
    *err = errno;
    return false;
  }
  ::unlink(f.constData());
  return true;
}

// A creation killed before its table was complete leaves its temporary file
// "<file>.new-<pid>-<hex>" behind, empty when it died before the first page
// was written. Such a file of a process that is gone is removed, with any
// journal files of its own; one of a running process (this one included)
// may be a creation in progress and stays, and so does everything else.
void removeDeadCreations(const QString& path) {
  const QFileInfo info(path);
  const QDir dir = info.absoluteDir();
  for (const QString& entry : leftoversOfGoneProcesses(dir, info.fileName() + QStringLiteral(".new-"),
                                                       AfterId::DashHex, QDir::Files | QDir::Hidden | QDir::System)) {
    const QByteArray file = QFile::encodeName(dir.filePath(entry));
    struct stat st {};
    if (::lstat(file.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) continue;
    ::unlink(file.constData());
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
      const QByteArray side = file + suffix;
      if (::lstat(side.constData(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(side.constData());
    }
  }
}

// No -wal or -journal beside the database: no program has it open and no
// commit waits outside the file itself.
bool nobodyHasItOpen(const QString& path) {
  return !QFileInfo::exists(path + QStringLiteral("-wal")) && !QFileInfo::exists(path + QStringLiteral("-journal"));
}

// A record's columns bound to a statement's parameters, column c at
// parameter `base` + c.
class StatementSink final : public RecordColumns::Sink {
public:
  StatementSink(sql::Statement& s, int base) : s_(s), base_(base) {}
  void text(int c, QByteArrayView v) override { s_.bindText(base_ + c, v); }
  void real(int c, double v) override { s_.bindReal(base_ + c, v); }
  void bytes(int c, QByteArrayView v) override { s_.bind(base_ + c, v); }
  void small(int c, int v) override { s_.bind(base_ + c, qint64(v)); }
  void null(int c) override { s_.bindNull(base_ + c); }

private:
  sql::Statement& s_;
  int base_;
};

// The same, for a statement stepped once before its next record: each text
// and value of bytes is copied into `kept` and bound from there without
// SQLite's own copy (an allocation and a free for every column of every
// record added). `kept` has room for every column of a record; a value that
// would not fit (none does) is bound with SQLite's copy, so that no bound
// value ever moves.
class KeptSink final : public RecordColumns::Sink {
public:
  KeptSink(sql::Statement& s, int base, QByteArray& kept) : s_(s), base_(base), kept_(kept) { kept_.resize(0); }
  void text(int c, QByteArrayView v) override {
    if (fits(v.size())) s_.bindTextKept(base_ + c, keep(v));
    else s_.bindText(base_ + c, v);
  }
  void real(int c, double v) override { s_.bindReal(base_ + c, v); }
  void bytes(int c, QByteArrayView v) override {
    if (fits(v.size())) s_.bindKept(base_ + c, keep(v));
    else s_.bind(base_ + c, v);
  }
  void small(int c, int v) override { s_.bind(base_ + c, qint64(v)); }
  void null(int c) override { s_.bindNull(base_ + c); }

  bool fits(qsizetype n) const { return kept_.size() + n <= kept_.capacity(); }
  // The bytes appended since `at`, as kept.
  QByteArrayView keptSince(qsizetype at) const { return QByteArrayView(kept_.constData() + at, kept_.size() - at); }

private:
  QByteArrayView keep(QByteArrayView v) {
    const qsizetype at = kept_.size();
    kept_.append(v);
    return keptSince(at);
  }

  sql::Statement& s_;
  int base_;
  QByteArray& kept_;
};

// A record's columns in a statement's row, column c at result column
// `base` + c.
class StatementSource final : public RecordColumns::Source {
public:
  StatementSource(const sql::Statement& s, int base) : s_(s), base_(base) {}
  bool isNull(int c) override { return s_.isNull(base_ + c); }
  QByteArrayView text(int c) override { return s_.textView(base_ + c); }
  double real(int c) override { return s_.real(base_ + c); }
  QByteArrayView bytes(int c) override { return s_.blobView(base_ + c); }
  int small(int c) override { return int(s_.int64(base_ + c)); }

private:
  const sql::Statement& s_;
  int base_;
};

}  // namespace

KeyedFile::KeyedFile(const RecordLayout& layout, std::vector<KeySpec> keys, QString path,
                     OwnerKey* ownerKey)
    : SqlTableFile(layout, std::move(keys), SqlDialect::SQLite, "records"), path_(std::move(path)),
      ownerKey_(ownerKey), previous_(layout) {
  for (int f = 0; f < layout.fieldCount() && f < 32; ++f)
    if (layout.field(f).type == FieldType::Double) numberColumns_ |= 1u << f;
}

KeyedFile::~KeyedFile() { close(); }

namespace {

// What an SQLite result code means in the terms both engines share.
EngineFailure failureOf(int extendedCode) {
  switch (extendedCode & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return EngineFailure::Busy;
    case SQLITE_READONLY:
    case SQLITE_PERM: return EngineFailure::Refused;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return EngineFailure::Damaged;
    default: break;
  }
  if (extendedCode == SQLITE_CONSTRAINT_UNIQUE || extendedCode == SQLITE_CONSTRAINT_PRIMARYKEY)
    return EngineFailure::Clash;
  return EngineFailure::Other;
}

}  // namespace

bool KeyedFile::failSql(const char* what) {
  const EngineFailure failure = failureOf(db_.extendedErrorCode());
  // Some errors of a statement (a full disk, an I/O error, no memory) make
  // SQLite roll back the whole transaction, not only the statement. What
  // the frame had written is gone then, and a write after it would commit
  // on its own: the frame is marked lost and every write refused until the
  // caller rolls it back.
  if (failure != EngineFailure::Clash && inTransaction_ && sqlite3_get_autocommit(db_.handle()))
    transactionLost_ = true;
  if (failure == EngineFailure::Clash) return fail(engineError(failure, what, {}, {}));
  // SQLite says only "disk I/O error" or "database or disk is full"; the
  // system's own words say why: "No space left on device", "File too large".
  QString text = db_.errorMessage();
  const int primary = db_.extendedErrorCode() & 0xFF;
  const int systemError = sqlite3_system_errno(db_.handle());
  if ((primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN) && systemError != 0)
    text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(systemError)));
  return fail(engineError(failure, what, {}, text));
}

bool KeyedFile::exists() const { return QFileInfo::exists(path_); }

bool KeyedFile::applyKey(bool creating, const QByteArray& salt) {
  QByteArray keyString;
  QString why;
  if (!ownerKey_->keyFor(salt, creating, &keyString, &why)) return fail(InvalidFile, why);
  const int rc = db_.setKey(keyString);
  std::fill(keyString.begin(), keyString.end(), '\0');
  if (rc != SQLITE_OK) return failSql("setting the key");
  const QByteArray pageSize = "PRAGMA cipher_page_size = " + QByteArray::number(kCipherPageSize);
  if (db_.exec(pageSize.constData()) != SQLITE_OK) return failSql("cipher settings");
  return true;
}

bool KeyedFile::open(OpenMode mode) {
  if (db_.isOpen()) return fail(FileAlreadyOpen);
  if (ownerKey_ && !sql::cipherAvailable())
    return fail(DriverError, QStringLiteral("the SQLite library has no encryption (not SQLCipher)"));
  if (path_.isEmpty()) return fail(FileNotFound);
  const QFileInfo info(path_);
  if (!info.exists())
    return fail(info.dir().exists() ? FileNotFound : PathNotFound);
  if (!info.isFile()) return fail(InvalidFile, QStringLiteral("not a file"));

  if (mode != OpenMode::ReadOnly) {
    if (::access(QFile::encodeName(path_).constData(), W_OK) != 0)
      return fail(AccessDenied, QStringLiteral("the file is write-protected"));
    const StorageError e = lock_.acquire(
        lockPathOf(path_), mode == OpenMode::DenyWrite ? FileLock::Exclusive : FileLock::Shared,
        recoverMs_);
    if (e) {
      error_ = e;
      return false;
    }
    // An upgrade killed at any point may have left files beside the table;
    // an open that may write clears those of processes that are gone.
    removeDeadUpgrades(path_);
  }
  mode_ = mode;
  auto abandon = [this](bool) {
    releaseStatements();
    db_.close();
    lock_.release();
    return false;
  };

  // Connects, keys and reads the schema once: the first read is where a
  // wrong key or a foreign file shows. Nothing is written before it, so such
  // a file is left exactly as it was.
  auto connect = [this, mode](bool readOnlyShm) {
    // No mutex of the connection's own: a table object, and so its
    // connection, belongs to one context and is used by one thread at a
    // time, and a record's every column read or bound would take it.
    int flags = (mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    QString name = path_;
    if (mode == OpenMode::ReadOnly && untouched_ && !readOnlyShm && nobodyHasItOpen(path_)) {
      // The file alone is the whole table while no -wal file lies beside it.
      flags |= SQLITE_OPEN_URI;
      name = QString::fromLatin1(QUrl::fromLocalFile(path_).toEncoded()) + QStringLiteral("?immutable=1");
    } else if (readOnlyShm) {
      flags |= SQLITE_OPEN_URI;
      name = QString::fromLatin1(QUrl::fromLocalFile(path_).toEncoded()) + QStringLiteral("?readonly_shm=1");
    }
    if (db_.open(name, flags) != SQLITE_OK)
      return fail(DriverError, QStringLiteral("cannot open the database"));
    if (ownerKey_) {
      char header[16];
      qint64 size = 0;
      if (!db_.readFileHeader(header, sizeof header, &size))
        return fail(InvalidFile, QStringLiteral("too short for an encrypted table"));
      const QByteArray salt(header, sizeof header);
      if (salt == kPlainHeader) return fail(InvalidFile, QStringLiteral("the file is not encrypted"));
      if (!applyKey(false, salt)) return false;
    }
    db_.setBusyTimeout(kBusyTimeoutMs);
    int rc = SQLITE_OK;
    db_.scalar("SELECT count(*) FROM sqlite_master", &rc);
    if (rc == SQLITE_OK) return true;
    if ((db_.extendedErrorCode() & 0xFF) == SQLITE_NOTADB)
      return fail(InvalidFile, ownerKey_ ? QStringLiteral("wrong owner password, or not a table "
                                                          "file of this program")
                                         : QStringLiteral("not a table file of this program"));
    return failSql("reading the file");
  };
  if (!connect(false)) {
    // A reader without write access to the data folder cannot open the WAL
    // index (-shm) for writing. While a program with write access has the
    // file open, that index exists and is kept current, and SQLite can read
    // through it and take its read locks without writing it. Without it this
    // SQLite cannot read the file safely: the file alone ("immutable") would
    // miss every commit still in the -wal file and read unlocked while a
    // writer folds it back in. Such an open fails and says why.
    const bool cantOpen = (db_.extendedErrorCode() & 0xFF) == SQLITE_CANTOPEN;
    db_.close();
    if (!(mode == OpenMode::ReadOnly && cantOpen && error_.code == DriverError)) return abandon(false);
    if (!connect(true)) {
      const int rc = db_.extendedErrorCode() & 0xFF;
      if (rc == SQLITE_CANTOPEN || rc == SQLITE_READONLY)
        fail(AccessDenied, kReadOnlyNeedsWriter);
      return abandon(false);
    }
  }
  if (db_.scalar("PRAGMA application_id").toLongLong() != kApplicationId)
    return abandon(fail(InvalidFile, QStringLiteral("not a table file of this program")));
  bool reopen = false;
  if (!versionIsCurrent(mode, &reopen)) {
    if (!reopen) return abandon(false);
    if (!upgradeInPlace()) return false;
    upgraded_ = true;
    const bool reopened = open(mode);
    upgraded_ = false;
    return reopened;
  }
  bool keysDamaged = false;
  if (olderOpen_()) return openOlder() || abandon(false);
  if (!checkSchema(&keysDamaged)) return abandon(false);

  if (mode != OpenMode::ReadOnly) {
    if (db_.scalar("PRAGMA journal_mode = WAL") != "wal")
      return abandon(failSql("setting the journal mode"));
  }
  // Every commit reaches the disk: a load deletes its input file once the
  // records are stored, so "stored" has to survive a power cut.
  db_.exec("PRAGMA synchronous = FULL");
  const QByteArray cache = "PRAGMA cache_size = -" + QByteArray::number(kCacheKiB);
  db_.exec(cache.constData());
  if (!prepareStatements()) return abandon(false);

  loaded_.clear();
  transactionLost_ = false;
  return opened(keysDamaged);
}

bool KeyedFile::versionIsCurrent(OpenMode mode, bool* reopen) {
  const int version = db_.scalar("PRAGMA user_version").toInt();
  openVersion_ = version;
  const QString name = QFileInfo(path_).fileName();
  // Before anything is written: a newer program's file stays exactly as it is.
  if (version > knownVersion()) return fail(InvalidFile, upgrade::tooNew(name, version, knownVersion()));
  if (version == knownVersion()) return true;
  if (mode == OpenMode::ReadOnly && olderReads_) return true;
  if (mode == OpenMode::ReadOnly || upgraded_)
    return fail(NeedsUpgrade, upgrade::needsUpgrade(name, version, knownVersion()));
  releaseStatements();
  db_.close();
  lock_.release();
  *reopen = true;
  return false;
}

// The rest of a ReadOnly open of an older file (setOlderVersionReads):
// file order in the shape every version so far has kept, pos and rec.
bool KeyedFile::openOlder() {
  scan_ = sql::Statement(db_.handle(), "SELECT pos, rec FROM records WHERE pos > ?1 ORDER BY pos LIMIT ?2");
  if (!scan_.ok()) return failSql("reading the schema");
  loaded_.clear();
  transactionLost_ = false;
  return opened(false);
}

QString KeyedFile::schemaMarks() {
  if (!db_.isOpen()) return {};
  const qint64 id = db_.scalar("PRAGMA application_id").toLongLong();
  const QByteArray tag = QByteArray::fromHex(QByteArray::number(quint32(id), 16).rightJustified(8, '0'));
  const bool printable = std::all_of(tag.begin(), tag.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
  return QStringLiteral("application_id %1, user_version %2")
      .arg(printable ? QString::fromLatin1(tag) : QString::number(id), QString::fromLatin1(db_.scalar("PRAGMA user_version")));
}

bool KeyedFile::checkSchema(bool* keysDamaged) {
  // The record table with its columns, of the shape of this version...
  sql::Statement cols(db_.handle(), "PRAGMA table_info(records)");
  if (!cols.ok()) return failSql("reading the schema");
  QList<QByteArray> names, types;
  while (cols.step() == SQLITE_ROW) {
    names << cols.text(1);
    types << cols.text(2);
  }
  const qint64 version = db_.scalar("PRAGMA user_version").toLongLong();
  if (version == schema_.dialect().previousSchemaVersion && TableSchema::isPreviousShape(names))
    return fail(NeedsUpgrade, QStringLiteral("the table has the shape of an older version (user_version %1), "
                                             "each record in one column")
                                  .arg(version));
  if (version != schema_.dialect().schemaVersion)
    return fail(InvalidFile, QStringLiteral("the table has another shape (user_version %1)").arg(version));
  const QList<QByteArray> wanted = schema_.writtenColumns();
  for (int i = 0; i < wanted.size(); ++i) {
    const qsizetype at = names.indexOf(wanted[i]);
    if (at < 0) return fail(InvalidFile, QStringLiteral("the table has no column %1").arg(QLatin1String(wanted[i])));
    // Each column of the type it is made with: a column's type decides how
    // SQLite keeps and compares what is written into it.
    const QByteArray type = schema_.columnType(i).split(' ').front();
    if (types[at].compare(type, Qt::CaseInsensitive) != 0)
      return fail(InvalidFile, QStringLiteral("the column %1 is of type %2, not %3")
                                   .arg(QLatin1String(wanted[i]), QLatin1String(types[at]), QLatin1String(type)));
  }
  // ...nothing beside it that could change what a write does...
  std::vector<ForeignObject> foreign;
  if (!readForeignObjects(&foreign) || !refuseForeignObjects(foreign)) return false;
  // ...and an index per key, exactly as the key is defined.
  return checkKeyIndexes(keysDamaged);
}

bool KeyedFile::readForeignObjects(std::vector<ForeignObject>* found) {
  // A view changes no write, but it is no object of this program either:
  // whoever made one worked on the file with other tools. Tables of their
  // own beside records are left alone; no statement of ours touches them.
  sql::Statement objects(db_.handle(),
                         "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view') "
                         "OR (type = 'index' AND lower(tbl_name) = 'records') ORDER BY type, name");
  if (!objects.ok()) return failSql("reading the schema");
  int rc;
  while ((rc = objects.step()) == SQLITE_ROW) {
    const QByteArray kind = objects.text(0), name = objects.text(1);
    if (kind == "index" && schema_.isOwnIndex(name)) continue;
    found->push_back({kind, name});
  }
  return rc == SQLITE_DONE || failSql("reading the schema");
}

bool KeyedFile::readStoredKeys(qint64 after, int limit, std::vector<StoredKeys>& out) {
  sql::Statement read(db_.handle(), schema_.keyValuesReadSql().constData());
  if (!read.ok()) return failSql("reading the key values");
  read.bind(1, after).bind(2, qint64(limit));
  int rc;
  const int firstKey = 1 + schema_.recordColumnCount();
  while ((rc = read.step()) == SQLITE_ROW) {
    StoredKeys row{read.int64(0), decodeRow(read, 1), {}};
    for (size_t i = 0; i < schema_.storedKeys().size(); ++i) {
      const int c = firstKey + int(i);
      row.values.push_back(read.isNull(c) ? std::nullopt : std::optional<QByteArray>(read.blob(c)));
    }
    out.push_back(std::move(row));
  }
  return rc == SQLITE_DONE || failSql("reading the key values");
}

// The key's index, from SQLite's own description of it.
bool KeyedFile::readIndex(int key, TableSchema::FoundIndex* index) {
  const QByteArray name = schema_.indexName(key);
  TableSchema::FoundIndex& found = *index;
  sql::Statement list(db_.handle(), "PRAGMA index_list(records)");
  if (!list.ok()) return failSql("reading the schema");
  int rc;
  while ((rc = list.step()) == SQLITE_ROW) {
    // seq, name, unique, origin, partial
    if (list.text(1) != name) continue;
    found.exists = true;
    found.unique = list.int64(2) != 0;
    found.ordinary = list.text(3) == "c";
    found.partial = list.int64(4) != 0;
  }
  if (rc != SQLITE_DONE) return failSql("reading the schema");
  if (!found.exists) return true;
  const QByteArray xinfo = "PRAGMA index_xinfo(" + name + ")";
  sql::Statement cols(db_.handle(), xinfo.constData());
  if (!cols.ok()) return failSql("reading the schema");
  while ((rc = cols.step()) == SQLITE_ROW) {
    // seqno, cid, name, desc, coll, key; the rows after the key columns are
    // the row id the index carries for every entry.
    if (cols.int64(5) == 0) continue;
    if (cols.isNull(2)) found.expression = true;
    found.keyColumns << (cols.isNull(2) ? QByteArray() : cols.text(2));
    if (cols.int64(3) != 0) found.ascending = false;
    if (cols.text(4).compare("BINARY", Qt::CaseInsensitive) != 0) found.bytewise = false;
  }
  return rc == SQLITE_DONE || failSql("reading the schema");
}

bool KeyedFile::prepareStatements() {
  sqlite3* h = db_.handle();
  const QByteArray last = schema_.param(schema_.writtenColumnCount() + 1);
  insert_ = sql::Statement(h, schema_.insertSql().constData());
  // Room for every column an add binds: a text in UTF-8 takes up to three
  // bytes a byte, the verbatim column a byte more a field than the record.
  qsizetype room = record_.size() + record_.layout().fieldCount();
  for (int f = 0; f < record_.layout().fieldCount(); ++f)
    room += (record_.layout().field(f).type == FieldType::Text ? 3 : 1) * record_.layout().field(f).size;
  for (const int k : schema_.storedKeys()) room += sortkey::keyValueCapacity(keys_[size_t(k)], record_.layout());
  kept_.reserve(room);
  // OR FAIL: the default (ABORT) keeps a statement journal for every
  // UPDATE inside a transaction, a second encrypted copy of each page it
  // touches, kept so that a statement failing half-way can be undone. These
  // statements change one row, found by its position, and SQLite checks
  // every constraint of a row before it writes any of it: a refused rewrite
  // has changed nothing either way. (Errors that are no refusal are handled
  // in failSql.)
  update_ = sql::Statement(
      h, ("UPDATE OR FAIL records SET " + schema_.recordAssignments() + " WHERE pos = " + last).constData());
  delete_ = sql::Statement(h, schema_.deleteSql().constData());
  fetch_ = sql::Statement(h, schema_.fetchSql().constData());
  scan_ = sql::Statement(h, schema_.fileOrderSql().constData());
  uniqueKey_ = -1;
  lookUpFirst_ = false;
  for (size_t k = 0; k < keys_.size() && uniqueKey_ < 0; ++k)
    if (keys_[k].unique) uniqueKey_ = int(k);
  if (uniqueKey_ >= 0) {
    QByteArray where;
    const QList<QByteArray> columns = schema_.keyColumns(uniqueKey_);
    for (int i = 0; i < columns.size(); ++i) where += (i ? " AND " : "") + columns[i] + " = " + schema_.param(i + 1);
    lookup_ = sql::Statement(h, ("SELECT 1 FROM records WHERE " + where).constData());
  }
  if (!insert_.ok() || !update_.ok() || !delete_.ok() || !fetch_.ok() || !scan_.ok())
    return failSql("preparing statements");
  return true;
}

void KeyedFile::releaseStatements() {
  insert_ = {};
  update_ = {};
  delete_ = {};
  fetch_ = {};
  scan_ = {};
  lookup_ = {};
  keyQueries_.clear();
  rewrites_.clear();
}

bool KeyedFile::setUpSchema() {
  const QByteArray appId = "PRAGMA application_id = " + QByteArray::number(kApplicationId);
  const QByteArray table = schema_.createTableSql();
  const QByteArray version = "PRAGMA user_version = " + QByteArray::number(schema_.dialect().schemaVersion);
  if (db_.exec(appId.constData()) != SQLITE_OK || db_.exec("PRAGMA journal_mode = WAL") != SQLITE_OK ||
      db_.exec("BEGIN") != SQLITE_OK || db_.exec(table.constData()) != SQLITE_OK ||
      db_.exec(version.constData()) != SQLITE_OK)
    return failSql("creating the table");
  for (size_t k = 0; k < keys_.size(); ++k)
    if (db_.exec(schema_.createIndexSql(int(k)).constData()) != SQLITE_OK) return failSql("creating the keys");
  if (db_.exec("COMMIT") != SQLITE_OK) return failSql("creating the table");
  return true;
}

bool KeyedFile::create() {
  if (db_.isOpen()) return fail(FileAlreadyOpen);
  if (path_.isEmpty()) return fail(FileNotFound);
  if (exists()) return fail(FileExists);
  const QFileInfo info(path_);
  if (!makePrivatePath(info.absolutePath()))
    return fail(PathNotFound, QStringLiteral("cannot create the directory %1").arg(info.absolutePath()));
  removeDeadCreations(path_);

  // Built under a temporary name and moved into place only when complete, so
  // a crash never leaves a half-made table under the real name.
  const QString tmp = path_ + QStringLiteral(".new-%1-%2").arg(::getpid()).arg(quintptr(this), 0, 16);
  auto cleanup = [&tmp] {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(tmp + QLatin1String(suffix));
  };
  cleanup();
  // Made here, owner-only, before SQLite opens it: the -wal and -shm files
  // SQLite makes next to a database take its mode.
  const int fd = ::open(QFile::encodeName(tmp).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                        kPrivateFileMode);
  if (fd < 0)
    return fail(AccessDenied,
                QStringLiteral("cannot create %1: %2").arg(tmp, QString::fromLocal8Bit(std::strerror(errno))));
  ::close(fd);
  bool built = false;
  {
    sql::Database& db = db_;
    if (db.open(tmp, SQLITE_OPEN_READWRITE) != SQLITE_OK) {
      fail(AccessDenied, QStringLiteral("cannot create %1").arg(tmp));
    } else {
      built = true;
      if (ownerKey_) {
        if (!sql::cipherAvailable()) {
          built = fail(DriverError, QStringLiteral("the SQLite library has no encryption (not SQLCipher)"));
        } else {
          QByteArray salt(OwnerKey::kSaltSize, '\0');
          if (!randomBytes(salt.data(), int(salt.size())))
            built = fail(DriverError, QStringLiteral("no cryptographic random source"));
          else
            built = applyKey(true, salt);
        }
      }
      if (built) built = setUpSchema();
      db.close();
    }
  }
  if (built && ownerKey_) {
    QFile f(tmp);
    if (!f.open(QIODevice::ReadOnly) || f.read(16) == kPlainHeader)
      built = fail(DriverError, QStringLiteral("the new file is not encrypted"));
  }
  if (!built) {
    cleanup();
    return false;
  }
  int err = 0;
  if (!renameNoReplace(tmp, path_, &err)) {
    cleanup();
    if (err == EEXIST) return fail(FileExists);
    return fail(AccessDenied, QString::fromLocal8Bit(std::strerror(err)));
  }
  cleanup();
  return ok();
}

bool KeyedFile::close() {
  if (!db_.isOpen()) return fail(FileNotOpen);
  if (inTransaction_ && !transactionLost_) db_.exec("ROLLBACK");
  inTransaction_ = transactionLost_ = false;
  releaseStatements();
  ahead_.clear();
  const int rc = db_.close();
  lock_.release();
  if (rc != SQLITE_OK) return fail(DriverError, QStringLiteral("the database did not close cleanly"));
  return ok();
}

bool KeyedFile::remove() {
  if (db_.isOpen()) return fail(FileAlreadyOpen);
  if (!exists()) return fail(FileNotFound);
  if (!QFile::remove(path_)) return fail(AccessDenied);
  QFile::remove(path_ + QStringLiteral("-wal"));
  QFile::remove(path_ + QStringLiteral("-shm"));
  return ok();
}

bool KeyedFile::renameTo(const QString& path) {
  if (db_.isOpen()) return fail(FileAlreadyOpen);
  int err = 0;
  if (!renameNoReplace(path_, path, &err))
    return fail(err == EEXIST ? FileExists : AccessDenied, QString::fromLocal8Bit(std::strerror(err)));
  // The lock file goes with the name; the new name gets its own at the next open.
  QFile::remove(lockPathOf(path_));
  path_ = path;
  syncDirectoryOf(path_);
  return ok();
}

bool KeyedFile::empty() {
  if (!requireWritable()) return false;
  if (db_.exec("DELETE FROM records") != SQLITE_OK) return failSql("emptying");
  pos_ = scanPos_ = 0;
  loaded_.clear();
  ahead_.clear();
  return ok();
}

bool KeyedFile::readFileOrder(qint64 after, int limit, std::deque<Row>& out) {
  sql::StatementScope scope(scan_);
  scan_.bind(1, after).bind(2, qint64(limit));
  int rc;
  // An older file's rows hold each record whole (openOlder).
  while ((rc = scan_.step()) == SQLITE_ROW)
    out.emplace_back(scan_.int64(0), olderOpen_() ? scan_.blob(1) : decodeRow(scan_, 1));
  return rc == SQLITE_DONE || failSql("reading");
}

bool KeyedFile::fetch(qint64 position) {
  if (!requireOpen()) return false;
  sql::StatementScope scope(fetch_);
  fetch_.bind(1, position);
  const int rc = fetch_.step();
  if (rc == SQLITE_DONE) return fail(RecordNotAvailable);
  if (rc != SQLITE_ROW) return failSql("reading");
  loaded_ = decodeRow(fetch_, 0);
  record_.assign(loaded_);
  pos_ = position;
  return ok();
}

QByteArray KeyedFile::decodeRow(const sql::Statement& s, int firstColumn) const {
  QByteArray bytes(record_.size(), Qt::Uninitialized);
  StatementSource source(s, firstColumn);
  columns_.decode(source, bytes.data());
  return bytes;
}

void KeyedFile::bindRecord(sql::Statement& s, int firstParam) {
  StatementSink sink(s, firstParam);
  columns_.encode(record_.data(), sink);
  int next = firstParam + schema_.recordColumnCount();
  for (const int k : schema_.storedKeys()) s.bind(next++, sortkey::keyValue(keys_[size_t(k)], record_));
}

void KeyedFile::bindRecordKept(sql::Statement& s) {
  KeptSink sink(s, 1, kept_);
  const char* const keptAt = kept_.constData();
  columns_.encode(record_.data(), sink);
  int next = 1 + schema_.recordColumnCount();
  for (const int k : schema_.storedKeys()) {
    const KeySpec& key = keys_[size_t(k)];
    const qsizetype at = kept_.size();
    if (sink.fits(sortkey::keyValueCapacity(key, record_.layout()))) {
      sortkey::appendKeyValue(key, record_, kept_);
      s.bindKept(next++, sink.keptSince(at));
    } else {
      s.bind(next++, sortkey::keyValue(key, record_));
    }
  }
  // Had the buffer moved after all, the values bound before would point
  // into freed memory: bound again, each with SQLite's copy.
  if (kept_.constData() != keptAt) bindRecord(s, 1);
}

int KeyedFile::bindPlace(sql::Statement& s, int key, const QByteArray& value, int firstParam) {
  if (schema_.keyStored(key)) {
    s.bind(firstParam, value);
    return firstParam + 1;
  }
  StatementSink sink(s, firstParam);
  columns_.keyColumnsFromValue(keys_[size_t(key)], value, sink, 0);
  return firstParam + int(keys_[size_t(key)].fields.size());
}

QByteArray KeyedFile::keyOfRow(const sql::Statement& s, int key) const {
  if (schema_.keyStored(key)) return s.blob(1);
  StatementSource source(s, 1);
  return columns_.keyValueFromColumns(keys_[size_t(key)], source, 0);
}

// After a refusal, the next record is looked up by its unique key first: a
// reload brings the month's files again and every one of its records is
// refused, each at the cost of one index lookup instead of all its key
// values and an insert that fails. A first load, whose records are new,
// never pays for the lookup: it starts only after a refusal and ends with
// the first record stored. The lookup sees what the insert would see (the
// same connection, the same transaction), so a hit is exactly the clash the
// insert would report.
bool KeyedFile::refusedByLookup() {
  if (!lookUpFirst_ || uniqueKey_ < 0 || !lookup_.ok()) return false;
  sql::StatementScope scope(lookup_);
  if (schema_.keyStored(uniqueKey_)) {
    lookup_.bind(1, sortkey::keyValue(keys_[uniqueKey_], record_));
  } else {
    StatementSink sink(lookup_, 1);
    const std::vector<int>& fields = keys_[size_t(uniqueKey_)].fields;
    for (size_t i = 0; i < fields.size(); ++i) columns_.encodeField(fields[i], record_.data(), sink, int(i));
  }
  return lookup_.step() == SQLITE_ROW;
}

bool KeyedFile::add() {
  if (!requireWritable()) return false;
  if (refusedByLookup()) return fail(DuplicateKey);
  sql::StatementScope scope(insert_);
  bindRecordKept(insert_);
  if (insert_.step() != SQLITE_DONE) {
    failSql("adding");
    lookUpFirst_ = error_.code == DuplicateKey;
    return false;
  }
  lookUpFirst_ = false;
  pos_ = db_.lastInsertRowId();
  loaded_ = record_.bytes();
  ahead_.clear();
  return ok();
}

bool KeyedFile::keyFieldsEqual(const KeySpec& key, const QByteArray& before) const {
  const RecordLayout& layout = record_.layout();
  for (int f : key.fields) {
    const FieldDef& def = layout.field(f);
    if (std::memcmp(before.constData() + def.offset, record_.data() + def.offset, size_t(def.size)) != 0)
      return false;
  }
  return true;
}

sql::Statement& KeyedFile::rewriteStatement(quint32 changedColumns, quint32 changedKeys) {
  const quint64 id = quint64(changedColumns) | (quint64(changedKeys) << 32);
  auto it = rewrites_.find(id);
  if (it != rewrites_.end()) return *it.value();
  // The changed record columns, then each stored key (written where its
  // value changes), then the position. A key whose value stays is not
  // written, so its index entry is left alone; instead the row must still
  // hold that value, which is what the record last read implies. When it
  // does not (another connection changed the row since, or the stored value
  // is out of date) nothing is changed and the caller writes every column.
  // The unary + keeps those terms off the indexes: the row is found by its
  // position. OR FAIL: see prepareStatements.
  QByteArray sets, where;
  int n = 0;
  const QList<QByteArray> columns = schema_.recordColumns();
  for (int c = 0; c < columns.size(); ++c)
    if (changedColumns & (1u << c)) sets += (sets.isEmpty() ? "" : ", ") + columns[c] + " = " + schema_.param(++n);
  for (const int k : schema_.storedKeys()) {
    const QByteArray param = schema_.param(++n);
    if (changedKeys & (1u << k))
      sets += (sets.isEmpty() ? "" : ", ") + schema_.column(k) + " = " + param;
    else
      where += " AND +" + schema_.column(k) + " = " + param;
  }
  if (sets.isEmpty()) sets = "pos = pos";  // nothing changes: the row must still be there
  const QByteArray sql = "UPDATE OR FAIL records SET " + sets + " WHERE pos = " + schema_.param(n + 1) + where;
  auto s = std::make_shared<sql::Statement>(db_.handle(), sql.constData());
  rewrites_.insert(id, s);
  return *s;
}

// Writes only the columns whose value differs from the record last read:
// the fields changed, the verbatim column where it changes with them, and
// the stored keys whose sort value changes. Rewriting four index entries
// and every field of every row is most of the cost of a walk that changes
// one field (the full-name fill). False with no error when the row is not
// as the record last read implies; the caller then writes every column.
bool KeyedFile::rewriteChanged() {
  const int fields = columns_.fieldCount();
  if (keys_.size() >= 32 || fields >= 31 || loaded_.size() != record_.size()) return false;
  const RecordLayout& layout = record_.layout();
  quint32 changedColumns = 0;
  for (int f = 0; f < fields; ++f) {
    const FieldDef& def = layout.field(f);
    if (std::memcmp(loaded_.constData() + def.offset, record_.data() + def.offset, size_t(def.size)) != 0)
      changedColumns |= 1u << f;
  }
  // Only a number's column can be inexact: the verbatim column changes
  // only with a number.
  QByteArray verbatim;
  if (changedColumns & numberColumns_) {
    verbatim = columns_.verbatim(record_.data());
    if (verbatim != columns_.verbatim(loaded_.constData())) changedColumns |= 1u << fields;
  }
  std::vector<QByteArray> values(keys_.size());
  quint32 changed = 0;
  bool previousReady = false;
  for (const int k : schema_.storedKeys()) {
    values[size_t(k)] = sortkey::keyValue(keys_[size_t(k)], record_);
    if (keyFieldsEqual(keys_[size_t(k)], loaded_)) continue;
    // Different bytes may still sort the same (a case change in a key that
    // ignores case): the index entry stays then too.
    if (!previousReady) {
      previous_.assign(loaded_);
      previousReady = true;
    }
    if (sortkey::keyValue(keys_[size_t(k)], previous_) != values[size_t(k)]) changed |= 1u << k;
  }
  sql::Statement& s = rewriteStatement(changedColumns, changed);
  if (!s.ok()) return false;
  sql::StatementScope scope(s);
  int n = 0;
  for (int f = 0; f < fields; ++f) {
    if (!(changedColumns & (1u << f))) continue;
    StatementSink sink(s, ++n - f);
    columns_.encodeField(f, record_.data(), sink, f);
  }
  if (changedColumns & (1u << fields)) {
    ++n;
    if (verbatim.isEmpty()) s.bindNull(n);
    else s.bind(n, verbatim);
  }
  for (const int k : schema_.storedKeys()) s.bind(++n, values[size_t(k)]);
  s.bind(n + 1, pos_);
  if (s.step() != SQLITE_DONE) return failSql("changing");
  return db_.changes() == 1;
}

void KeyedFile::refreshAhead(qint64 position) {
  auto it = std::lower_bound(ahead_.begin(), ahead_.end(), position,
                             [](const auto& row, qint64 p) { return row.first < p; });
  if (it != ahead_.end() && it->first == position) it->second = record_.bytes();
}

bool KeyedFile::rewrite() {
  if (!requireWritable()) return false;
  if (pos_ <= 0) return fail(RecordNotAvailable);
  error_ = {};
  bool done = rewriteChanged();
  if (!done && error_) return false;  // refused (a clash on a unique key): nothing changed
  if (!done) {
    sql::StatementScope scope(update_);
    bindRecord(update_, 1);
    update_.bind(schema_.writtenColumnCount() + 1, pos_);
    if (update_.step() != SQLITE_DONE) return failSql("changing");
    if (db_.changes() == 0) {
      ahead_.clear();
      return fail(RecordNotAvailable);
    }
  }
  loaded_ = record_.bytes();
  // The rewritten row keeps its place in file order, and no other row
  // changes. Inside a framed transaction nobody else can have written either,
  // so the rows read ahead are still exact; the rewritten one may be among
  // them when it was fetched out of file order. Outside one, read again.
  if (inTransaction_)
    refreshAhead(pos_);
  else
    ahead_.clear();
  return ok();
}

// A walk that rewrites what it read in runs would otherwise read every
// record twice: a fetch before each rewrite, for the stored record the
// rewrite compares with. Inside a frame nobody else writes, so the record as
// the walk read it is still the stored one, unless this run has rewritten
// that position already (then it is read again, as the record is no longer
// the one read). A record gone answers as a failed fetch would: nothing
// current changes.
bool KeyedFile::rewriteBatch(const std::vector<RecordAt>& records, std::vector<int>& codes) {
  if (!inTransaction_ || transactionLost_) return TableFile::rewriteBatch(records, codes);
  codes.clear();
  codes.reserve(records.size());
  std::unordered_set<qint64> written;
  std::vector<RecordAt> one(1);
  std::vector<int> code;
  for (const RecordAt& r : records) {
    const bool known = r.before.size() == record_.size() && written.insert(r.position).second;
    if (!known) {
      one.front() = r;
      if (!TableFile::rewriteBatch(one, code)) return false;
      codes.push_back(code.front());
      written.insert(r.position);
      continue;
    }
    const qint64 current = pos_;
    const QByteArray currentLoaded = loaded_;
    pos_ = r.position;
    loaded_ = r.before;
    record_.assign(r.bytes);
    if (rewrite()) {
      codes.push_back(NoError);
    } else if (errorCode() == RecordNotAvailable) {
      pos_ = current;
      loaded_ = currentLoaded;
      codes.push_back(RecordNotAvailable);
    } else if (errorCode() == DuplicateKey) {
      codes.push_back(DuplicateKey);
    } else {
      return false;
    }
  }
  return true;
}

bool KeyedFile::erase() {
  if (!requireWritable()) return false;
  if (pos_ <= 0) return fail(RecordNotAvailable);
  sql::StatementScope scope(delete_);
  delete_.bind(1, pos_);
  if (delete_.step() != SQLITE_DONE) return failSql("deleting");
  ahead_.clear();
  if (db_.changes() == 0) return fail(RecordNotAvailable);
  return ok();
}

bool KeyedFile::rebuildKeys() {
  if (!requireWritable()) return false;
  // Everything below happens or nothing does: a rebuild that fails (stored
  // records repeat a unique key) leaves the indexes and rows exactly as they
  // were, inside a caller's transaction as well as in one of its own.
  const bool own = !inTransaction_;
  if (db_.exec(own ? "BEGIN IMMEDIATE" : "SAVEPOINT rebuild_keys") != SQLITE_OK)
    return failSql("rebuilding the keys");
  auto abort = [&](bool) {
    const StorageError why = error_;
    if (own) db_.exec("ROLLBACK");
    else db_.exec("ROLLBACK TO rebuild_keys; RELEASE rebuild_keys");
    error_ = why;
    return false;
  };
  // Drop the indexes, bring every key value in line with its record, then
  // build the indexes again in one sorted pass each.
  for (size_t k = 0; k < keys_.size(); ++k) {
    const QByteArray sql = "DROP INDEX IF EXISTS " + schema_.indexName(int(k));
    if (db_.exec(sql.constData()) != SQLITE_OK) return abort(failSql("rebuilding the keys"));
  }
  if (!schema_.storedKeys().empty()) {
    sql::Statement read(db_.handle(), schema_.keyValuesReadSql().constData());
    sql::Statement write(db_.handle(), schema_.keyValuesWriteSql().constData());
    if (!read.ok() || !write.ok()) return abort(failSql("rebuilding the keys"));
    Record r(record_.layout());
    qint64 after = 0;
    for (;;) {
      std::vector<std::pair<qint64, std::vector<QByteArray>>> stale;
      int rows = 0, rc;
      read.reset();
      read.bind(1, after).bind(2, qint64(kRebuildBatch));
      const int firstKey = 1 + schema_.recordColumnCount();
      while ((rc = read.step()) == SQLITE_ROW) {
        ++rows;
        after = read.int64(0);
        r.assign(decodeRow(read, 1));
        std::vector<QByteArray> values;
        bool differs = false;
        for (size_t i = 0; i < schema_.storedKeys().size(); ++i) {
          const int c = firstKey + int(i);
          values.push_back(sortkey::keyValue(keys_[size_t(schema_.storedKeys()[i])], r));
          if (read.isNull(c) || read.blob(c) != values.back()) differs = true;
        }
        if (differs) stale.emplace_back(after, std::move(values));
      }
      read.reset();
      if (rc != SQLITE_DONE) return abort(failSql("rebuilding the keys"));
      for (auto& [pos, values] : stale) {
        write.reset();
        for (size_t k = 0; k < values.size(); ++k) write.bind(int(k) + 1, values[k]);
        write.bind(int(values.size()) + 1, pos);
        if (write.step() != SQLITE_DONE) return abort(failSql("rebuilding the keys"));
      }
      if (rows == 0) break;
    }
  }
  for (size_t k = 0; k < keys_.size(); ++k) {
    if (db_.exec(schema_.createIndexSql(int(k)).constData()) != SQLITE_OK) {
      const bool clash = (db_.extendedErrorCode() & 0xFF) == SQLITE_CONSTRAINT;
      return abort(clash ? fail(DuplicateKey, enginetext::repeatedValue(keys_[k].label))
                         : failSql("rebuilding the keys"));
    }
  }
  keyQueries_.clear();
  rewrites_.clear();
  if (db_.exec(own ? "COMMIT" : "RELEASE rebuild_keys") != SQLITE_OK) return abort(failSql("rebuilding the keys"));
  return ok();
}

bool KeyedFile::beginFrame(int waitMs) {
  if (waitMs >= 0) db_.setBusyTimeout(waitMs);
  const int rc = db_.exec("BEGIN IMMEDIATE");
  if (waitMs >= 0) db_.setBusyTimeout(kBusyTimeoutMs);
  return rc == SQLITE_OK || failSql("framing the transaction");
}

bool KeyedFile::commitFrame(bool* stillFramed) {
  // A COMMIT that fails leaves the transaction open, unless SQLite rolled
  // it back (failSql marks that).
  *stillFramed = true;
  return db_.exec("COMMIT") == SQLITE_OK || failSql("committing");
}

bool KeyedFile::rollbackFrame() {
  if (transactionLost_) {
    // SQLite has rolled it back already.
    transactionLost_ = false;
    return true;
  }
  return db_.exec("ROLLBACK") == SQLITE_OK || failSql("rolling back");
}

sql::Statement& KeyedFile::keysetQuery(std::span<const KeysetPart> parts) {
  // The key, then each read's shape, then how many reads: one number for
  // every statement keysetStatement() can make.
  int id = parts.front().read.key;
  for (const KeysetPart& p : parts) id = id * KeysetRead::kShapes + p.read.shape();
  id = id * 4 + int(parts.size());
  auto it = keyQueries_.find(id);
  if (it == keyQueries_.end())
    it = keyQueries_.insert(id, std::make_shared<sql::Statement>(db_.handle(), keysetStatement(parts).constData()));
  sql::Statement& s = *it.value();
  if (!s.ok()) return s;
  int next = 1;
  for (const KeysetPart& p : parts) {
    if (p.from) {
      next = bindPlace(s, p.read.key, p.from->key, next);
      s.bind(next++, p.from->position);
    }
    if (p.read.upToPosition) s.bind(next++, p.lastPosition);
    s.bind(next++, qint64(p.limit));
  }
  return s;
}

bool KeyedFile::readKeyset(std::span<const KeysetPart> parts, const KeysetRow& row) {
  sql::Statement& s = keysetQuery(parts);
  if (!s.ok()) return failSql("reading in key order");
  sql::StatementScope scope(s);
  const int key = parts.front().read.key;
  const bool keysOnly = parts.front().read.keysOnly;
  const int recordColumn = 1 + int(schema_.keyColumns(key).size());
  const int partColumn = recordColumn + (keysOnly ? 0 : schema_.recordColumnCount());
  int rc;
  while ((rc = s.step()) == SQLITE_ROW)
    row(parts.size() > 1 ? int(s.int64(partColumn)) : 0, s.int64(0), keyOfRow(s, key),
        keysOnly ? QByteArray() : decodeRow(s, recordColumn));
  return rc == SQLITE_DONE || failSql("reading in key order");
}

bool KeyedFile::readStrides(const KeysetPart& part, qint64 first, qint64 stride, KeyStrides& out) {
  sql::Statement& s = keysetQuery({&part, 1});
  if (!s.ok()) return failSql("reading in key order");
  sql::StatementScope scope(s);
  // Stepping over a place costs the b-tree's step alone; only the places
  // kept are copied out.
  int rc;
  qint64 wanted = first;
  while ((rc = s.step()) == SQLITE_ROW) {
    const qint64 n = ++out.scanned;
    if (n == wanted) {
      out.places.push_back({n, {keyOfRow(s, part.read.key), s.int64(0)}});
      wanted += stride;
    }
    if (n == part.limit) out.last = {keyOfRow(s, part.read.key), s.int64(0)};
  }
  return rc == SQLITE_DONE || failSql("reading in key order");
}

qint64 KeyedFile::queryNumber(const QByteArray& sql, const char* what) {
  int rc = SQLITE_OK;
  const QByteArray n = db_.scalar(sql.constData(), &rc);
  if (rc != SQLITE_OK) {
    failSql(what);
    return -1;
  }
  return n.toLongLong();
}

// SQLite's quick check: every page read (and, encrypted, authenticated) and
// every b-tree walked, without the costlier comparison of each index with
// its table. The first problem it reports is enough to refuse the file.
bool KeyedFile::quickCheck() {
  if (!requireOpen()) return false;
  QStringList problems;
  if (checkPages("PRAGMA quick_check", &problems)) return ok();
  // The first finding says enough for the box that refuses the file; a
  // damaged page usually brings a hundred more, which `qor check` lists.
  QString detail = QStringLiteral("damaged: %1").arg(problems.value(0, QStringLiteral("unknown problem")));
  if (problems.size() > 1) detail += QStringLiteral(" and %1 more").arg(problems.size() - 1);
  return fail(InvalidFile, detail);
}

}  // namespace qor
