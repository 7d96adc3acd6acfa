#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace qor::test {

// A throwaway PostgreSQL server for one test program: a cluster made by
// initdb in a folder of its own below the temporary directory, listening on
// a Unix socket in that folder only (no TCP port, so tests on one machine
// never meet), stopped and removed when the program ends. The server refuses
// to run as root, so under root it runs as `nobody` through setpriv.
class PgServer {
public:
  // The one server of this test program, started at the first call; null
  // (with why()) when it cannot start.
  static PgServer* shared() {
    static std::unique_ptr<PgServer> server = [] {
      auto s = std::unique_ptr<PgServer>(new PgServer);
      s->start();
      return s;
    }();
    return server->running_ ? server.get() : nullptr;
  }
  static QString why() { return shared() ? QString() : lastWhy(); }
  // A server of the caller's own that writes through to disk as an office's
  // server does (the tests' server skips fsync): for benchmarks. Null, with
  // lastFailure(), when it cannot start.
  static std::unique_ptr<PgServer> startDurable() {
    auto s = std::unique_ptr<PgServer>(new PgServer);
    s->durable_ = true;
    s->start();
    if (!s->running_) s.reset();
    return s;
  }
  static QString lastFailure() { return lastWhy(); }
  // A server of the caller's own, for a test that stops it for good or makes
  // it the primary of a standby; stopped and removed with the object. Null,
  // with lastFailure(), when it cannot start.
  static std::unique_ptr<PgServer> startOwn() {
    auto s = std::unique_ptr<PgServer>(new PgServer);
    s->start();
    if (!s->running_) s.reset();
    return s;
  }

  // A hot standby of this server, streaming its WAL: a copy made by
  // pg_basebackup -R (which writes primary_conninfo, naming this server's
  // socket folder, and standby.signal) into a temporary folder of its own,
  // listening on a socket in that folder only. It names itself to this
  // server as kStandbyName. Stopped and removed with the object; null, with
  // lastFailure(), when it cannot start.
  std::unique_ptr<PgServer> startStandby() {
    auto s = std::unique_ptr<PgServer>(new PgServer);
    s->extraOptions_ = QStringLiteral(" -c cluster_name=") + QLatin1String(kStandbyName);
    if (!s->makeFolder()) return nullptr;
    QString out;
    if (!s->run("pg_basebackup", {QStringLiteral("-D"), s->dir_ + QStringLiteral("/data"), QStringLiteral("-h"), dir_,
                                   QStringLiteral("-p"), QString::number(kPort), QStringLiteral("-U"),
                                   QStringLiteral("qor"), QStringLiteral("-R"), QStringLiteral("-X"),
                                   QStringLiteral("stream"), QStringLiteral("-c"), QStringLiteral("fast"),
                                   QStringLiteral("--no-sync")},
                &out)) {
      lastWhy() = QStringLiteral("pg_basebackup failed: ") + out;
      return nullptr;
    }
    if (!s->launch()) return nullptr;
    return s;
  }
  // Every commit here waits until the standby has it on disk
  // (synchronous_standby_names, synchronous_commit = on): a failover to it
  // loses no commit a client was told of. True once the standby streams as
  // the synchronous one.
  bool requireSynchronousStandby() {
    return psql(QStringLiteral("postgres"),
                QStringLiteral("ALTER SYSTEM SET synchronous_standby_names = '%1'").arg(QLatin1String(kStandbyName))) &&
           psql(QStringLiteral("postgres"), QStringLiteral("ALTER SYSTEM SET synchronous_commit = on")) &&
           psql(QStringLiteral("postgres"), QStringLiteral("SELECT pg_reload_conf()")) && standbyStreams("sync");
  }
  // Whether the standby streams from this server (in `syncState`: "async",
  // "sync"), waiting for it up to a minute.
  bool standbyStreams(const char* syncState) {
    for (int i = 0; i < 1200; ++i) {
      QString state;
      if (psql(QStringLiteral("postgres"),
               QStringLiteral("SELECT sync_state FROM pg_stat_replication WHERE application_name = '%1' "
                              "AND state = 'streaming'")
                   .arg(QLatin1String(kStandbyName)),
               &state) &&
          state == QLatin1String(syncState))
        return true;
      QThread::msleep(50);
    }
    return false;
  }
  // A standby made a primary (pg_ctl promote): it takes writes from then on.
  bool promote() {
    return ctl({QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("promote")});
  }
  // A stop for good, as an administrator's (-m fast).
  bool stopFast() {
    const bool stopped = ctl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
    if (stopped) running_ = false;
    return stopped;
  }
  // Runs a client program of the server (pg_dump, pg_restore) as the server
  // runs, with this server's socket; false with its output in `out`.
  bool tool(const char* program, QStringList args, QString* out) {
    args << QStringLiteral("-h") << dir_ << QStringLiteral("-p") << QString::number(kPort) << QStringLiteral("-U")
         << QStringLiteral("qor");
    return run(program, args, out);
  }
  static constexpr char kStandbyName[] = "qor_standby";

  // A test needs the server: under CI a server that cannot start is a
  // failure, elsewhere (a machine without the packages) the test is skipped.
  static bool ciRequiresServer() {
    const char* ci = std::getenv("CI");
    return ci && QByteArray(ci).toLower() == "true";
  }

  ~PgServer() { stop(); }

  QString socketDir() const { return dir_; }
  QString folder() const { return dir_; }
  // A keyword connection string for `database` as the superuser "qor".
  QByteArray conninfo(const QString& database) const {
    return "host=" + QFile::encodeName(dir_) + " port=" + QByteArray::number(kPort) + " user=qor dbname=" +
           database.toUtf8();
  }
  // Runs SQL through psql as the superuser (set-up of a test only).
  bool psql(const QString& database, const QString& sql, QString* out = nullptr) const {
    QProcess p;
    p.start(bin("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-At"),
                          QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), dir_,
                          QStringLiteral("-p"), QString::number(kPort), QStringLiteral("-U"),
                          QStringLiteral("qor"), QStringLiteral("-d"), database, QStringLiteral("-c"), sql});
    if (!p.waitForFinished(60000)) return false;
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  // Runs a file of SQL through psql as the superuser, stopping at the first
  // error (a plain pg_dump loaded into a test's database).
  bool psqlFile(const QString& database, const QString& path) const {
    QProcess p;
    p.start(bin("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                          QStringLiteral("-h"), dir_, QStringLiteral("-p"), QString::number(kPort), QStringLiteral("-U"),
                          QStringLiteral("qor"), QStringLiteral("-d"), database, QStringLiteral("-f"), path});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  // A login role that must give `password` (SCRAM), as on an office's
  // server: its line goes first in pg_hba.conf, which the server reads
  // again. The password reaches psql on standard input, never on a command
  // line. The role may do anything, as the tests' own superuser may.
  bool addPasswordRole(const QString& role, const QByteArray& password) {
    QFile hba(dir_ + QStringLiteral("/data/pg_hba.conf"));
    if (!hba.open(QIODevice::ReadWrite)) return false;
    const QByteArray rest = hba.readAll();
    hba.seek(0);
    hba.write("local all " + role.toUtf8() + " scram-sha-256\n" + rest);
    hba.close();
    QByteArray quoted = password;
    quoted.replace('\'', "''");
    QString loaded, now;
    if (!psql(QStringLiteral("postgres"), QStringLiteral("SELECT pg_conf_load_time()"), &loaded) ||
        !psqlInput(QStringLiteral("postgres"), "SET password_encryption = 'scram-sha-256'; CREATE ROLE " +
                                                   role.toUtf8() + " LOGIN SUPERUSER PASSWORD '" + quoted +
                                                   "'; SELECT pg_reload_conf();"))
      return false;
    // The server reads the file again a moment after it is told to.
    for (int i = 0; i < 200; ++i) {
      if (psql(QStringLiteral("postgres"), QStringLiteral("SELECT pg_conf_load_time()"), &now) && now != loaded)
        return true;
      QThread::msleep(50);
    }
    return false;
  }

  // The server misbehaving while a program is connected, as an office's
  // server may: a maintenance restart (pg_ctl restart -m fast), a crash-like
  // stop (-m immediate) and its start again, and a hung machine (every
  // server process stopped with SIGSTOP until SIGCONT). A test that pauses
  // the server resumes it in its teardown whatever happened.
  bool restartFast() { return ctl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                                   QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("restart")}); }
  bool stopImmediately() {
    const bool stopped = ctl({QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
                              QStringLiteral("stop")});
    if (stopped) running_ = false;
    return stopped;
  }
  bool startAgain() {
    if (running_) return true;
    running_ = ctl({QStringLiteral("-l"), dir_ + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("-t"),
                    QStringLiteral("60"), QStringLiteral("-o"), startOptions(), QStringLiteral("start")});
    return running_;
  }
  // pg_ctl starts the server in a session of its own: the postmaster leads
  // the process group of every server process.
  bool pause() { return signalServer(SIGSTOP); }
  bool resume() { return signalServer(SIGCONT); }

  static constexpr int kPort = 5432;  // names the socket file only; nothing listens on TCP

private:
  PgServer() = default;

  bool psqlInput(const QString& database, const QByteArray& sql) const {
    QProcess p;
    p.start(bin("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-At"), QStringLiteral("-v"),
                          QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), dir_, QStringLiteral("-p"),
                          QString::number(kPort), QStringLiteral("-U"), QStringLiteral("qor"), QStringLiteral("-d"),
                          database});
    if (!p.waitForStarted(60000)) return false;
    p.write(sql);
    p.closeWriteChannel();
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  bool ctl(QStringList args) {
    QString out;
    args.prepend(dir_ + QStringLiteral("/data"));
    args.prepend(QStringLiteral("-D"));
    return run("pg_ctl", args, &out);
  }
  // The postmaster and each of its children (every backend makes itself a
  // process group of its own).
  bool signalServer(int signal) const {
    QFile pidFile(dir_ + QStringLiteral("/data/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly)) return false;
    const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toLong());
    if (postmaster <= 1 || ::kill(postmaster, signal) != 0) return false;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      bool number = false;
      const pid_t pid = pid_t(entry.toLong(&number));
      if (!number) continue;
      QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
      if (!stat.open(QIODevice::ReadOnly)) continue;
      // "pid (name) state ppid ...": the name may hold blanks, not ')'.
      const QByteArray line = stat.readAll();
      const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
      if (rest.size() > 1 && rest.at(1).toLong() == postmaster) ::kill(pid, signal);
    }
    return true;
  }
  QString startOptions() const {
    return QStringLiteral("-c listen_addresses='' -k %1 -p %2 -c max_connections=200%3")
        .arg(dir_)
        .arg(kPort)
        .arg(durable_ ? QString() : QStringLiteral(" -c fsync=off"))
        + extraOptions_;
  }

  static QString& lastWhy() {
    static QString w;
    return w;
  }

  static QString binDir() {
    // The newest installed server version.
    QDir base(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
      const QString dir = base.filePath(*it + QStringLiteral("/bin"));
      if (QFile::exists(dir + QStringLiteral("/initdb"))) return dir;
    }
    return {};
  }
  QString bin(const char* name) const { return bins_ + u'/' + QLatin1String(name); }

  // Runs a server program, as `nobody` when this process is root.
  bool run(const char* program, const QStringList& args, QString* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (asUid_ >= 0) {
      QStringList all{QStringLiteral("--reuid=%1").arg(asUid_), QStringLiteral("--regid=%1").arg(asGid_),
                      QStringLiteral("--clear-groups"), QStringLiteral("--"), bin(program)};
      all += args;
      p.start(QStringLiteral("setpriv"), all);
    } else {
      p.start(bin(program), args);
    }
    const bool finished = p.waitForFinished(120000);
    *output = QString::fromLocal8Bit(p.readAll());
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  // The server's folder, below /tmp, handed to `nobody` under root.
  bool makeFolder() {
    bins_ = binDir();
    if (bins_.isEmpty()) {
      lastWhy() = QStringLiteral("no PostgreSQL server installed (/usr/lib/postgresql/*/bin/initdb)");
      return false;
    }
    // Below /tmp, not the build tree: a socket path is limited to 107 bytes.
    QByteArray tmpl = QFile::encodeName(QDir::tempPath()) + "/qor-pg-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
      lastWhy() = QStringLiteral("cannot make a temporary folder");
      return false;
    }
    dir_ = QFile::decodeName(tmpl);
    if (::geteuid() == 0) {
      const passwd* pw = ::getpwnam("nobody");
      if (!pw) {
        lastWhy() = QStringLiteral("running as root and there is no user nobody to run the server");
        removeFolder();
        return false;
      }
      asUid_ = int(pw->pw_uid);
      asGid_ = int(pw->pw_gid);
      if (::chown(tmpl.constData(), pw->pw_uid, pw->pw_gid) != 0) {
        lastWhy() = QStringLiteral("cannot hand the server folder to nobody");
        removeFolder();
        return false;
      }
    }
    return true;
  }

  void start() {
    if (!makeFolder()) return;
    const QString data = dir_ + QStringLiteral("/data");
    QString out;
    // A C cluster; a test database of another collation is made with ICU,
    // which needs no operating-system locale.
    if (!run("initdb", {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("qor"),
                        QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
                        QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
             &out)) {
      lastWhy() = QStringLiteral("initdb failed: ") + out;
      removeFolder();
      return;
    }
    launch();
  }

  // Starts the cluster in the folder; false (the folder removed) when it
  // does not come up.
  bool launch() {
    const QString data = dir_ + QStringLiteral("/data");
    QString out;
    const QString options = startOptions();
    if (!run("pg_ctl", {QStringLiteral("-D"), data, QStringLiteral("-l"), dir_ + QStringLiteral("/log"),
                        QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"),
                        options, QStringLiteral("start")},
             &out)) {
      QFile log(dir_ + QStringLiteral("/log"));
      lastWhy() = QStringLiteral("the server did not start: ") + out +
                  (log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString());
      run("pg_ctl", {QStringLiteral("-D"), data, QStringLiteral("-m"), QStringLiteral("immediate"),
                     QStringLiteral("-w"), QStringLiteral("stop")},
          &out);
      removeFolder();
      return false;
    }
    running_ = true;
    return true;
  }

  void stop() {
    if (running_) {
      resume();  // a test that paused it and failed half-way
      QString out;
      run("pg_ctl", {QStringLiteral("-D"), dir_ + QStringLiteral("/data"), QStringLiteral("-m"),
                     QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
          &out);
      running_ = false;
    }
    removeFolder();
  }

  void removeFolder() {
    if (!dir_.isEmpty()) QDir(dir_).removeRecursively();
  }

  QString bins_;
  QString dir_;
  int asUid_ = -1, asGid_ = -1;
  bool durable_ = false;
  bool running_ = false;
  QString extraOptions_;  // a standby's name
};

}  // namespace qor::test

// The shared server into `server` (a fixture's member, say), or the end of
// the test: a failure under CI, a skip elsewhere (for a file that includes
// gtest).
#define QOR_USE_PG_SERVER(server)                                                              \
  server = ::qor::test::PgServer::shared();                                                    \
  if (!server) {                                                                               \
    if (::qor::test::PgServer::ciRequiresServer())                                             \
      FAIL() << "PostgreSQL test server: " << ::qor::test::PgServer::why().toStdString();      \
    GTEST_SKIP() << "PostgreSQL test server: " << ::qor::test::PgServer::why().toStdString(); \
  }
// The same into a new local variable `server`.
#define QOR_REQUIRE_PG_SERVER(server)              \
  ::qor::test::PgServer* server = nullptr;         \
  QOR_USE_PG_SERVER(server)
