/*
 * Reads database tables without disturbing them, reduces each to a record count and checksum, and
 * carries these figures in a JSON manifest against which a folder can later be checked. The table
 * objects come from the Dictionary and are shared, so sumTable() points one at another path for a
 * single pass and then sets its own path back. The figures of sumTable() go into a Manifest,
 * toJson() and fromJson() take them to disk and back, and differencesFromManifest() sums the files
 * again and compares. The file helpers at the end work on POSIX descriptors, so that links are
 * refused, existing files are kept and data is synced before a caller relies on it.
 */
#include "data/AdminFiles.h"

#include "process/Process.h"
#include "platform/storage/StorageEngine.h"
#include "data/Dictionary.h"
#include "data/TableCheck.h"
#include "platform/storage/KeyedFile.h"
#include "platform/storage/OwnerKey.h"
#include "platform/storage/TableDigest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor {
namespace {

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// The name itself is looked at, so a dangling symbolic link counts as there. An lstat that fails
// for another reason, such as a folder that may not be searched, counts as absent.
bool existsNoFollow(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A writer may keep committing for as long as it likes; after this many
// moved reads the last one is taken through the database's own locks.
constexpr int kUntouchedTries = 3;

}  // namespace

// Follows a symbolic link to the database file, since that file's changes matter. When stat fails
// the four numbers stay -1, so two states of a missing file compare equal.
TouchState TouchState::of(const QString& path) {
  TouchState s;
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
    s.inode = qint64(st.st_ino);
    s.size = qint64(st.st_size);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. Two writes within
    // the same second can thus still be told apart.
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  }
  s.wal = existsNoFollow(path + QStringLiteral("-wal"));
  s.journal = existsNoFollow(path + QStringLiteral("-journal"));
  return s;
}

// `read` may run up to three times for a keyed table, so it must start afresh on each call and
// overwrite what an earlier one left; copyLiveTable() removes its previous copy for this reason.
void readUntouched(TableFile& file, const QString& path, const std::function<void()>& read) {
  auto* keyed = dynamic_cast<KeyedFile*>(&file);
  if (!keyed) return read();
  keyed->setUntouchedReads(true);
  for (int attempt = 1;; ++attempt) {
    // Taken before the read, so that a write during it shows in the comparison afterwards. A -wal
    // that appears only while reading makes the two states differ, and the read is repeated.
    const TouchState before = TouchState::of(path);
    read();
    // With a -wal beside it the read went through SQLite's own locks and
    // saw one snapshot; without one it read the file alone, which is one
    // state of the table only if nobody wrote the file meanwhile.
    if (before.wal || before.journal || before == TouchState::of(path) || attempt == kUntouchedTries) break;
  }
  keyed->setUntouchedReads(false);
}

// The password file counts as a trace of a lost BAZA01 only where the engine encrypts with it and
// QOR_OWNER_PASSWORD is unset or empty. With the password given in the environment, the file says
// nothing about this root.
RootTables RootTables::of(Process& process, Dictionary& dictionary) {
  RootTables t;
  t.nastr = dictionary.file(TableId::NASTR).exists();
  t.baza01 = dictionary.file(TableId::BAZA01).exists();
  t.baza02 = dictionary.file(TableId::BAZA02).exists();
  // On a server the password file is only a login's password.
  t.passwordFile = process.engine().encryptsWithOwnerPassword() && qEnvironmentVariableIsEmpty("QOR_OWNER_PASSWORD") &&
                   existsNoFollow(OwnerKey::passwordFile());
  return t;
}

QString noTablesText(const Process& process) {
  if (process.engine().sharedByWorkstations())
    return QStringLiteral("the database holds no tables of qor (no NASTR, no BAZA01)");
  return QStringLiteral("%1 holds no tables (no %2, no %3); is this the right root?")
      .arg(process.root(), process.path(QStringLiteral("db/NASTR.DB")), process.path(QStringLiteral("db/BAZA01.DB")));
}

// BAZA02 does not count towards none(): a root holding only BAZA02 gives status 3 when asked for
// NASTR, while one holding NASTR but not BAZA02 gives 1 when asked for BAZA02.
int missingTableStatus(Process& process, Dictionary& dictionary, TableId table, const char* command) {
  TableFile& file = dictionary.file(table);
  if (file.exists()) return 0;
  const bool none = RootTables::of(process, dictionary).none();
  // A table on the server is named by its place there; a file of the root
  // by its path, with the root it was looked for in.
  const bool inRoot = tableDef(table).kind == StorageKind::FixedRecord || process.engine().keepsTablesInFiles();
  const QString text =
      none ? noTablesText(process) + QStringLiteral("; nothing was created")
           : QStringLiteral("%1 does not exist yet%2: no records, nothing was created")
                 .arg(file.path(), inRoot ? QStringLiteral(" (root %1)").arg(process.root()) : QString());
  std::fprintf(stderr, "qor %s: %s\n", command, text.toUtf8().constData());
  return none ? kNoTablesStatus : 1;
}

// There is one way out, so the file is closed and gets its own path back after a failure too. On
// false, `sum` may hold the count and digest of only a part of the table; the return value must be
// looked at first.
bool sumTable(TableFile& file, const QString& path, TableSum* sum, QString* why) {
  const QString own = file.path();
  file.setPath(path);
  bool ok = file.open(OpenMode::ReadOnly);
  if (ok) {
    // Known only once the table is open. A fixed-record file is no KeyedFile and leaves the -1 of
    // TableSum.
    if (auto* keyed = dynamic_cast<KeyedFile*>(&file)) sum->schemaVersion = keyed->schemaVersion();
    TableDigest digest;
    // next() returns false at the end as well as on an error. Only RecordNotAvailable is taken as
    // the end, so a table that breaks off at a read error does not pass for a shorter one.
    ok = file.setStart();
    while (ok && file.next()) digest.add(file.position(), file.record().bytes());
    ok = ok && file.errorCode() == RecordNotAvailable;
    sum->records = digest.count();
    sum->sha256 = digest.result();
  }
  // Fetched before close() and setPath(), so that the text belongs to the step that failed.
  if (!ok) *why = file.error().text;
  file.close();
  file.setPath(own);
  return ok;
}

// The setting stays on the dictionary's table objects, so one call before the first read covers
// the copies, checks and sums that follow. A table that is not a KeyedFile is passed over.
void readOlderVersions(Dictionary& dictionary) {
  for (TableId id : {TableId::NASTR, TableId::BAZA01})
    if (auto* keyed = dynamic_cast<KeyedFile*>(&dictionary.file(id))) keyed->setOlderVersionReads(true);
}

QString sha256Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The format name must match the one fromJson() tests. Checksums are written as hex, 64 digits for
// 32 bytes.
QByteArray Manifest::toJson() const {
  QJsonArray tableList, plainList;
  for (const Table& t : tables) {
    QJsonObject table{{"table", QLatin1String(tableDef(t.id).label)},
                      {"file", t.file},
                      {"records", t.sum.records},
                      {"sha256", QString::fromLatin1(t.sum.sha256.toHex())}};
    // A negative version means unknown and is left out; fromJson() turns the missing key back into
    // -1.
    if (t.sum.schemaVersion >= 0) table.insert("schema_version", t.sum.schemaVersion);
    tableList.append(table);
  }
  for (const Plain& p : plain)
    plainList.append(QJsonObject{{"file", p.file}, {"bytes", p.bytes}, {"sha256", QString::fromLatin1(p.sha256.toHex())}});
  const QJsonObject o{{"format", "qor-backup-1"}, {"program", program}, {"made", made},
                      {"root", root},             {"tables", tableList}, {"files", plainList}};
  return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Entries are appended to `out`, so it must come in empty. After false it may hold the entries
// read before the bad one and is not to be used.
bool Manifest::fromJson(const QByteArray& json, Manifest* out, QString* why) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  const QJsonObject o = doc.object();
  if (error.error != QJsonParseError::NoError || o.value("format").toString() != QLatin1String("qor-backup-1"))
    return *why = QStringLiteral("it is not a manifest of qor backup"), false;
  out->program = o.value("program").toString();
  out->made = o.value("made").toString();
  out->root = o.value("root").toString();
  for (const QJsonValue& v : o.value("tables").toArray()) {
    const QJsonObject t = v.toObject();
    const TableDef* def = tableByLabel(t.value("table").toString().toLatin1());
    const QByteArray sha = QByteArray::fromHex(t.value("sha256").toString().toLatin1());
    // Callers join the file name to a folder, so only the table's own name is accepted, not a
    // path. fromHex() skips characters that are no hex digits, hence the test of the decoded
    // length.
    if (!def || def->id == TableId::INPT || t.value("file").toString() != tableFileName(def->id) || sha.size() != 32 ||
        !t.value("records").isDouble())
      return *why = QStringLiteral("its table entry %1 is not understood").arg(QString::fromUtf8(QJsonDocument(t).toJson(QJsonDocument::Compact))), false;
    // A backup of the program before schema versions says none: its tables
    // are of the version their files carry.
    const int version = t.value("schema_version").isDouble() ? t.value("schema_version").toInt() : -1;
    out->tables.push_back({def->id, t.value("file").toString(), {qint64(t.value("records").toDouble()), sha, version}});
  }
  for (const QJsonValue& v : o.value("files").toArray()) {
    const QJsonObject p = v.toObject();
    const QString name = p.value("file").toString();
    // The same rule for plain files: a single fixed name, so that an entry cannot point outside
    // the backup folder.
    if (name != QLatin1String("QOR_W.INI"))
      return *why = QStringLiteral("it lists a file %1 a backup never holds").arg(name), false;
    out->plain.push_back({name, qint64(p.value("bytes").toDouble()), QByteArray::fromHex(p.value("sha256").toString().toLatin1())});
  }
  if (out->tables.empty()) return *why = QStringLiteral("it lists no table"), false;
  return true;
}

// Goes through the known tables rather than the manifest's list, so that a table file nobody
// listed is found too. Each table gives at most one line, the first difference met: with 2 records
// against 3 listed, the count is reported and the checksum, which would differ as well, is not.
QStringList differencesFromManifest(Dictionary& dictionary, const QString& folder, const Manifest& m) {
  QStringList found;
  for (TableId id : kCheckedTables) {
    const QString name = tableFileName(id);
    const QString path = folder + u'/' + name;
    const auto listed = std::find_if(m.tables.begin(), m.tables.end(), [&](const Manifest::Table& t) { return t.id == id; });
    const bool there = existsNoFollow(path);
    if (listed == m.tables.end()) {
      if (there) found << QStringLiteral("%1 is there but the manifest does not list it").arg(name);
      continue;
    }
    if (!there) {
      found << QStringLiteral("%1 is missing (the manifest lists %2 records)").arg(name).arg(listed->sum.records);
      continue;
    }
    TableFile& file = dictionary.file(id);
    // The table's own check comes before the sum, so a damaged file is reported as damaged and not
    // as a mere difference in count.
    const QStringList problems = checkTableAt(file, path);
    if (!problems.isEmpty()) {
      found << QStringLiteral("%1 does not check out: %2").arg(name, problems.join(QStringLiteral("; ")));
      continue;
    }
    TableSum sum;
    QString why;
    if (!sumTable(file, path, &sum, &why)) found << QStringLiteral("%1 cannot be read: %2").arg(name, why);
    else if (sum.records != listed->sum.records)
      found << QStringLiteral("%1 holds %2 records, the manifest %3").arg(name).arg(sum.records).arg(listed->sum.records);
    else if (sum.sha256 != listed->sum.sha256)
      found << QStringLiteral("%1 holds other records than the manifest's (its checksum differs)").arg(name);
    else if (listed->sum.schemaVersion >= 0 && sum.schemaVersion != listed->sum.schemaVersion)
      found << QStringLiteral("%1 is of schema version %2, the manifest says %3")
                   .arg(name)
                   .arg(sum.schemaVersion)
                   .arg(listed->sum.schemaVersion);
  }
  for (const Manifest::Plain& p : m.plain) {
    QByteArray bytes;
    QString why;
    if (!readRegularFile(folder + u'/' + p.file, &bytes, &why))
      found << QStringLiteral("%1: %2").arg(p.file, why);
    else if (bytes.size() != p.bytes || QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) != p.sha256)
      found << QStringLiteral("%1 differs from the manifest's").arg(p.file);
  }
  return found;
}

// `bytes` is set only when the whole file was read; after a failure the caller's value is
// unchanged.
bool readRegularFile(const QString& path, QByteArray* bytes, QString* why) {
  // O_NONBLOCK: a FIFO in the file's place must not hang the command.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = errno == ELOOP ? QStringLiteral("is a symbolic link, not a file of its own") : errnoText(errno);
    return false;
  }
  struct stat st {};
  // Tests the opened descriptor, not the name, so what is judged is the very file read below, even
  // if the name is given to another file meanwhile.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) *why = QStringLiteral("is not a regular file");
  QByteArray out;
  char block[65536];
  for (ssize_t n; ok && (n = ::read(fd, block, sizeof block)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = errnoText(errno);
      ok = false;
    } else {
      out.append(block, n);
    }
  }
  ::close(fd);
  if (ok) *bytes = out;
  return ok;
}

// The new name in its folder is not synced here; a caller that needs it to last through a crash
// calls syncPath() on the folder, as fillBackup() does.
bool writeNewFile(const QString& path, const QByteArray& bytes, QString* why) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return *why = errnoText(errno), false;
  qint64 done = 0;
  // write() may take less than it was given: if 65536 of 100000 bytes go out, the next round
  // starts at 65536 with 34464 left. With no bytes the loop is skipped and an empty file is made.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  // errno is kept apart for write and fsync, because fsync and close may overwrite it. If all
  // bytes went out, the failure was the sync's.
  const int e = errno;
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  const int syncError = errno;
  ::close(fd);
  if (!ok) {
    *why = errnoText(done == bytes.size() ? syncError : e);
    ::unlink(name.constData());
  }
  return ok;
}

// A read-only open is enough for fsync and works for folders too. Syncing a folder is what makes
// new or moved names in it last. A symbolic link gives false.
bool syncPath(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Both names must lie on one file system, which is why callers build the temporary beside its
// target. The kernel tests and renames in one step, so a target made by another process at the
// last moment is kept. nameFinishedFolder() reads errno after false to decide whether to try the
// next name.
bool moveNoReplace(const QString& from, const QString& to, QString* why) {
  const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) return true;
  *why = errnoText(errno);
  return false;
}

}  // namespace qor
