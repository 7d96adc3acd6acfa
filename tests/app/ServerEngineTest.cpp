// The program as workstations of an office run it against one PostgreSQL
// database: which setting names the server, a second workstation seeing the
// first one's load, the load lock on the server, and messages that name the
// server without its password.

#include "platform/storage/LoadLock.h"
#include "platform/storage/Pg.h"

#include "PgServer.h"
#include "RunProgram.h"
#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qor::test {
namespace {

using Result = ProgramRun;

Result run(const char* program, const QStringList& args, const QProcessEnvironment& env) {
  return runProgram(program, args, env, 120000);
}

class ServerEngine : public ::testing::Test {
protected:
  void SetUp() override {
    QOR_USE_PG_SERVER(server);
    ASSERT_TRUE(t.isValid());
  }

  // A new database on the throwaway server, as a URI for QOR_DATABASE.
  QByteArray database(const QString& name) {
    EXPECT_TRUE(server->psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(name)));
    return "postgresql:///" + name.toUtf8() + "?host=" + QFile::encodeName(server->socketDir()) +
           "&port=" + QByteArray::number(PgServer::kPort) + "&user=qor";
  }
  QString count(const QString& db, const QString& table) {
    QString out;
    server->psql(db, QStringLiteral("SELECT count(*) FROM %1").arg(table), &out);
    return out;
  }

  // A workstation: a root and a configuration folder of its own.
  QProcessEnvironment workstation(const QString& name, const QByteArray& uri = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QOR_DATABASE"));
    env.insert(QStringLiteral("QOR_CONFIG_DIR"), t.file(name + QStringLiteral("/config")));
    env.insert(QStringLiteral("QOR_OWNER_PASSWORD"), QStringLiteral("ownerpw"));
    if (!uri.isEmpty()) env.insert(QStringLiteral("QOR_DATABASE"), QString::fromUtf8(uri));
    EXPECT_TRUE(t.mkdir(name + QStringLiteral("/in")));
    EXPECT_TRUE(t.mkdir(name + QStringLiteral("/prot")));
    return env;
  }
  QStringList rootOf(const QString& name) const { return {QStringLiteral("--root"), t.file(name)}; }
  Result settings(const QString& name, const QProcessEnvironment& env, const QStringList& before = {}) {
    return run("qor",
               rootOf(name) + before +
                   QStringList{"settings", "--input", t.file(name + "/in"), "--protocol", t.file(name + "/prot")},
               env);
  }
  void writeDatabaseFile(const QString& name, const QByteArray& uri, int mode) {
    const QString dir = t.file(name + QStringLiteral("/config"));
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile f(dir + QStringLiteral("/database"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(uri + '\n');
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(f.fileName()).constData(), mode_t(mode)), 0);
  }

  PgServer* server = nullptr;
  TestRoot t;
};

// --database wins over QOR_DATABASE, which wins over the file "database" in
// the configuration folder; with none of them the embedded files are used.
TEST_F(ServerEngine, OptionThenVariableThenFileThenTheEmbeddedFiles) {
  const QByteArray option = database(QStringLiteral("by_option")), variable = database(QStringLiteral("by_variable")),
                   file = database(QStringLiteral("by_file"));
  struct Case {
    const char* label;
    bool withOption, withVariable, withFile;
    const char* expected;  // the database that gets NASTR; null: db/NASTR.DB
  } cases[] = {
      {"all three", true, true, true, "by_option"},
      {"variable and file", false, true, true, "by_variable"},
      {"file alone", false, false, true, "by_file"},
      {"none", false, false, false, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Short names: the settings record holds folder names of 100 bytes.
    const QString ws = QStringLiteral("c%1").arg(n++);
    QProcessEnvironment env = workstation(ws, c.withVariable ? variable : QByteArray());
    if (c.withFile) writeDatabaseFile(ws, file, 0600);
    QStringList before;
    if (c.withOption) before << QStringLiteral("--database") << QString::fromUtf8(option);
    const QStringList counts = {count("by_option", "nastr"), count("by_variable", "nastr"), count("by_file", "nastr")};
    const Result r = settings(ws, env, before);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(QFile::exists(t.file(ws + QStringLiteral("/db/NASTR.DB"))), c.expected == nullptr);
    const char* names[] = {"by_option", "by_variable", "by_file"};
    for (int i = 0; i < 3; ++i) {
      const bool gotIt = c.expected && QLatin1String(c.expected) == QLatin1String(names[i]);
      // NASTR holds one record whichever workstation wrote it.
      EXPECT_EQ(count(QLatin1String(names[i]), "nastr"), gotIt ? QStringLiteral("1") : counts[i]) << names[i];
    }
  }
}

// A database file others could read may hold a password: the program
// refuses to start rather than fall back to the embedded files, and says
// why without showing what the file holds.
TEST_F(ServerEngine, ADatabaseFileOthersCanReadStopsTheProgram) {
  QProcessEnvironment env = workstation(QStringLiteral("w"));
  writeDatabaseFile(QStringLiteral("w"), "postgresql://qor:sekrit@127.0.0.1:1/qor", 0644);
  const Result r = settings(QStringLiteral("w"), env);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("the database setting cannot be read"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("mode 0644"))) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral("sekrit")) || r.out.contains(QStringLiteral("sekrit")));
  EXPECT_FALSE(QFile::exists(t.file(QStringLiteral("w/db"))));
}

// A second workstation with a root of its own sees what the first loaded;
// while a load holds the server's lock another workstation's load is
// refused with the text of a load already running and keeps its files.
TEST_F(ServerEngine, ASecondWorkstationSeesTheLoadAndWaitsForTheServersLoadLock) {
  const QByteArray uri = database(QStringLiteral("office"));
  QProcessEnvironment first = workstation(QStringLiteral("w1"), uri), second = workstation(QStringLiteral("w2"), uri);
  ASSERT_EQ(settings(QStringLiteral("w1"), first).status, 0);
  ASSERT_EQ(run("qor-gen", {"--out", t.file("w1/in"), "--files", "2", "--records", "150", "--seed", "3"}, first).status, 0);
  const Result loaded = run("qor", rootOf(QStringLiteral("w1")) + QStringList{"load"}, first);
  ASSERT_EQ(loaded.status, 0) << loaded.err.toStdString();
  EXPECT_EQ(count(QStringLiteral("office"), QStringLiteral("baza01")), QStringLiteral("300"));
  const Result seen = run("qor", rootOf(QStringLiteral("w2")) + QStringList{"dump", "BAZA01"}, second);
  ASSERT_EQ(seen.status, 0) << seen.err.toStdString();
  EXPECT_EQ(seen.out.count(u'\n'), 300);
  EXPECT_FALSE(QFile::exists(t.file(QStringLiteral("w2/db/BAZA01.DB"))));

  // The settings are the office's: the second workstation loads from the
  // folder the first one named.
  ASSERT_EQ(run("qor-gen", {"--out", t.file("w1/in"), "--files", "1", "--records", "10", "--seed", "4"}, first).status, 0);
  pg::Connection holder;
  ASSERT_TRUE(holder.open(uri)) << holder.errorMessage().toStdString();
  ASSERT_TRUE(holder.exec("SELECT pg_advisory_lock($1, $2)", pg::Params().int4(pg::kLockClass).int4(LoadLock::kServerLockId)).ok());
  const Result refused = run("qor", rootOf(QStringLiteral("w2")) + QStringList{"load"}, second);
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.contains(QStringLiteral("ЗАГРУЗКА УЖЕ ВЫПОЛНЯЕТСЯ. ДОЖДИТЕСЬ ЕЕ ОКОНЧАНИЯ"))) << refused.err.toStdString();
  EXPECT_EQ(QDir(t.file(QStringLiteral("w1/in"))).entryList(QDir::Files).size(), 1);
  holder.close();
  const Result after = run("qor", rootOf(QStringLiteral("w2")) + QStringList{"load"}, second);
  EXPECT_EQ(after.status, 0) << after.err.toStdString();
  EXPECT_EQ(count(QStringLiteral("office"), QStringLiteral("baza01")), QStringLiteral("310"));
}

// The commands that read a table someone else makes, pointed at a database
// that lacks it, do as on the files: a database without any table of the
// program exits 3, one with the settings but no BAZA01 names the table on
// its server and exits 1, and neither gets a table (nor the root a file).
TEST_F(ServerEngine, CommandsOnADatabaseWithoutTheTableCreateNothing) {
  const QByteArray empty = database(QStringLiteral("no_tables")), settled = database(QStringLiteral("settings_only"));
  QProcessEnvironment settledEnv = workstation(QStringLiteral("s"), settled);
  settledEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  ASSERT_EQ(settings(QStringLiteral("s"), settledEnv).status, 0);
  const QString pdf = t.file(QStringLiteral("out.pdf"));
  struct Case {
    const char* database;
    QByteArray uri;
    bool holdsATable;
  } cases[] = {{"no_tables", empty, false}, {"settings_only", settled, true}};
  for (const Case& c : cases) {
    const QString ws = c.holdsATable ? QStringLiteral("s") : QStringLiteral("e");
    QProcessEnvironment env = c.holdsATable ? settledEnv : workstation(ws, c.uri);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    auto tables = [&] {
      QString out;
      EXPECT_TRUE(server->psql(QLatin1String(c.database),
                               QStringLiteral("SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables "
                                              "WHERE schemaname NOT IN ('pg_catalog', 'information_schema')"),
                               &out));
      return out;
    };
    const QString before = tables();
    for (const QStringList& args : {QStringList{"fill-fio"}, QStringList{"print", "list", "--pdf", pdf},
                                    QStringList{"print", "notice", "--ls", "1", "--pdf", pdf}}) {
      SCOPED_TRACE(std::string(c.database) + ": " + args.join(u' ').toStdString());
      const Result r = run("qor", rootOf(ws) + args, env);
      const QString said = c.holdsATable ? QStringLiteral("BAZA01 on %1 does not exist yet: no records, nothing was created")
                                               .arg(pg::describeConninfo(c.uri))
                                         : QStringLiteral("the database holds no tables of qor (no NASTR, no BAZA01); "
                                                          "nothing was created");
      EXPECT_EQ(r.status, c.holdsATable ? 1 : 3) << r.err.toStdString();
      EXPECT_EQ(r.err.toStdString(), QStringLiteral("qor %1: %2\n").arg(args.first(), said).toStdString());
      EXPECT_EQ(tables().toStdString(), before.toStdString());
      EXPECT_FALSE(QFile::exists(t.file(ws + QStringLiteral("/db/BAZA01.DB"))));
      EXPECT_FALSE(QFile::exists(t.file(ws + QStringLiteral("/db/BAZA02.DAT"))));
      EXPECT_FALSE(QFile::exists(pdf));
    }
  }
}

// A server that cannot be reached: each command says which server, in one
// line, and never shows the password of the URI; nothing is made locally.
TEST_F(ServerEngine, AServerThatCannotBeReachedIsNamedWithoutItsPassword) {
  const QByteArray uri = "postgresql://qor:sekrit@/nowhere?host=" + QFile::encodeName(t.file(QStringLiteral("nosocket")));
  QProcessEnvironment env = workstation(QStringLiteral("w"), uri);
  struct Case {
    QStringList args;
    int status;
  } cases[] = {
      {{"load"}, 1},
      {{"dump", "BAZA01"}, 1},
      {{"settings"}, 1},
      {{"check"}, 1},
      {{"print", "list", "--pdf", t.file(QStringLiteral("w/list.pdf"))}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const Result r = run("qor", rootOf(QStringLiteral("w")) + c.args, env);
    EXPECT_EQ(r.status, c.status) << r.out.toStdString() << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("sekrit")) || r.out.contains(QStringLiteral("sekrit")));
    // check reports on standard output, one line per table; the others fail on standard error.
    const QString said = c.args.first() == QLatin1String("check") ? r.out : r.err;
    EXPECT_TRUE(said.contains(QStringLiteral("qor@")) && said.contains(QStringLiteral("/nowhere")))
        << r.out.toStdString() << r.err.toStdString();
  }
  EXPECT_FALSE(QFile::exists(t.file(QStringLiteral("w/db"))));
}

// A login with a password the URI does not give: libpq's password file
// gives it, else the owner password setting when the server asks; a wrong
// one is refused with a message that names the server, never a password.
TEST_F(ServerEngine, TheLoginsPasswordComesFromThePasswordFileElseTheOwnerPassword) {
  database(QStringLiteral("guarded"));
  ASSERT_TRUE(server->psql(QStringLiteral("postgres"),
                           QStringLiteral("CREATE ROLE clerk LOGIN PASSWORD 'clerkpw'; "
                                          "GRANT ALL ON DATABASE guarded TO clerk; "
                                          "ALTER DATABASE guarded OWNER TO clerk")));
  // Only this role needs a password; the test's own superuser still gets in.
  const QString hba = server->folder() + QStringLiteral("/data/pg_hba.conf");
  QFile f(hba);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray rules = f.readAll();
  f.close();
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("local all clerk scram-sha-256\n" + rules);
  f.close();
  QString out;
  ASSERT_TRUE(server->psql(QStringLiteral("postgres"), QStringLiteral("SELECT pg_reload_conf()"), &out));

  const QByteArray uri = "postgresql:///guarded?host=" + QFile::encodeName(server->socketDir()) + "&port=" +
                         QByteArray::number(PgServer::kPort) + "&user=clerk";
  const QString passfile = t.file(QStringLiteral("pgpass"));
  QFile pass(passfile);
  ASSERT_TRUE(pass.open(QIODevice::WriteOnly));
  pass.write("*:*:guarded:clerk:clerkpw\n");
  pass.close();
  ASSERT_EQ(::chmod(QFile::encodeName(passfile).constData(), 0600), 0);
  struct Case {
    const char* label;
    const char* ownerPassword;  // null: none configured
    bool withPassFile;
    bool connects;
  } cases[] = {
      {"password file", nullptr, true, true},
      {"owner password", "clerkpw", false, true},
      {"wrong owner password", "notclerk", false, false},
      {"no password anywhere", nullptr, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QString ws = QStringLiteral("c%1").arg(n++);
    QProcessEnvironment env = workstation(ws, uri);
    env.remove(QStringLiteral("QOR_OWNER_PASSWORD"));
    if (c.ownerPassword) env.insert(QStringLiteral("QOR_OWNER_PASSWORD"), QLatin1String(c.ownerPassword));
    env.insert(QStringLiteral("PGPASSFILE"), c.withPassFile ? passfile : t.file(QStringLiteral("nopass")));
    const Result r = settings(ws, env);
    EXPECT_EQ(r.status, c.connects ? 0 : 1) << r.out.toStdString() << r.err.toStdString();
    for (const char* secret : {"clerkpw", "notclerk"})
      EXPECT_FALSE(r.out.contains(QLatin1String(secret)) || r.err.contains(QLatin1String(secret))) << secret;
    if (!c.connects) {
      EXPECT_TRUE(r.err.contains(QStringLiteral("clerk@")) && r.err.contains(QStringLiteral("/guarded")))
          << r.err.toStdString();
    }
  }
  EXPECT_EQ(count(QStringLiteral("guarded"), QStringLiteral("nastr")), QStringLiteral("1"));
}

}  // namespace
}  // namespace qor::test
