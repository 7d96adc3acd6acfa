// qor [--root DIR] check [--allow-empty] [--json]
//
// Reads every table whole and prints one line each, "ok" or what is wrong,
// then one line for the owner password file, one about each table (its
// records and what marks its schema) and one of the versions of the
// program, of SQLCipher and SQLite and of the server. Nothing is created
// or changed, and nothing written: a database no program has open is read
// from its file alone, without the -wal and -shm files SQLite would make
// beside it, so that the check works on a full disk and leaves the folder as
// it was.
//
// A root without tables is no whole root: a wrong --root or HOME would pass
// night after night. It fails with its own exit status, unless
// --allow-empty says that a root not used yet is expected. A BAZA01 gone
// beside the NASTR or the owner password file it was made with is reported
// missing.

#include "data/Commands.h"
#include "process/Context.h"
#include "process/Process.h"
#include "data/AdminFiles.h"
#include "process/Verbosity.h"
#include "data/Dictionary.h"
#include "data/TableCheck.h"
#include "platform/storage/KeyedFile.h"
#include "platform/storage/OwnerKey.h"
#include "platform/storage/Pg.h"
#include "platform/storage/PgGeneration.h"
#include "platform/storage/Sqlite.h"
#include "platform/storage/StorageEngine.h"

#include <sqlcipher/sqlite3.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace qor {
namespace {

// A damaged database may have a hundred findings; the first few say enough
// on one line, the rest are counted.
constexpr int kShownProblems = 5;

struct TableReport {
  const char* name;
  QString state;  // "ok", "damaged", "missing", "not created yet"
  QStringList problems;
  qint64 records = -1;  // -1: not read
  QString schema;
};

QString lineText(const TableReport& t) {
  if (t.problems.isEmpty()) return t.state == QLatin1String("ok") ? t.state : QStringLiteral("ok (%1)").arg(t.state);
  QString text = t.problems.mid(0, kShownProblems).join(QStringLiteral("; "));
  if (t.problems.size() > kShownProblems) text += QStringLiteral("; and %1 more").arg(t.problems.size() - kShownProblems);
  return text.replace(u'\n', u' ');
}

void print(const QString& line) { std::printf("%s\n", line.toUtf8().constData()); }

// The server's version, and the schema row of each table of ours there.
struct ServerFacts {
  QString version, where, problem;
  ServerGeneration generation;  // none before the first table
  QHash<QString, QString> schema;  // by table label
};

ServerFacts askServer(Process& process) {
  ServerFacts facts;
  const std::unique_ptr<pg::Connection> server = process.engine().serverConnection(&facts.problem);
  if (!server) return facts;
  pg::Connection& c = *server;
  facts.where = c.description();
  pg::Result v = c.exec("SHOW server_version");
  facts.version = v.ok() && v.rows() ? QString::fromUtf8(v.bytes(0, 0)) : v.message();
  pg::Result s = c.exec("SELECT table_name, version::text, record_size::text FROM public.qor_schema");
  if (!s.ok()) return facts;  // no table of ours yet: each says what is there
  QString unread;  // the tables' opens say what is wrong with the server
  pggen::readIfThere(c, &facts.generation, &unread);
  for (int row = 0; row < s.rows(); ++row)
    facts.schema.insert(QString::fromUtf8(s.bytes(row, 0)).toUpper(),
                        QStringLiteral("schema version %1 (qor_schema), record size %2")
                            .arg(QString::fromUtf8(s.bytes(row, 1)), QString::fromUtf8(s.bytes(row, 2))));
  return facts;
}

// The records of the table and what marks its schema, read as the check
// reads, leaving the file as it was.
void describe(TableFile& file, TableId id, const ServerFacts& server, TableReport* t) {
  readUntouched(file, file.path(), [&] {
    if (!file.open(OpenMode::ReadOnly)) return;
    qint64 n = 0;
    if (file.setStart())
      while (file.next()) ++n;
    if (file.errorCode() == RecordNotAvailable) t->records = n;
    if (auto* keyed = dynamic_cast<KeyedFile*>(&file)) t->schema = keyed->schemaMarks();
    file.close();
  });
  const TableDef& def = tableDef(id);
  if (def.kind != StorageKind::Keyed)
    t->schema = QStringLiteral("fixed records of %1 bytes, no schema of its own").arg(def.layout->size());
  else if (!server.where.isEmpty())
    t->schema = server.schema.value(QLatin1String(def.label), QStringLiteral("no row in qor_schema"));
}

QString sqliteVersions() {
  sql::Database db;
  if (db.open(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) != SQLITE_OK) return QStringLiteral("SQLite unknown");
  const QByteArray cipher = db.scalar("PRAGMA cipher_version");
  const QByteArray sqlite = db.scalar("SELECT sqlite_version()");
  return QStringLiteral("SQLCipher %1, SQLite %2")
      .arg(QString::fromUtf8(cipher.isEmpty() ? QByteArray("missing") : cipher), QString::fromUtf8(sqlite));
}

QJsonObject toJson(const TableReport& t) {
  QJsonObject o{{"table", QLatin1String(t.name)}, {"state", t.state}, {"findings", int(t.problems.size())},
                {"first", t.problems.isEmpty() ? QJsonValue() : QJsonValue(t.problems.first())}};
  if (t.records >= 0) o.insert("records", t.records);
  if (!t.schema.isEmpty()) o.insert("schema", t.schema);
  return o;
}

}  // namespace

int runCheckCommand(Process& process, const QStringList& args) {
  const bool allowEmpty = args.contains(QStringLiteral("--allow-empty"));
  const bool json = args.contains(QStringLiteral("--json"));
  Context context(process);
  Dictionary& dictionary = context.dictionary();
  const RootTables present = RootTables::of(process, dictionary);
  ServerFacts server;
  if (process.engine().sharedByWorkstations()) server = askServer(process);

  std::vector<TableReport> reports;
  for (TableId id : kCheckedTables) {
    TableFile& file = dictionary.file(id);
    TableReport t{tableDef(id).label, QStringLiteral("ok"), {}, -1, {}};
    const bool missing = (id == TableId::BAZA01 && present.baza01Missing()) || (id == TableId::NASTR && present.nastrMissing());
    if (missing) {
      t.state = QStringLiteral("missing");
      t.problems << QStringLiteral("%1 is missing (%2 is not there, but the tables it was made with are)")
                        .arg(QLatin1String(t.name), file.path());
    } else if (!file.exists()) {
      t.state = QStringLiteral("not created yet");
    } else {
      tellStep("check", QStringLiteral("reading %1 (%2)").arg(QLatin1String(t.name), file.path()));
      readUntouched(file, file.path(), [&] { t.problems = checkTableAt(file, file.path(), liveReadMode(id)); });
      if (!t.problems.isEmpty()) t.state = QStringLiteral("damaged");
      describe(file, id, server, &t);
    }
    reports.push_back(t);
  }
  // On a server BAZA01 is not encrypted by us; the password file, if any,
  // is only a login's password, and must be as private as ever.
  const bool needed = process.engine().encryptsWithOwnerPassword() && present.baza01;
  TableReport password{"owner-password", QStringLiteral("ok"), checkPasswordFile(needed), -1, {}};
  if (!password.problems.isEmpty()) password.state = QStringLiteral("damaged");
  reports.push_back(password);

  bool whole = true;
  for (const TableReport& t : reports) whole = whole && t.problems.isEmpty();
  const bool empty = present.none() && !allowEmpty;
  const int status = !server.problem.isEmpty() ? 1 : empty ? kNoTablesStatus : whole ? 0 : 1;
  QString versions = QStringLiteral("qor " QOR_VERSION ", ") + sqliteVersions();
  if (!server.where.isEmpty()) versions += QStringLiteral(", PostgreSQL %1 at %2").arg(server.version, server.where);

  if (json) {
    QJsonArray tables;
    for (const TableReport& t : reports) tables.append(toJson(t));
    QJsonObject o{{"root", process.root()}, {"status", status}, {"versions", versions}, {"tables", tables}};
    if (empty) o.insert("problem", noTablesText(process));
    if (!server.problem.isEmpty()) o.insert("problem", server.problem);
    if (!server.generation.identity.isEmpty())
      o.insert("generation", QJsonObject{{"identity", QString::fromLatin1(server.generation.identity)},
                                         {"generation", server.generation.generation}});
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
  } else if (quiet()) {
    // Only what is wrong: the tables that are not whole and the server
    // that could not be asked.
    for (const TableReport& t : reports)
      if (!t.problems.isEmpty()) print(QStringLiteral("%1: %2").arg(QLatin1String(t.name), lineText(t)));
    if (!server.problem.isEmpty()) print(QStringLiteral("server: ") + server.problem);
  } else {
    for (const TableReport& t : reports) print(QStringLiteral("%1: %2").arg(QLatin1String(t.name), lineText(t)));
    for (const TableReport& t : reports) {
      if (t.records < 0 && t.schema.isEmpty()) continue;
      QString about = t.records < 0 ? QStringLiteral("records not counted") : QStringLiteral("%1 records").arg(t.records);
      if (!t.schema.isEmpty()) about += QStringLiteral("; ") + t.schema;
      print(QStringLiteral("about %1: %2").arg(QLatin1String(t.name), about));
    }
    print(QStringLiteral("versions: ") + versions);
    if (!server.generation.identity.isEmpty())
      print(QStringLiteral("generation: %1 of identity %2")
                .arg(server.generation.generation)
                .arg(QString::fromLatin1(server.generation.identity)));
    if (!server.problem.isEmpty()) print(QStringLiteral("server: ") + server.problem);
    if (empty) print(QStringLiteral("root: ") + noTablesText(process));
  }
  std::fflush(stdout);
  if (empty) std::fprintf(stderr, "qor check: %s\n", noTablesText(process).toUtf8().constData());
  return status;
}

}  // namespace qor
