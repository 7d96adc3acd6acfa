// qor [--root DIR] migrate --to URI | --from URI
//
// Moves an office's tables NASTR and BAZA01 between the embedded files of a
// root and a PostgreSQL server. --to copies the files into a server
// database that holds no records of them yet, in one transaction: record
// for record, byte for byte, at the same positions, so file order is kept.
// Before it commits, the server counts what it stores and digests it in
// ranges of positions, and each range must match what was read from the
// file; otherwise nothing is stored. The files stay exactly as they were.
//
// --from copies back into a root that holds no tables yet. Each file is
// built under a temporary name, read again whole and compared range by
// range with the server's own digest, and only then moved into place,
// never over a file; a copy that fails leaves no file behind.
//
// No load may change either side meanwhile: the command takes the load's
// one-at-a-time lock, the root's and the server's (every workstation's load
// on that database takes it), and opens the files so that others may only
// read them.

#include "process/CommandLine.h"
#include "data/Commands.h"
#include "process/Process.h"
#include "process/Verbosity.h"
#include "data/Dictionary.h"
#include "data/TableCheck.h"
#include "platform/storage/LoadLock.h"
#include "platform/core/ProcessGone.h"
#include "platform/storage/KeyedFile.h"
#include "platform/storage/OwnerKey.h"
#include "platform/storage/Pg.h"
#include "platform/storage/PgEngine.h"
#include "platform/storage/TableMove.h"
#include "platform/storage/PrivateFiles.h"
#include "platform/storage/TableDigest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <signal.h>
#include <unistd.h>

namespace qor {
namespace {

constexpr TableId kMoved[] = {TableId::NASTR, TableId::BAZA01};
constexpr int kBatch = 1000;  // records per statement to the server, per read from it
constexpr int kBlock = 4096;  // records per range of positions the digests compare

int fail(const QString& why) {
  QString line = why;
  line.replace(u'\n', u' ');
  std::fprintf(stderr, "qor migrate: %s\n", line.toUtf8().constData());
  return 1;
}

// What was moved, a line each; under -q left out.
void say(const QString& line) {
  if (!quiet()) std::printf("%s\n", line.toUtf8().constData());
}

QString label(TableId id) { return QLatin1String(tableDef(id).label); }

// "BAZA01: 1 record copied to ..." / "BAZA01: 2 records copied from ..."
void sayCopied(TableId id, qint64 count, const char* direction, const QString& server) {
  say(QStringLiteral("%1: %2 %3 copied %4 %5 and checked")
          .arg(label(id))
          .arg(count)
          .arg(QLatin1String(count == 1 ? "record" : "records"), QLatin1String(direction), server));
}

// The records of one range of positions (after, upTo] and their digest.
struct Block {
  qint64 after = 0, upTo = 0, count = 0;
  QByteArray digest;
};

// Cuts the records passing in file order into ranges of kBlock records
// each, with each range's digest.
class Blocks {
public:
  void add(qint64 position, QByteArrayView bytes) {
    if (digest_.count() == kBlock) close();
    digest_.add(position, bytes);
    last_ = position;
  }
  std::vector<Block> finish() {
    if (digest_.count() > 0) close();
    return std::move(blocks_);
  }
  qint64 count() const { return total_ + digest_.count(); }

private:
  void close() {
    const qint64 after = blocks_.empty() ? 0 : blocks_.back().upTo;
    blocks_.push_back({after, last_, digest_.count(), digest_.result()});
    total_ += digest_.count();
    digest_.reset();
  }
  TableDigest digest_;
  qint64 last_ = 0, total_ = 0;
  std::vector<Block> blocks_;
};

qint64 total(const std::vector<Block>& blocks) {
  qint64 n = 0;
  for (const Block& b : blocks) n += b.count;
  return n;
}

// The table as the embedded files keep it, at `path`.
std::unique_ptr<KeyedFile> embedded(Process& process, TableId id, const QString& path) {
  const TableDef& def = tableDef(id);
  return std::make_unique<KeyedFile>(*def.layout, keySpecs(def), path, def.encrypted ? &process.ownerKey() : nullptr);
}

// The table as the server keeps it, in the move's one transaction.
TableMoveEnd::Table& onServer(TableMoveEnd& server, TableId id) {
  const TableDef& def = tableDef(id);
  return server.table(*def.layout, keySpecs(def), QByteArray(def.label));
}

// One connection for the whole move.
bool connectTo(TableMoveEnd& server, QString* why) {
  if (server.connect(why)) return true;
  *why += QStringLiteral("; nothing was copied");
  return false;
}

// Whether the server holds exactly the records of `blocks`: its own count
// and, range by range, its own digest of what it stores.
bool serverMatches(TableMoveEnd::Table& table, const std::vector<Block>& blocks, QString* why) {
  const qint64 stored = table.count();
  if (stored < 0) return *why = table.error().text, false;
  if (stored != total(blocks)) {
    *why = QStringLiteral("%1 holds %2 records, the copy has %3").arg(table.path()).arg(stored).arg(total(blocks));
    return false;
  }
  for (const Block& b : blocks) {
    qint64 count = 0;
    QByteArray digest;
    if (!table.digestRange(b.after, b.upTo, &count, &digest)) return *why = table.error().text, false;
    if (count != b.count || digest != b.digest) {
      *why = QStringLiteral("%1 differs from the copy at positions %2 to %3").arg(table.path()).arg(b.after + 1).arg(b.upTo);
      return false;
    }
  }
  return true;
}

// Whether the closed file at `file`'s path, opened and read again whole,
// holds exactly the records of `blocks`.
bool fileMatches(KeyedFile& file, const std::vector<Block>& blocks, QString* why) {
  if (!file.open(OpenMode::DenyWrite)) return *why = file.error().text, false;
  size_t at = 0;
  TableDigest digest;
  bool same = true;
  auto closeRange = [&] {
    same = digest.count() == blocks[at].count && digest.result() == blocks[at].digest;
    digest.reset();
    ++at;
  };
  file.setStart();
  while (same && file.next()) {
    const qint64 position = file.position();
    while (same && at < blocks.size() && position > blocks[at].upTo) closeRange();
    if (at == blocks.size()) same = false;  // a record behind the last range
    else digest.add(position, file.record().bytes());
  }
  const bool readWhole = !same || file.errorCode() == RecordNotAvailable;
  while (readWhole && same && at < blocks.size()) closeRange();
  if (!readWhole) *why = file.error().text;
  else if (!same) *why = QStringLiteral("%1 differs from the server's table").arg(file.path());
  file.close();
  return readWhole && same;
}

// --to: one table's records into the server, in file order.
bool copyToServer(KeyedFile& file, TableMoveEnd::Table& table, std::vector<Block>* blocks, QString* why) {
  Blocks cut;
  std::vector<StoredRecord> batch;
  batch.reserve(kBatch);
  auto flush = [&] {
    const bool stored = table.write(batch);
    batch.clear();
    return stored;
  };
  file.setStart();
  while (file.next()) {
    batch.push_back({file.position(), {}, file.record().bytes()});
    cut.add(batch.back().position, batch.back().bytes);
    if (int(batch.size()) == kBatch && !flush()) return *why = table.error().text, false;
  }
  if (file.errorCode() != RecordNotAvailable) return *why = file.error().text, false;
  if (!flush() || !table.finishWriting()) return *why = table.error().text, false;
  *blocks = cut.finish();
  return serverMatches(table, *blocks, why);
}

int migrateTo(Process& process, StorageEngine& engine) {
  std::vector<std::unique_ptr<KeyedFile>> files;
  for (TableId id : kMoved) {
    const QString path = process.path(QStringLiteral("db/") + tableFileName(id));
    if (!QFileInfo::exists(path)) return fail(QStringLiteral("%1 does not exist; there is nothing to move").arg(path));
    files.push_back(embedded(process, id, path));
    // Others may go on reading, but nobody changes the files meanwhile.
    if (!files.back()->open(OpenMode::DenyWrite))
      return fail(QStringLiteral("%1: %2; nothing was copied").arg(path, files.back()->error().text));
  }
  const std::unique_ptr<TableMoveEnd> end = engine.moveEnd();
  QString why;
  if (!connectTo(*end, &why)) return fail(why);
  const QString server = end->description();
  auto abandon = [&](const QString& text) {
    end->rollback();
    return fail(text + QStringLiteral("; nothing was copied to %1").arg(server));
  };
  QString message;
  if (!end->begin(false, &message)) return fail(QStringLiteral("%1: %2").arg(server, message));
  std::vector<TableMoveEnd::Table*> tables;
  for (TableId id : kMoved) {
    tables.push_back(&onServer(*end, id));
    if (!tables.back()->prepareWriting()) return abandon(tables.back()->error().text);
  }
  std::vector<qint64> counts;
  for (size_t i = 0; i < files.size(); ++i) {
    std::vector<Block> blocks;
    if (!copyToServer(*files[i], *tables[i], &blocks, &why)) return abandon(why);
    counts.push_back(total(blocks));
  }
  // A commit the server did not confirm may not have happened: the next
  // attempt finds the records there or not, and refuses or copies.
  if (!end->commit(&message)) return fail(QStringLiteral("%1 did not confirm the commit: %2").arg(server, message));
  for (size_t i = 0; i < files.size(); ++i)
    sayCopied(kMoved[i], counts[i], "to", server);
  std::fflush(stdout);
  return 0;
}

// --from: one table's records off the server into a new file at `tmp`,
// then read again and compared with the server's digest.
bool copyFromServer(Process& process, TableId id, TableMoveEnd::Table& table, const QString& tmp, qint64* count,
                    QString* why) {
  std::unique_ptr<KeyedFile> file = embedded(process, id, tmp);
  if (!file->create() || !file->open(OpenMode::DenyWrite) || !file->beginTransaction())
    return *why = file->error().text, false;
  Blocks cut;
  std::vector<StoredRecord> batch;
  for (qint64 after = 0;;) {
    if (!table.readAfter(after, kBatch, batch)) return *why = table.error().text, false;
    if (batch.empty()) break;
    if (!file->addAt(batch)) return *why = file->error().text, false;
    for (const StoredRecord& r : batch) cut.add(r.position, r.bytes);
    after = batch.back().position;
  }
  if (!file->commit()) return *why = file->error().text, false;
  file->close();
  const std::vector<Block> blocks = cut.finish();
  *count = total(blocks);
  return serverMatches(table, blocks, why) && fileMatches(*file, blocks, why);
}

const QString kCopySuffix = QStringLiteral(".from-server-");

void removeDatabaseFiles(const QString& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal", ".lck"}) QFile::remove(path + QLatin1String(suffix));
}

// A copy back killed half-way leaves "<table>.from-server-<pid>" behind,
// personal data under a name nobody opens: those of processes that are gone
// are removed. One of a process that runs may be a copy in progress.
void removeDeadCopies(const QString& target) {
  const QFileInfo info(target);
  for (const QString& entry :
       leftoversOfGoneProcesses(info.dir(), info.fileName() + kCopySuffix, AfterId::Nothing, QDir::Files | QDir::Hidden)) {
    removeDatabaseFiles(info.dir().filePath(entry));
  }
}

int migrateFrom(Process& process, StorageEngine& engine) {
  QStringList targets;
  for (TableId id : kMoved) {
    const QString path = process.path(QStringLiteral("db/") + tableFileName(id));
    // A table there, or a journal left beside where it would go, belongs to
    // a root in use.
    for (const char* suffix : {"", "-wal", "-journal"})
      if (QFileInfo::exists(path + QLatin1String(suffix)))
        return fail(QStringLiteral("%1 exists; the tables are copied back only into a root without them, "
                                   "nothing was changed").arg(path + QLatin1String(suffix)));
    targets << path;
  }
  const std::unique_ptr<TableMoveEnd> end = engine.moveEnd();
  QString why;
  if (!connectTo(*end, &why)) return fail(why);
  const QString server = end->description();
  // One snapshot of both tables, however long the copy takes.
  QString message;
  if (!end->begin(true, &message)) return fail(QStringLiteral("%1: %2").arg(server, message));
  std::vector<TableMoveEnd::Table*> tables;
  for (TableId id : kMoved) {
    tables.push_back(&onServer(*end, id));
    if (!tables.back()->isSource())
      return fail(tables.back()->error().text + QStringLiteral("; there is nothing to move back, nothing was changed"));
  }
  const QString db = process.path(QStringLiteral("db"));
  if (!makePrivatePath(db)) return fail(QStringLiteral("cannot make %1").arg(db));

  QStringList built;  // temporary files, then files moved into place: all removed on a failure
  auto abandon = [&](const QString& text) {
    for (const QString& path : built) removeDatabaseFiles(path);
    return fail(text + QStringLiteral("; no table was written into %1").arg(db));
  };
  std::vector<qint64> counts(std::size(kMoved));
  std::vector<std::unique_ptr<KeyedFile>> files;
  for (size_t i = 0; i < std::size(kMoved); ++i) {
    removeDeadCopies(targets[int(i)]);
    const QString tmp = targets[int(i)] + kCopySuffix + QString::number(::getpid());
    built << tmp;
    if (!copyFromServer(process, kMoved[i], *tables[i], tmp, &counts[i], &why))
      return abandon(QStringLiteral("%1: %2").arg(label(kMoved[i]), why));
    files.push_back(embedded(process, kMoved[i], tmp));
  }
  end->commit(&message);
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i]->renameTo(targets[int(i)]))
      return abandon(QStringLiteral("%1: %2").arg(targets[int(i)], files[i]->error().text));
    built[int(i)] = targets[int(i)];
  }
  for (size_t i = 0; i < files.size(); ++i)
    sayCopied(kMoved[i], counts[i], "from", server);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int runMigrateCommand(Process& process, const QStringList& args) {
  // The command table has made sure of the options' forms; one of the two
  // and only one is left to see to.
  QString direction, uri;
  for (int i = 0; i < args.size(); ++i) {
    const qsizetype eq = args[i].indexOf(u'=');
    const QString name = eq < 0 ? args[i] : args[i].left(eq);
    if (!direction.isEmpty()) direction = QStringLiteral("both");
    else direction = name;
    uri = eq < 0 ? args.value(++i) : args[i].mid(eq + 1);
  }
  if (direction != QLatin1String("--to") && direction != QLatin1String("--from")) {
    const QString usage = commandUsage(*findCommand(QStringLiteral("migrate")));
    std::fprintf(stderr, "qor migrate: give either --to URI or --from URI\n%s", usage.toUtf8().constData());
    return 2;
  }
  const QByteArray database = uri.toUtf8();
  // libpq's message about a string it cannot read may quote the password:
  // the setting is read here first, and named only by the place of a fault.
  const pg::Setting setting = pg::Setting::parse(database);
  if (!setting.ok()) return fail(setting.problem(QStringLiteral("in ") + direction) + QStringLiteral("; nothing was copied"));
  if (setting.hasPassword())
    return fail(QStringLiteral("a password in %1 would show in the process list; give the URI without it and keep the "
                               "password in libpq's password file (~/.pgpass, chmod 600) or the owner password "
                               "setting; nothing was copied")
                    .arg(direction));
  // The server's engine makes the far end of the move and locks the root's
  // loads and every workstation's.
  PgEngine server(database, process.root(), process.ownerKey());
  const std::unique_ptr<LoadLock> lock = server.loadLock();
  if (!lock->tryLock())
    return fail(lock->failure().isEmpty() ? lock->refusal() : lock->failure() + QStringLiteral("; nothing was copied"));
  return direction == QLatin1String("--to") ? migrateTo(process, server) : migrateFrom(process, server);
}

}  // namespace qor
