// The program against an office's server that misbehaves or is set up
// wrong, as an operator meets it: a setting that is not one, a password on
// the command line, a server that hangs, a refused login, a notice of the
// server, who holds the load lock, and the office's folders. The password
// appears in no line the program writes.

#include "platform/storage/LoadLock.h"
#include "platform/storage/Pg.h"

#include "process/Context.h"
#include "process/Process.h"
#include "browse/NastrBrowse.h"
#include "browse/NastrUpdate.h"
#include "data/Dictionary.h"

#include "PgServer.h"
#include "RecordingPresenter.h"
#include "RunProgram.h"
#include "TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor::test {
namespace {

constexpr char kSecret[] = "S3cretPW";

ProgramRun run(const QStringList& args, const QProcessEnvironment& env) { return runProgram("qor", args, env, 120000); }

// Every line the program wrote, on either stream, without the secret.
void expectNoSecret(const ProgramRun& r, const char* secret = kSecret) {
  for (const QString& l : (r.out + u'\n' + r.err).split(u'\n'))
    EXPECT_FALSE(l.contains(QLatin1String(secret))) << l.toStdString();
}

QString userName() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

QString qorBinary() { return QString::fromLocal8Bit(qgetenv("QOR_BIN_DIR")) + QStringLiteral("/qor"); }

class ServerConnection : public ::testing::Test {
protected:
  void SetUp() override {
    QOR_USE_PG_SERVER(server);
    ASSERT_TRUE(t.isValid());
  }
  void TearDown() override { resumeServer(); }

  // A new database on the throwaway server, as a URI; `extra` goes into its query.
  QByteArray database(const QString& name, const QByteArray& extra = {}) {
    EXPECT_TRUE(server->psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(name)));
    return uriOf(name, "qor", extra);
  }
  QByteArray uriOf(const QString& name, const QByteArray& user, const QByteArray& extra = {}) const {
    return "postgresql:///" + name.toUtf8() + "?host=" + QFile::encodeName(server->socketDir()) +
           "&port=" + QByteArray::number(PgServer::kPort) + "&user=" + user + extra;
  }
  QString sql(const QString& db, const QString& statement) {
    QString out;
    EXPECT_TRUE(server->psql(db, statement, &out)) << statement.toStdString();
    return out;
  }

  QProcessEnvironment workstation(const QString& name, const QByteArray& uri = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QOR_DATABASE"));
    env.remove(QStringLiteral("PGAPPNAME"));
    env.insert(QStringLiteral("QOR_CONFIG_DIR"), t.file(name + QStringLiteral("/config")));
    env.insert(QStringLiteral("QOR_OWNER_PASSWORD"), QStringLiteral("ownerpw"));
    env.insert(QStringLiteral("PGPASSFILE"), t.file(QStringLiteral("no-pgpass")));
    if (!uri.isEmpty()) env.insert(QStringLiteral("QOR_DATABASE"), QString::fromUtf8(uri));
    EXPECT_TRUE(t.mkdir(name + QStringLiteral("/in")));
    EXPECT_TRUE(t.mkdir(name + QStringLiteral("/prot")));
    return env;
  }
  QStringList rootOf(const QString& name) const { return {QStringLiteral("--root"), t.file(name)}; }
  ProgramRun settings(const QString& name, const QProcessEnvironment& env) {
    return run(rootOf(name) + QStringList{"settings", "--input", t.file(name + "/in"), "--protocol", t.file(name + "/prot")},
               env);
  }
  void writeConfigFile(const QString& name, const QByteArray& bytes) {
    const QString dir = t.file(name + QStringLiteral("/config"));
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile f(dir + QStringLiteral("/database"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(f.fileName()).constData(), 0600), 0);
  }

  // The server stopped as a hung machine is: it takes connections into its
  // queue and answers nothing.
  void stopServer() {
    QFile pidFile(server->folder() + QStringLiteral("/data/postmaster.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    postmaster = pidFile.readLine().trimmed().toInt();
    ASSERT_GT(postmaster, 0);
    ASSERT_EQ(::kill(postmaster, SIGSTOP), 0);
  }
  void resumeServer() {
    if (postmaster > 0) ::kill(postmaster, SIGCONT);
    postmaster = 0;
  }

  int failedLogins(const QString& role) const {
    QFile log(server->folder() + QStringLiteral("/log"));
    if (!log.open(QIODevice::ReadOnly)) return -1;
    return int(log.readAll().count(QStringLiteral("password authentication failed for user \"%1\"").arg(role).toUtf8()));
  }

  PgServer* server = nullptr;
  TestRoot t;
  pid_t postmaster = 0;
};

// A setting that is not one stops every command with where it came from and
// the place of the fault; no line shows the password or anything else of
// the setting, whichever of the three places it came from.
TEST_F(ServerConnection, ASettingThatIsNotOneIsNamedByThePlaceOfItsFaultNeverByWhatItHolds) {
  struct Case {
    const char* label;
    QByteArray setting;
    int at;
  } cases[] = {
      {"an IPv6 address without its bracket", "postgresql://qor:S3cretPW@[::1:56432/qor", 27},
      {"a bad percent-encoding", "postgresql://qor:Pa%ssS3cretPW@db/qor", 20},
      {"a bare token", "S3cretPW", 1},
      {"binary bytes", QByteArray("postgresql://qor:S3cretPW@db/\x01\xfe\x00x", 33), 30},
      {"a second word", "postgresql://qor@db/qor password=S3cretPW", 24},
      {"an option libpq does not know", "postgresql://qor@db/qor?passwort=S3cretPW", 25},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* from : {"file", "QOR_DATABASE", "--database"}) {
      SCOPED_TRACE(from);
      const QString ws = QStringLiteral("c%1").arg(n++);
      QProcessEnvironment env = workstation(ws);
      QStringList args = rootOf(ws);
      QString source;
      if (from == QLatin1String("file")) {
        writeConfigFile(ws, c.setting + '\n');
        source = t.file(ws + QStringLiteral("/config/database"));
      } else if (from == QLatin1String("QOR_DATABASE")) {
        if (c.setting.contains('\0')) continue;  // an environment variable cannot hold it
        env.insert(QStringLiteral("QOR_DATABASE"), QString::fromUtf8(c.setting));
        source = QStringLiteral("QOR_DATABASE");
      } else {
        if (c.setting.contains('\0')) continue;
        args << QStringLiteral("--database") << QString::fromUtf8(c.setting);
        source = QStringLiteral("--database");
      }
      for (const QStringList& command : {QStringList{"dump", "NASTR"}, QStringList{"load"}, QStringList{"status"}}) {
        const ProgramRun r = run(args + command, env);
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("the database setting in %1 is not a valid connection URI (at character %2)")
                                       .arg(source)
                                       .arg(c.at)))
            << r.err.toStdString();
        expectNoSecret(r);
        EXPECT_FALSE(r.err.contains(QStringLiteral("postgresql://"))) << r.err.toStdString();
      }
      EXPECT_FALSE(QFile::exists(t.file(ws + QStringLiteral("/db"))));
    }
  }
}

// A URI with a password on the command line is refused, pointing to the
// places a password belongs; every URI argument is wiped from what the
// process list shows while the program runs (here while it waits for a
// server that does not answer).
TEST_F(ServerConnection, NoPasswordOnTheCommandLineAndNoUriInTheProcessList) {
  const QByteArray uri = database(QStringLiteral("listed"));
  QProcessEnvironment env = workstation(QStringLiteral("w"));
  const QByteArray withPassword = "postgresql://qor:" + QByteArray(kSecret) + "@/listed?host=" +
                                  QFile::encodeName(server->socketDir());
  for (const QStringList& args :
       {QStringList{"--database", QString::fromUtf8(withPassword), "dump", "NASTR"},
        QStringList{"--database=" + QString::fromUtf8(uri) + "&password=" + kSecret, "dump", "NASTR"},
        QStringList{"migrate", "--to", QString::fromUtf8(withPassword)},
        QStringList{"migrate", "--from=" + QString::fromUtf8(withPassword)}}) {
    SCOPED_TRACE(args.first().toStdString());
    const ProgramRun r = run(rootOf(QStringLiteral("w")) + args, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("would show in the process list"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("~/.pgpass"))) << r.err.toStdString();
    expectNoSecret(r);
  }
  EXPECT_FALSE(QFile::exists(t.file(QStringLiteral("w/db"))));

  const QString other = QString::fromUtf8(uri) + QStringLiteral("&application_name=first");
  for (const QStringList& args : {QStringList{"--database", other, "--database", QString::fromUtf8(uri), "dump", "NASTR"},
                                  QStringList{"--database=" + other, "dump", "NASTR"},
                                  QStringList{"migrate", "--to", QString::fromUtf8(uri)},
                                  QStringList{"migrate", "--from=" + QString::fromUtf8(uri)}}) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    stopServer();
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(qorBinary(), rootOf(QStringLiteral("w2")) + args);
    ASSERT_TRUE(child.waitForStarted());
    // Once it has a socket it is connecting: its arguments are read and wiped.
    const QString proc = QStringLiteral("/proc/%1").arg(child.processId());
    bool connecting = false;
    for (int waited = 0; !connecting && waited < 20000; waited += 20) {
      for (const QString& fd : QDir(proc + QStringLiteral("/fd")).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(proc + QStringLiteral("/fd/") + fd);
        connecting = connecting || (::readlink(link.constData(), target, sizeof target - 1) > 0 &&
                                    QByteArray(target).startsWith("socket:"));
      }
      if (!connecting) QThread::msleep(20);
    }
    EXPECT_TRUE(connecting);
    QFile cmdline(proc + QStringLiteral("/cmdline"));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    const QByteArray shown = cmdline.readAll();
    EXPECT_FALSE(shown.contains("postgresql:")) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QFile::encodeName(server->socketDir()))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(args.contains(QStringLiteral("migrate")) ? "migrate" : "dump")) << shown.toStdString();
    resumeServer();
    ASSERT_TRUE(child.waitForFinished(60000));
  }
}

// A server that takes connections but answers nothing (SIGSTOP, as a hung
// machine) ends every attempt after the connection timeout: the default
// one, or the URI's own; the message names the server.
TEST_F(ServerConnection, AServerThatAnswersNothingEndsTheConnectionAttemptInItsTime) {
  const QByteArray uri = database(QStringLiteral("hung"));
  QProcessEnvironment env = workstation(QStringLiteral("w"), uri);
  env.remove(QStringLiteral("PGCONNECT_TIMEOUT"));
  ASSERT_EQ(settings(QStringLiteral("w"), env).status, 0);
  stopServer();
  struct Case {
    const char* label;
    QByteArray uri;
    int seconds;  // the bound the attempt must keep
  } cases[] = {
      {"the URI's own timeout", uri + "&connect_timeout=2", 2},
      {"the default timeout", uri, pg::kConnectTimeoutSeconds},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    env.insert(QStringLiteral("QOR_DATABASE"), QString::fromUtf8(c.uri));
    QElapsedTimer timer;
    timer.start();
    const ProgramRun r = run(rootOf(QStringLiteral("w")) + QStringList{"dump", "NASTR"}, env);
    const qint64 ms = timer.elapsed();
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("qor@")) && r.err.contains(QStringLiteral("/hung"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("timeout"))) << r.err.toStdString();
    // It waited for the bound, and gave up at it, not at some later one.
    // (libpq counts its timeout in whole seconds of the clock.)
    EXPECT_GE(ms, (c.seconds - 1) * 1000);
    EXPECT_LT(ms, c.seconds * 1000 * 2 + 20000);
  }
  resumeServer();
}

// A wrong password in libpq's password file: every command reports the
// refused login once, as a refused login, never as a matter of write
// access, and the server sees one failed login per command.
TEST_F(ServerConnection, AWrongPasswordIsOneRefusedLoginNotAReadOnlyRetry) {
  database(QStringLiteral("guarded"));
  const QString role = QStringLiteral("clerk_%1").arg(QCoreApplication::applicationPid());
  ASSERT_TRUE(server->addPasswordRole(role, "Right-" + QByteArray(kSecret)));
  const QByteArray uri = uriOf(QStringLiteral("guarded"), role.toUtf8());
  const QString passfile = t.file(QStringLiteral("pgpass"));
  QFile pass(passfile);
  ASSERT_TRUE(pass.open(QIODevice::WriteOnly));
  pass.write("*:*:guarded:" + role.toUtf8() + ":Wrong-" + kSecret + "\n");
  pass.close();
  ASSERT_EQ(::chmod(QFile::encodeName(passfile).constData(), 0600), 0);
  QProcessEnvironment env = workstation(QStringLiteral("w"), uri);
  env.insert(QStringLiteral("PGPASSFILE"), passfile);
  int commands = 0;
  for (const QStringList& command :
       {QStringList{"settings"}, QStringList{"dump", "BAZA01"}, QStringList{"load"}, QStringList{"status"}}) {
    SCOPED_TRACE(command.join(u' ').toStdString());
    const int before = failedLogins(role);
    const ProgramRun r = run(rootOf(QStringLiteral("w")) + command, env);
    ++commands;
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.contains(QStringLiteral("write access"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("read-only"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("password authentication failed"))) << r.err.toStdString();
    EXPECT_EQ(r.err.count(QStringLiteral("password authentication failed")), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(role + u'@')) << r.err.toStdString();
    expectNoSecret(r);
    EXPECT_EQ(failedLogins(role) - before, 1) << "one attempt at the server";
  }
  EXPECT_EQ(commands, 4);
}

// What the server says besides its answers (a WARNING, as before an
// immediate shutdown) never reaches the terminal; the server knows each
// connection by the program's command, user and machine. The server speaks
// up through an event trigger as the first command creates the tables (a
// trigger on a table of ours would be refused by the open).
TEST_F(ServerConnection, ServerNoticesStayOffTheTerminalAndEachConnectionIsNamed) {
  const QString tell = QStringLiteral(
      "CREATE TABLE public.seen(app text); "
      "CREATE FUNCTION public.tell() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
      "INSERT INTO public.seen VALUES (current_setting('application_name')); "
      "RAISE WARNING 'terminating connection due to immediate shutdown command'; "
      "RAISE NOTICE 'a notice of the server'; END $$; "
      "CREATE EVENT TRIGGER tell ON ddl_command_end EXECUTE FUNCTION public.tell()");
  const QString seen = QStringLiteral("SELECT string_agg(DISTINCT app, ',') FROM public.seen");
  const QByteArray uri = database(QStringLiteral("noticed"));
  QProcessEnvironment env = workstation(QStringLiteral("w"), uri);
  sql(QStringLiteral("noticed"), tell);
  const ProgramRun r = run(rootOf(QStringLiteral("w")) + QStringList{"settings", "--messages", "yes"}, env);
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral("WARNING")) || r.err.contains(QStringLiteral("immediate shutdown")))
      << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral("notice of the server"))) << r.err.toStdString();
  EXPECT_FALSE(r.out.contains(QStringLiteral("WARNING"))) << r.out.toStdString();
  const QString expected =
      QStringLiteral("qor settings %1@%2").arg(userName(), QSysInfo::machineHostName()).left(63);
  EXPECT_EQ(sql(QStringLiteral("noticed"), seen), expected);

  // The URI's own name wins.
  const QByteArray named = database(QStringLiteral("named"));
  sql(QStringLiteral("named"), tell);
  env.insert(QStringLiteral("QOR_DATABASE"), QString::fromUtf8(named + "&application_name=front%20desk"));
  ASSERT_EQ(run(rootOf(QStringLiteral("w")) + QStringList{"settings", "--messages", "no"}, env).status, 0);
  EXPECT_EQ(sql(QStringLiteral("named"), seen), QStringLiteral("front desk"));
}

// qor status names who holds the load lock and since when; a load refused
// by it names the same workstation, and says a migration runs when one
// holds the lock.
TEST_F(ServerConnection, StatusAndARefusedLoadNameTheHolderOfTheLoadLock) {
  const QByteArray uri = database(QStringLiteral("office"));
  QProcessEnvironment env = workstation(QStringLiteral("w"), uri);
  ASSERT_EQ(settings(QStringLiteral("w"), env).status, 0);
  ProgramRun r = run(rootOf(QStringLiteral("w")) + QStringList{"status"}, env);
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("server: qor@%1:%2/office").arg(server->socketDir()).arg(PgServer::kPort)))
      << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("load lock: free\n"))) << r.out.toStdString();

  ASSERT_EQ(runProgram("qor-gen", {"--out", t.file("w/in"), "--files", "1", "--records", "5"}, env).status, 0);
  const QString workstation = QStringLiteral("%1 (%2)").arg(QSysInfo::machineHostName(), userName());
  struct Case {
    const char* command;  // what the holder of the lock runs
    const char* status;   // its line in qor status
    const char* refusal;  // the start of the box of a load refused meanwhile
  } cases[] = {
      {"load", "load: running on ", "ЗАГРУЗКА УЖЕ ВЫПОЛНЯЕТСЯ. ДОЖДИТЕСЬ ЕЕ ОКОНЧАНИЯ (РАБОЧЕЕ МЕСТО "},
      {"migrate", "migration: running on ", "ВЫПОЛНЯЕТСЯ ПЕРЕНОС ТАБЛИЦ (qor migrate). ДОЖДИТЕСЬ ЕГО ОКОНЧАНИЯ (РАБОЧЕЕ МЕСТО "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    pg::setApplicationCommand(c.command);
    pg::Connection holder;
    ASSERT_TRUE(holder.open(uri)) << holder.errorMessage().toStdString();
    pg::setApplicationCommand({});
    ASSERT_TRUE(holder.exec("SELECT pg_advisory_lock($1, $2)", pg::Params().int4(pg::kLockClass).int4(LoadLock::kServerLockId)).ok());
    r = run(rootOf(QStringLiteral("w")) + QStringList{"status"}, env);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QRegularExpression since(QRegularExpression::escape(QLatin1String(c.status) + workstation) +
                                   QStringLiteral(" since \\d\\d:\\d\\d \\(server process \\d+\\)\\n"));
    EXPECT_TRUE(since.match(r.out).hasMatch()) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("connected: %1 on %2 since ").arg(QLatin1String(c.command), workstation)))
        << r.out.toStdString();

    r = run(rootOf(QStringLiteral("w")) + QStringList{"load"}, env);
    EXPECT_EQ(r.status, 1);
    const qsizetype at = r.err.indexOf(QString::fromUtf8(c.refusal) + workstation + QStringLiteral(", С "));
    EXPECT_GE(at, 0) << r.err.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d\\)\\n")).match(r.err.mid(at)
        .section(QStringLiteral(", С "), 1)).hasMatch()) << r.err.toStdString();
    EXPECT_EQ(QDir(t.file(QStringLiteral("w/in"))).entryList(QDir::Files).size(), 1) << "the file stays";
  }
}

// With the files of one workstation the root's own lock tells the same: a
// load refused while a migration holds it says that a migration runs.
TEST_F(ServerConnection, ALoadRefusedByTheRootsLockSaysWhatHoldsIt) {
  QProcessEnvironment env = workstation(QStringLiteral("w"));
  ASSERT_EQ(settings(QStringLiteral("w"), env).status, 0);
  ASSERT_EQ(runProgram("qor-gen", {"--out", t.file("w/in"), "--files", "1", "--records", "5"}, env).status, 0);
  const QString workstation = QStringLiteral("%1 (%2)").arg(QSysInfo::machineHostName(), userName());
  struct Case {
    const char* command;
    const char* refusal;
  } cases[] = {
      {"load", "ЗАГРУЗКА УЖЕ ВЫПОЛНЯЕТСЯ. ДОЖДИТЕСЬ ЕЕ ОКОНЧАНИЯ (РАБОЧЕЕ МЕСТО "},
      {"migrate", "ВЫПОЛНЯЕТСЯ ПЕРЕНОС ТАБЛИЦ (qor migrate). ДОЖДИТЕСЬ ЕГО ОКОНЧАНИЯ (РАБОЧЕЕ МЕСТО "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    pg::setApplicationCommand(c.command);
    LoadLock held(t.file(QStringLiteral("w")));
    ASSERT_TRUE(held.tryLock());
    pg::setApplicationCommand({});
    const ProgramRun r = run(rootOf(QStringLiteral("w")) + QStringList{"load"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.refusal) + workstation + QStringLiteral(", С "))) << r.err.toStdString();
    EXPECT_EQ(QDir(t.file(QStringLiteral("w/in"))).entryList(QDir::Files).size(), 1) << "the file stays";
  }
  // Without a server there is nothing to ask.
  const ProgramRun status = run(rootOf(QStringLiteral("w")) + QStringList{"status"}, env);
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.out, QStringLiteral("tables: the files in %1/db (no server)\n").arg(t.file(QStringLiteral("w"))));
  // Once the lock is gone, so is its holder's name.
  QFile lock(t.file(QStringLiteral("w/load.lock")));
  ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
  EXPECT_EQ(lock.size(), 0);
}

// On a server the settings record is every workstation's: a relative folder
// would be another one on each, so the command and the form refuse it; with
// the files of one workstation the command still makes it absolute.
TEST_F(ServerConnection, ARelativeFolderIsRefusedForTheOfficesSettings) {
  const QByteArray uri = database(QStringLiteral("folders"));
  QProcessEnvironment onServer = workstation(QStringLiteral("w"), uri), alone = workstation(QStringLiteral("a"));
  for (const char* option : {"--input", "--protocol"}) {
    SCOPED_TRACE(option);
    ProgramRun r = run(rootOf(QStringLiteral("w")) + QStringList{"settings", QLatin1String(option), "in"}, onServer);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("in is a relative path"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("absolute path"))) << r.err.toStdString();
    r = run(rootOf(QStringLiteral("a")) + QStringList{"settings", QLatin1String(option), "in"}, alone);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
  }
  EXPECT_EQ(sql(QStringLiteral("folders"), QStringLiteral("SELECT to_regclass('nastr') IS NULL")), QStringLiteral("t"))
      << "nothing was made";

  // The form: an insert and a change with a relative folder are refused with
  // the add's or the change's box and store nothing; an absolute one is stored.
  Process process(t.file(QStringLiteral("form")), uri);
  auto boxes = std::make_shared<RecordingPresenter>();
  process.errors().setPresenter(boxes);
  Context context(process);
  NastrBrowse browse(context);
  ASSERT_TRUE(browse.open());
  struct Case {
    quint8 request;
    const char* in;
    const char* prot;
    const char* title;  // null: stored
  } cases[] = {
      {InsertRecord, "in/", "/srv/qor/prot/", "Record Not Added"},
      {InsertRecord, "/srv/qor/in/", "C:\\PROT\\", "Record Not Added"},
      {InsertRecord, "/srv/qor/in/", "/srv/qor/prot/", nullptr},
      {ChangeRecord, "/srv/qor/in/", "prot", "Record Not Changed"},
      {ChangeRecord, "/srv/qor/in2/", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " " + c.prot);
    browse.refresh();
    ASSERT_TRUE(browse.prime(c.request, 0));
    context.globalRequest = c.request;
    NastrUpdate form(context, browse.history());
    ASSERT_TRUE(form.open());
    form.record().setText(NAS::PUT_IN, c.in);
    form.record().setText(NAS::PUT_PROT, c.prot);
    const qsizetype before = boxes->count();
    EXPECT_EQ(form.accept(), c.title == nullptr);
    if (c.title) {
      ASSERT_EQ(boxes->count(), before + 1);
      EXPECT_EQ(boxes->at(before).title, QLatin1String(c.title));
      EXPECT_TRUE(boxes->at(before).text.contains(QStringLiteral("relative path"))) << boxes->at(before).text.toStdString();
      form.cancel();
    } else {
      EXPECT_EQ(boxes->count(), before);
    }
  }
  EXPECT_EQ(sql(QStringLiteral("folders"), QStringLiteral("SELECT count(*) FROM nastr")), QStringLiteral("1"));
}

}  // namespace
}  // namespace qor::test
