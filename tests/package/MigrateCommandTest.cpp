// qor migrate --to URI | --from URI: an office's tables onto a PostgreSQL
// server and back, whole and exact or not at all, against a throwaway server.

#include "data/TableCheck.h"
#include "platform/storage/LoadLock.h"
#include "platform/storage/Pg.h"
#include "platform/storage/PgFile.h"

#include "AdminFixture.h"
#include "PgServer.h"

#include <QRegularExpression>

#include <QThread>

#include <unistd.h>

namespace qor::test {
namespace {

// Lower case as the server has them; upper-cased they give the label for tableByLabel(). NASTR
// stands first here as in fileRecords(), so the lists read from files and from the server can be
// compared whole.
const QStringList kServerTables{"nastr", "baza01"};

// The tests compare three views of an office: its records read from the files, the same read from
// the server, and the files' raw bytes. database() notes the server and database it made in
// server_ and db_, and uriOf(), sql() and serverRecords() work on those, so it has to run before
// them.
class MigrateCommandTest : public AdminFixture {
public:
  void SetUp() override {
    AdminFixture::SetUp();
    // libpq must not find a password file of the machine's user.
    qputenv("PGPASSFILE", QFile::encodeName(root.file(QStringLiteral("no-pgpass"))));
  }
  void TearDown() override {
    // The environment belongs to the whole test program and outlives the fixture, so the variable
    // is taken back here.
    qunsetenv("PGPASSFILE");
    AdminFixture::TearDown();
  }

  // A new database on the test program's server and its URI.
  QString database(PgServer* server, const QString& name) {
    // The name goes into the SQL unquoted, so it must be a plain lower-case identifier. EXPECT and
    // not ASSERT, because ASSERT cannot leave a function that returns a value.
    EXPECT_TRUE(server->psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(name)));
    db_ = name;
    server_ = server;
    return uriOf(QStringLiteral("qor"), name);
  }
  QString uriOf(const QString& user, const QString& name, const QString& password = {}) const {
    const QString login = password.isEmpty() ? user : user + u':' + password;
    return QStringLiteral("postgresql://%1@/%2?host=%3&port=%4")
        .arg(login, name, server_->socketDir())
        .arg(PgServer::kPort);
  }

  Outcome migrate(const QString& at, const char* direction, const QString& uri) {
    return qor(at, {QStringLiteral("migrate"), QLatin1String(direction), uri});
  }

  // Every record of a root's NASTR and BAZA01 in file order: table,
  // position and the record's bytes in hex.
  QStringList fileRecords(const QString& at) {
    // The tables are read by this test program through a context of its own, not through the
    // command under test.
    Process process(at);
    Context context(process);
    QStringList lines;
    for (TableId id : {TableId::NASTR, TableId::BAZA01}) {
      TableFile& f = context.dictionary().file(id);
      // A table that does not open becomes a line of the list instead of ending the read, so a
      // comparison fails with the reason in its output.
      if (!f.open(liveReadMode(id))) {
        lines << QStringLiteral("%1 does not open: %2").arg(QLatin1String(tableDef(id).label), f.error().text);
        continue;
      }
      for (f.setStart(); f.next();)
        lines << QStringLiteral("%1 %2 %3")
                     .arg(QString::fromLatin1(tableDef(id).label).toLower())
                     .arg(f.position())
                     .arg(QString::fromLatin1(f.record().bytes().toHex()));
      f.close();
    }
    return lines;
  }

  // The same of the server's tables, as a read of their columns gives the
  // records back (a connection of its own, no lock of the program's taken).
  QStringList serverRecords() {
    QStringList lines;
    for (const QString& t : kServerTables) {
      const TableDef& def = *tableByLabel(t.toUpper().toLatin1());
      // Built from the same table definition as the file, so both sides give records of one layout
      // and their hex can be compared byte for byte.
      PgTableFile table(*def.layout, keySpecs(def), uriOf(QStringLiteral("qor"), db_).toUtf8(), QByteArray(def.label));
      if (!table.open(OpenMode::ReadOnly)) {
        lines << t + QStringLiteral(" is not there");
        continue;
      }
      for (table.setStart(); table.next();)
        lines << QStringLiteral("%1 %2 %3").arg(t).arg(table.position()).arg(QString::fromLatin1(table.record().bytes().toHex()));
      table.close();
    }
    return lines;
  }

  // Runs on the database made last. A failed query is recorded with its text, but the caller goes
  // on with whatever came out. One string may hold several statements.
  QString sql(const QString& query) {
    QString out;
    EXPECT_TRUE(server_->psql(db_, query, &out)) << query.toStdString();
    return out;
  }

  // A root with gaps in its file order: the positions, not only the order,
  // must survive the move.
  void populateWithGaps() {
    populate(60);
    Process process(data(QString()));
    Context context(process);
    TableFile& baz = context.dictionary().file(TableId::BAZA01);
    // An ASSERT in a helper leaves only the helper, not the test that called it; the caller must
    // check the outcome where it matters.
    ASSERT_TRUE(baz.open(OpenMode::Shared));
    // The first record, two neighbours in the middle and the last: 56 of 60 stay, and the highest
    // position in use is then 59. A copy that numbered the records anew would give the record at 2
    // the position 1.
    for (qint64 pos : {1, 20, 21, 60}) {
      ASSERT_TRUE(baz.fetch(pos));
      ASSERT_TRUE(baz.erase());
    }
    baz.close();
  }

  // The root's office of `count` pensioners moved onto a new database; its URI.
  QString movedOffice(PgServer* server, int count) {
    // Always names the database office, so a second call on the same server within a test would
    // fail at CREATE DATABASE.
    populate(count);
    const QString uri = database(server, QStringLiteral("office"));
    const Outcome r = migrate(data(QString()), "--to", uri);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    return uri;
  }

  // Both files end to end, to show that a move left the source untouched down to the byte.
  QByteArray tableBytes() {
    return readFile(data(QStringLiteral("db/NASTR.DB"))) + readFile(data(QStringLiteral("db/BAZA01.DB")));
  }
  // Hidden files count too, so nothing left behind goes unseen. The order is by name, and the
  // expected lists have to follow it.
  static QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }

  // Null until database() sets it; the fixture only borrows the server and never deletes it.
  PgServer* server_ = nullptr;
  QString db_;
};

TEST_F(MigrateCommandTest, BothDirectionsKeepEveryRecordItsPositionAndItsBytes) {
  QOR_REQUIRE_PG_SERVER(server);
  populateWithGaps();
  const QString uri = database(server, QStringLiteral("office"));
  const QStringList before = fileRecords(data(QString()));
  // One record of NASTR and the 60 - 4 = 56 of BAZA01. This also stops the test if
  // populateWithGaps() gave up halfway.
  ASSERT_EQ(before.size(), 1 + 56);
  const QByteArray bytes = tableBytes();

  Outcome r = migrate(data(QString()), "--to", uri);
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_TRUE(r.text().contains(QStringLiteral("BAZA01: 56 records copied to"))) << r.out.toStdString();
  // Equal lists mean equal positions as well as equal bytes, since each line carries both.
  EXPECT_EQ(serverRecords(), before);
  EXPECT_EQ(tableBytes(), bytes) << "the files stay exactly as they were";
  EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("db/BAZA01.DB-wal"))));

  const QString fresh = rootOf(QStringLiteral("fresh"));
  r = migrate(fresh, "--from", uri);
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  // Exactly the two tables: no working file, lock or log of the copy may stay beside them.
  EXPECT_EQ(entries(fresh + QStringLiteral("/db")), (QStringList{"BAZA01.DB", "NASTR.DB"}));
  EXPECT_EQ(fileRecords(fresh), before);
  // A plain SQLite database starts with these bytes, so a table copied back must not have been
  // written as one.
  EXPECT_FALSE(readFile(fresh + QStringLiteral("/db/BAZA01.DB")).startsWith("SQLite format 3"));
  EXPECT_EQ(qor(fresh, {QStringLiteral("check")}).status, 0);
  for (const char* table : {"NASTR", "BAZA01"}) {
    const Outcome moved = qor(fresh, {QStringLiteral("dump"), QLatin1String(table)});
    EXPECT_EQ(moved.status, 0) << moved.err.toStdString();
    // The command's own view of both roots must agree too, not only that of the test's reader.
    EXPECT_EQ(moved.out, qor({QStringLiteral("dump"), QLatin1String(table)}).out) << table;
  }
}

TEST_F(MigrateCommandTest, RecordsAddedOnTheServerAfterTheMoveGoBehindTheCopiedOnes) {
  QOR_REQUIRE_PG_SERVER(server);
  populateWithGaps();
  const QString uri = database(server, QStringLiteral("office"));
  ASSERT_EQ(migrate(data(QString()), "--to", uri).status, 0);
  for (const QString& t : kServerTables) {
    SCOPED_TRACE(t.toStdString());
    // Taken before the add. In BAZA01 it is 59, because position 60 was erased before the move, so
    // the new record must get 60. A server still counting from 1 would run into the copied
    // positions instead.
    const qint64 last = sql(QStringLiteral("SELECT max(pos) FROM %1").arg(t)).toLongLong();
    const TableDef& def = *tableByLabel(t.toUpper().toLatin1());
    PgTableFile table(*def.layout, keySpecs(def), uri.toUtf8(), QByteArray(def.label));
    ASSERT_TRUE(table.open(OpenMode::Shared)) << table.error().text.toStdString();
    table.record().clear();
    table.record().setText(0, "999999");
    ASSERT_TRUE(table.add()) << table.error().text.toStdString();
    EXPECT_EQ(table.position(), last + 1);
  }
}

// What the target holds before the move, and whether the move goes ahead.
struct TargetCase {
  // Names the database as well as the case, so it has to be a valid SQL identifier and differ from
  // the others.
  const char* name;
  // An empty string leaves the target as the first move filled it.
  const char* prepare;  // SQL run after a first move has filled the database
  // True only where both tables are empty: tables that exist but hold nothing do not stand in the
  // way.
  bool copies;
};

TEST_F(MigrateCommandTest, ATargetHoldingRecordsIsRefusedAndLeftAsItWas) {
  QOR_REQUIRE_PG_SERVER(server);
  populate(30);
  // Records in either table alone are enough for a refusal, so each table is emptied once while
  // the other keeps its records.
  const std::vector<TargetCase> cases{
      {"settings_only", "DELETE FROM baza01", false},
      {"pensioners_only", "DELETE FROM nastr", false},
      {"both_tables", "", false},
      {"empty_tables", "DELETE FROM nastr; DELETE FROM baza01", true},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString uri = database(server, QLatin1String(c.name));
    // The first move creates the tables that the SQL of the case then empties.
    ASSERT_EQ(migrate(data(QString()), "--to", uri).status, 0);
    if (*c.prepare) sql(QLatin1String(c.prepare));
    // Read after the preparation and before the second move, so it is the state a refusal has to
    // leave.
    const QStringList held = serverRecords();
    const Outcome r = migrate(data(QString()), "--to", uri);
    if (c.copies) {
      EXPECT_EQ(r.status, 0) << r.err.toStdString();
      EXPECT_EQ(serverRecords(), fileRecords(data(QString())));
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(" on qor@")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("already holds records)")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("nothing was copied")) << r.err.toStdString();
    EXPECT_EQ(serverRecords(), held);
  }
}

TEST_F(MigrateCommandTest, MovingBackRefusesARootWithATableAndChangesNothing) {
  QOR_REQUIRE_PG_SERVER(server);
  const QString uri = movedOffice(server, 10);
  // The log file counts as a table even with no BAZA01.DB beside it.
  for (const char* table : {"NASTR.DB", "BAZA01.DB", "BAZA01.DB-wal"}) {
    SCOPED_TRACE(table);
    const QString used = rootOf(QStringLiteral("used-") + QLatin1String(table));
    ASSERT_TRUE(QDir(used).mkpath(QStringLiteral("db")));
    // The content is no table at all, so the refusal has to come from the file being there, not
    // from reading it.
    ASSERT_TRUE(writeFile(used + QStringLiteral("/db/") + QLatin1String(table), "not to be touched"));
    const Outcome r = migrate(used, "--from", uri);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QByteArray(table) + " exists")) << r.err.toStdString();
    // The one file put there and nothing else: the refusal comes before any file is made in db.
    EXPECT_EQ(entries(used + QStringLiteral("/db")), QStringList{QLatin1String(table)});
    EXPECT_EQ(readFile(used + QStringLiteral("/db/") + QLatin1String(table)), QByteArray("not to be touched"));
  }
}

TEST_F(MigrateCommandTest, AMissingSourceIsRefused) {
  QOR_REQUIRE_PG_SERVER(server);
  // The root is not populated, so it has no NASTR.DB to move.
  const QString uri = database(server, QStringLiteral("office"));
  Outcome r = migrate(data(QString()), "--to", uri);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.contains("NASTR.DB does not exist")) << r.err.toStdString();
  // The missing source is noticed before any table is created on the server.
  EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")), QStringLiteral("0"));

  // The settings alone are no office either way.
  const TableDef& def = tableDef(TableId::NASTR);
  PgTableFile nastr(*def.layout, keySpecs(def), uri.toUtf8(), "NASTR");
  // Only NASTR is made, so the source is half there and the move must name BAZA01 as the missing
  // one.
  ASSERT_TRUE(nastr.create()) << nastr.error().text.toStdString();
  const QString fresh = rootOf(QStringLiteral("fresh"));
  r = migrate(fresh, "--from", uri);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.contains("no table BAZA01 on qor@")) << r.err.toStdString();
  // The lock file is all that the refused run leaves; not even the db directory is made.
  EXPECT_EQ(entries(fresh), QStringList{"load.lock"});
}

// What a server does wrong with the 30th record of BAZA01, and what the
// move then says.
struct Sabotage {
  // Also the name of the case's database, so each sabotage starts on a fresh one.
  const char* name;
  // Put into the body of the trigger function before its RETURN NEW, so it can raise an error,
  // change the row or add another.
  const char* body;  // PL/pgSQL run before the record is stored
  const char* says;
};

TEST_F(MigrateCommandTest, AFailureOrAWrongCopyInTheMiddleLeavesNothingOnTheServer) {
  QOR_REQUIRE_PG_SERVER(server);
  populate(50);
  const QByteArray bytes = tableBytes();
  // The first case stops the statement itself. The second alters one record, yet the message names
  // the whole compared range, 1 to 50. The third slips in a row at position 1000, which makes 51;
  // pos is filled by the server, hence OVERRIDING SYSTEM VALUE, and the added row does not set off
  // the trigger again because its pos is not 30.
  const std::vector<Sabotage> cases{
      {"refused", "RAISE EXCEPTION 'the disk of the server is full';", "the disk of the server is full"},
      // Only the digests can see these two: the statements all succeed.
      {"changed", "NEW.fio := NEW.fio || 'x';",
       "differs from the copy at positions 1 to 50"},
      {"added",
       "INSERT INTO baza01 OVERRIDING SYSTEM VALUE SELECT * FROM "
       "jsonb_populate_record(NEW, jsonb_build_object('pos', 1000, 'vid', NEW.vid + 0.5));",
       "holds 51 records, the copy has 50"},
  };
  for (const Sabotage& c : cases) {
    SCOPED_TRACE(c.name);
    // BAZA01 made by the program, empty; NASTR not there yet, so the move
    // makes it, and takes it back again.
    const QString uri = database(server, QLatin1String(c.name));
    const TableDef& def = tableDef(TableId::BAZA01);
    // The table has to exist before the move, or there would be nothing to hang the trigger on.
    PgTableFile baz(*def.layout, keySpecs(def), uri.toUtf8(), "BAZA01");
    ASSERT_TRUE(baz.create()) << baz.error().text.toStdString();
    // The condition lets the trigger fire for position 30 alone, so 29 records are good before it
    // goes wrong. The dollar quotes allow the body to contain single quotes.
    sql(QStringLiteral("CREATE FUNCTION sabotage() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN %1 RETURN NEW; END$$; "
                       "CREATE TRIGGER sabotage BEFORE INSERT ON baza01 FOR EACH ROW WHEN (NEW.pos = 30) "
                       "EXECUTE FUNCTION sabotage()")
            .arg(QLatin1String(c.body)));
    const Outcome r = migrate(data(QString()), "--to", uri);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("nothing was copied to qor@")) << r.err.toStdString();
    // to_regclass() gives NULL for a table that does not exist, so t|0 means that NASTR is gone
    // and BAZA01 is there with no records.
    EXPECT_EQ(sql(QStringLiteral("SELECT to_regclass('nastr') IS NULL, count(*) FROM baza01")), QStringLiteral("t|0"));
    // The entry of the table that was there before stays, and the one for NASTR goes with its
    // table.
    EXPECT_EQ(sql(QStringLiteral("SELECT table_name FROM qor_schema ORDER BY 1")), QStringLiteral("baza01"));
  }
  EXPECT_EQ(tableBytes(), bytes);
}

TEST_F(MigrateCommandTest, AFailureInTheMiddleOfMovingBackLeavesNoFileInTheRoot) {
  QOR_REQUIRE_PG_SERVER(server);
  const QString uri = movedOffice(server, 50);
  // A second record with the account, period and amount of another, which
  // the file's unique key refuses: NASTR is copied whole by then.
  sql(QStringLiteral("DROP INDEX baza01_baz_key_ls2; CREATE TEMP TABLE copy AS SELECT * FROM baza01 WHERE pos = 40; "
                     "UPDATE copy SET pos = 1000; INSERT INTO baza01 OVERRIDING SYSTEM VALUE SELECT * FROM copy"));
  const QString fresh = rootOf(QStringLiteral("fresh"));
  const Outcome r = migrate(fresh, "--from", uri);
  EXPECT_EQ(r.status, 1);
  // The message names the table that failed, here the second one copied.
  EXPECT_TRUE(r.err.contains("BAZA01: ")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("no table was written into")) << r.err.toStdString();
  // A directory that does not exist gives an empty list as well, so this asks only that no file is
  // left, not whether db was made.
  EXPECT_EQ(entries(fresh + QStringLiteral("/db")), QStringList());
}

TEST_F(MigrateCommandTest, WhatACopyBackKilledEarlierLeftIsRemovedOnlyWhenItsProcessIsGone) {
  QOR_REQUIRE_PG_SERVER(server);
  const QString uri = movedOffice(server, 5);
  QProcess gone;
  gone.start(QStringLiteral("true"));
  ASSERT_TRUE(gone.waitForStarted());
  // Read while the process is still known to QProcess, which reports 0 once it has finished.
  const qint64 pid = gone.processId();
  // Waiting also collects the ended process, so its number no longer belongs to anything when the
  // command looks.
  ASSERT_TRUE(gone.waitForFinished());
  const QString dead = QStringLiteral("BAZA01.DB.from-server-%1").arg(pid);
  // The test program itself, which certainly runs for as long as the command does.
  const QString running = QStringLiteral("NASTR.DB.from-server-%1").arg(::getpid());
  const QString fresh = rootOf(QStringLiteral("fresh"));
  ASSERT_TRUE(QDir(fresh).mkpath(QStringLiteral("db")));
  for (const QString& left : {dead, dead + QStringLiteral("-wal"), dead + QStringLiteral(".lck"), running})
    ASSERT_TRUE(writeFile(fresh + QStringLiteral("/db/") + left, "pensioners"));
  const Outcome r = migrate(fresh, "--from", uri);
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  // The dead process's file went together with its -wal and .lck companions; the one with a living
  // process's number stays, as it may still be in use.
  EXPECT_EQ(entries(fresh + QStringLiteral("/db")), (QStringList{"BAZA01.DB", "NASTR.DB", running}));
}

TEST_F(MigrateCommandTest, AServerThatCannotBeReachedIsNamedNeverItsPassword) {
  populate(5);
  const QByteArray bytes = tableBytes();
  const QString fresh = rootOf(QStringLiteral("fresh"));
  struct Case {
    const char* direction;
    const char* uri;
    const char* says;
  };
  for (const Case& c : {
           Case{"--to", "postgresql://clerk@/office?host=/nonexistent-qor&port=5432",
                "cannot connect to clerk@/nonexistent-qor:5432/office"},
           Case{"--from", "postgresql://clerk@/office?host=/nonexistent-qor&port=5432",
                "cannot connect to clerk@/nonexistent-qor:5432/office"},
           // A password on the command line is refused before anything is
           // asked of the server: the process list shows it to every user.
           Case{"--to", "postgresql://clerk:Sekret-42@/office?host=/nonexistent-qor&port=5432",
                "a password in --to would show in the process list"},
           Case{"--from", "postgresql://clerk@/office?host=/nonexistent-qor&password=Sekret-42",
                "a password in --from would show in the process list"},
           Case{"--to", "postgresql://clerk:Sekret-42%zz@/office",
                "the database setting in --to is not a valid connection URI (at character 29)"},
           Case{"--to", "postgresql://clerk:Sekret-42@[::1/office", "not a valid connection URI (at character 30)"},
       }) {
    SCOPED_TRACE(c.uri);
    // Moving to a server needs the populated root as its source; moving from one needs a root
    // without tables, or that would be the refusal.
    const Outcome r = migrate(c.direction == QLatin1String("--to") ? data(QString()) : fresh, c.direction,
                              QLatin1String(c.uri));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("nothing was copied")) << r.err.toStdString();
    // Part of the password is searched for, in both streams, so a cut or quoted form of it would
    // be found too.
    EXPECT_FALSE(r.err.contains("Sekret") || r.out.contains("Sekret")) << r.err.toStdString();
  }
  EXPECT_EQ(tableBytes(), bytes);
  EXPECT_FALSE(QFileInfo::exists(fresh + QStringLiteral("/db")));
}

TEST_F(MigrateCommandTest, TheServerPasswordComesFromThePasswordFileOrElseTheOwnerPasswordNeverTheCommandLine) {
  QOR_REQUIRE_PG_SERVER(server);
  qputenv("QOR_OWNER_PASSWORD", "owner-pw-1");
  populate(10);
  // Read while the password the files were made under is still set; it is changed further down.
  const QStringList before = fileRecords(data(QString()));
  database(server, QStringLiteral("office"));
  // A login of the office that needs its password; the tests' own stays trusted.
  sql(QStringLiteral("CREATE ROLE clerk LOGIN PASSWORD 'owner-pw-1'; ALTER DATABASE office OWNER TO clerk; "
                     "ALTER SCHEMA public OWNER TO clerk"));
  // The server takes the first line that matches, and ORDER BY keeps the two in order. COPY TO
  // writes the file on the server's side, and the reload makes it count without a restart.
  sql(QStringLiteral("COPY (SELECT l FROM (VALUES (1, 'local all qor trust'), (2, 'local all clerk scram-sha-256')) "
                     "v(n, l) ORDER BY n) TO '%1/data/pg_hba.conf'; SELECT pg_reload_conf()")
          .arg(server->folder()));
  const QString clerk = uriOf(QStringLiteral("clerk"), QStringLiteral("office"));
  bool asks = false;
  // pg_reload_conf() only signals the server, so the new rules hold a moment later. The probe
  // gives no password, and PGPASSFILE names no file, so it fails with this message once clerk is
  // asked for one. At most 200 tries of 50 ms, 10 seconds.
  for (int waited = 0; !asks && waited < 10000; waited += 50) {
    pg::Connection probe;
    asks = !probe.open(clerk.toUtf8()) && probe.errorMessage().contains(QStringLiteral("no password supplied"));
    if (!asks) QThread::msleep(50);
  }
  ASSERT_TRUE(asks) << "the server did not take the new pg_hba.conf";

  Outcome r = migrate(data(QString()), "--to", clerk);
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  // Read through the tests' own login, which needs no password, so this does not depend on
  // clerk's.
  EXPECT_EQ(serverRecords(), before);

  // Another office's owner password is not the login's; a password in the
  // URI would be, but the command line is no place for it.
  qputenv("QOR_OWNER_PASSWORD", "other-pw-2");
  const QString fresh = rootOf(QStringLiteral("fresh"));
  r = migrate(fresh, "--from", clerk);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.contains("cannot connect to clerk@")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("password authentication failed")) << r.err.toStdString();
  r = migrate(fresh, "--from", uriOf(QStringLiteral("clerk"), QStringLiteral("office"), QStringLiteral("owner-pw-1")));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.contains("a password in --from would show in the process list")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("~/.pgpass")) << r.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(fresh + QStringLiteral("/db")));
  // Both passwords of this test contain pw-, so one search covers them.
  EXPECT_FALSE(r.out.contains("pw-") || r.err.contains("pw-")) << r.out.toStdString() << r.err.toStdString();
  qputenv("QOR_OWNER_PASSWORD", "owner-pw-1");
  // The same root that was refused twice now works, so the refusals left nothing in its way.
  r = migrate(fresh, "--from", clerk);
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(fileRecords(fresh), before) << "BAZA01 anew under this office's owner password";
  // Wrong for clerk again, so that the move below can succeed only through the password file.
  qputenv("QOR_OWNER_PASSWORD", "other-pw-2");

  // libpq's own password file, which it reads by itself.
  const QString pgpass = root.file(QStringLiteral("pgpass"));
  // Host, port, database, user and password; the asterisks match any host and port, so the socket
  // directory need not be spelled out.
  ASSERT_TRUE(writeFile(pgpass, "*:*:office:clerk:owner-pw-1\n"));
  // libpq ignores a password file that the group or others can access.
  QFile::setPermissions(pgpass, QFile::ReadOwner | QFile::WriteOwner);
  qputenv("PGPASSFILE", QFile::encodeName(pgpass));
  const QString second = rootOf(QStringLiteral("second"));
  r = migrate(second, "--from", clerk);
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(fileRecords(second), before);
}

TEST_F(MigrateCommandTest, NotWhileAWorkstationLoadsIntoTheServer) {
  QOR_REQUIRE_PG_SERVER(server);
  populate(5);
  const QString uri = database(server, QStringLiteral("office"));
  // Taken from a root that neither move uses, so the two can meet only through the server.
  LoadLock load(rootOf(QStringLiteral("workstation")), uri.toUtf8(), {});
  ASSERT_TRUE(load.tryLock()) << load.failure().toStdString();
  for (const char* direction : {"--to", "--from"}) {
    SCOPED_TRACE(direction);
    const Outcome r = migrate(direction == QLatin1String("--to") ? data(QString()) : rootOf(QStringLiteral("fresh")),
                              direction, uri);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("ЗАГРУЗКА УЖЕ ВЫПОЛНЯЕТСЯ")) << r.err.toStdString();
  }
  // Both directions gave up before creating a table.
  EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")), QStringLiteral("0"));
}

TEST_F(MigrateCommandTest, NotWhileALoadRunsAndOnlyOneDirection) {
  populate(5);
  {
    // The server in the URI does not exist, so the answer about the running load shows that the
    // lock is asked for before any connection. The block ends the lock before the usage cases.
    LoadLock load(data(QString()));
    ASSERT_TRUE(load.tryLock());
    const Outcome r = migrate(data(QString()), "--to", QStringLiteral("postgresql:///office?host=/nonexistent-qor"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("ЗАГРУЗКА УЖЕ ВЫПОЛНЯЕТСЯ")) << r.err.toStdString();
  }
  // No direction, both at once, and one without its URI. These are usage errors with status 2,
  // unlike a refused move, which ends with 1.
  for (const QStringList& args : {QStringList{}, QStringList{"--to", "a", "--from", "b"}, QStringList{"--from"}}) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    const Outcome r = qor(QStringList{QStringLiteral("migrate")} + args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("usage: qor [--root DIR] [--database URI] migrate --to URI | --from URI")) << r.err.toStdString();
  }
}

// On a server the check reads the server's tables and says which server,
// of which version, and the schema row of each table.
TEST_F(MigrateCommandTest, CheckOnTheServerReportsItsTablesSchemaAndVersion) {
  QOR_REQUIRE_PG_SERVER(server);
  const QString uri = movedOffice(server, 10);
  const QString fresh = rootOf(QStringLiteral("workstation"));
  Outcome r = qor(fresh, {QStringLiteral("--database"), uri, QStringLiteral("check")});
  EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
  const QMap<QString, QString> lines = checkLines(r);
  EXPECT_EQ(lines.value(QStringLiteral("BAZA01")), QStringLiteral("ok"));
  EXPECT_EQ(lines.value(QStringLiteral("NASTR")), QStringLiteral("ok"));
  // Ten records, as many as movedOffice() was asked for, counted from the server's table.
  EXPECT_TRUE(lines.value(QStringLiteral("about BAZA01")).startsWith(QStringLiteral("10 records; schema version 2 (qor_schema)")))
      << r.out.toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral(", PostgreSQL [0-9.]+.* at qor@.*/office$"))
                  .match(lines.value(QStringLiteral("versions"))).hasMatch())
      << r.out.toStdString();
  // A check against a server leaves nothing in the local root, neither a db directory nor a lock
  // file.
  EXPECT_TRUE(entries(fresh).isEmpty());

  // A database without the tables is no office's.
  const QString empty = database(server, QStringLiteral("nothing"));
  r = qor(fresh, {QStringLiteral("--database"), empty, QStringLiteral("check")});
  EXPECT_EQ(r.status, 3) << r.out.toStdString();
  // The check of the good office had no root line; the next one uses it to say that the tables are
  // missing.
  EXPECT_EQ(lines.value(QStringLiteral("root")), QString());
  EXPECT_EQ(checkLines(r).value(QStringLiteral("root")), QStringLiteral("the database holds no tables of qor (no NASTR, no BAZA01)"));
}

}  // namespace
}  // namespace qor::test
