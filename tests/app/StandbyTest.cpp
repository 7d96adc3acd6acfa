// An office's server with a hot standby, and servers gone back in time, as
// the real `qor` meets them on workstations of their own (a root and a
// configuration folder each): a load cut by the death of the primary
// finishes on the promoted standby with every record once; the old primary
// started again, a failover that lost commits and a restored backup are
// refused by a workstation that saw newer, until an administrator accepts
// the server's present state.

#include "process/Context.h"
#include "process/Process.h"
#include "data/Dictionary.h"
#include "data/Tables.h"
#include "platform/storage/Pg.h"

#include "EngineDatabase.h"
#include "PaymentKeys.h"
#include "PgServer.h"
#include "RunProgram.h"
#include "StoredRecords.h"
#include "TestRoot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace qor::test {
namespace {

constexpr char kOlder[] = "is older than one this workstation already saw";

// What every workstation of these tests shares: the office's settings
// record names one input and one protocol folder; each workstation has a
// root and a configuration folder of its own.
class Office : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(t.isValid()); }

  QProcessEnvironment workstation(const QString& name, const QByteArray& uri) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QOR_CONFIG_DIR"), t.file(name + QStringLiteral("/config")));
    env.insert(QStringLiteral("QOR_OWNER_PASSWORD"), QStringLiteral("ownerpw"));
    env.insert(QStringLiteral("QOR_DATABASE"), QString::fromUtf8(uri));
    EXPECT_TRUE(t.mkdir(name));
    return env;
  }
  ProgramRun qor(const QString& ws, const QByteArray& uri, const QStringList& args) {
    return runProgram("qor", QStringList{QStringLiteral("--root"), t.file(ws)} + args, workstation(ws, uri), 300000);
  }
  // `qor load` on `ws`, which must store every file.
  void load(const QString& ws, const QByteArray& uri) {
    const ProgramRun r = qor(ws, uri, {"load"});
    ASSERT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    ASSERT_EQ(inputFiles(), 0);
  }
  void officeSettings(const QByteArray& uri) {
    ASSERT_TRUE(t.mkdir(QStringLiteral("in")));
    ASSERT_TRUE(t.mkdir(QStringLiteral("prot")));
    const ProgramRun r = qor(QStringLiteral("w1"), uri,
                             {"settings", "--input", input(), "--protocol", t.file(QStringLiteral("prot")),
                              "--messages", "no"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
  }
  void generate(int files, int records, int seed) {
    const ProgramRun r = runProgram("qor-gen",
                                    {"--out", input(), "--files", QString::number(files), "--records",
                                     QString::number(records), "--seed", QString::number(seed)},
                                    QProcessEnvironment::systemEnvironment());
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
  }
  QString input() const { return t.file(QStringLiteral("in")); }
  int inputFiles() const { return int(QDir(input()).entryList(QDir::Files | QDir::Hidden).size()); }

  // A workstation refuses the server, with what the refusal means.
  void expectRefused(const QString& ws, const QByteArray& uri) {
    const ProgramRun r = qor(ws, uri, {"dump", "BAZA01"});
    EXPECT_EQ(r.status, 1) << r.out.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(kOlder))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("qor accept-server"))) << r.err.toStdString();
  }
  // The records `qor dump BAZA01` on `ws` prints; -1 when it fails.
  qint64 dumped(const QString& ws, const QByteArray& uri) {
    const ProgramRun r = qor(ws, uri, {"dump", "BAZA01"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    return r.status == 0 ? r.out.count(u'\n') : -1;
  }

  TestRoot t;
};

// A primary of the test's own with a streaming standby: both stopped and
// removed when the test ends, whatever it did to them.
class Standby : public Office {
protected:
  void SetUp() override {
    Office::SetUp();
    primary = PgServer::startOwn();
    if (!primary) {
      if (PgServer::ciRequiresServer()) FAIL() << PgServer::lastFailure().toStdString();
      GTEST_SKIP() << PgServer::lastFailure().toStdString();
    }
    ASSERT_TRUE(primary->psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE office")));
    standby = primary->startStandby();
    ASSERT_TRUE(standby) << PgServer::lastFailure().toStdString();
    ASSERT_TRUE(primary->standbyStreams("async"));
  }
  // The office's setting: the servers in this order, the first that takes
  // writes wins.
  static QByteArray uriOf(std::initializer_list<const PgServer*> servers) {
    QByteArray hosts, ports;
    for (const PgServer* s : servers) {
      hosts += (hosts.isEmpty() ? "" : ",") + QFile::encodeName(s->socketDir());
      ports += (ports.isEmpty() ? "" : ",") + QByteArray::number(PgServer::kPort);
    }
    return "postgresql:///office?host=" + hosts + "&port=" + ports + "&user=qor&target_session_attrs=read-write";
  }
  QByteArray both() const { return uriOf({primary.get(), standby.get()}); }

  // Until the standby has replayed everything the primary wrote.
  bool standbyCaughtUp() {
    QString lsn;
    if (!primary->psql(QStringLiteral("postgres"), QStringLiteral("SELECT pg_current_wal_lsn()"), &lsn)) return false;
    for (int i = 0; i < 1200; ++i) {
      QString behind;
      if (standby->psql(QStringLiteral("postgres"),
                        QStringLiteral("SELECT pg_last_wal_replay_lsn() < '%1'::pg_lsn").arg(lsn), &behind) &&
          behind == QLatin1String("f"))
        return true;
      QThread::msleep(50);
    }
    return false;
  }
  // BAZA01 of the promoted standby, through the program's own engine.
  std::vector<Record> storedOnStandby() {
    return storedRecords(t.file(QStringLiteral("look")), standby->conninfo(QStringLiteral("office")));
  }

  std::unique_ptr<PgServer> primary, standby;  // the standby goes first
};

// Synchronous replication: the primary dies (-m immediate) while a load is
// in the middle of a file; the standby is promoted; the same load run again
// on the same workstation finds it through the multi-host setting and
// finishes there. Every record is stored exactly once, and the workstation,
// which saw the primary's last commits, finds the standby not behind them.
TEST_F(Standby, ALoadCutByThePrimarysDeathFinishesOnThePromotedStandby) {
  ASSERT_TRUE(primary->requireSynchronousStandby());
  officeSettings(both());
  constexpr int kFiles = 3, kRecords = 30000;
  generate(kFiles, kRecords, 21);
  const QSet<QByteArray> expected = keysOfFiles(input());
  ASSERT_EQ(expected.size(), kFiles * kRecords);

  QProcess cut;
  cut.setProcessEnvironment(workstation(QStringLiteral("w1"), both()));
  cut.setProcessChannelMode(QProcess::ForwardedChannels);
  cut.start(QString::fromLocal8Bit(qgetenv("QOR_BIN_DIR")) + QStringLiteral("/qor"),
            {QStringLiteral("--root"), t.file(QStringLiteral("w1")), QStringLiteral("load")});
  ASSERT_TRUE(cut.waitForStarted());
  // In the middle of a file: one file committed and deleted, and the load's
  // transaction of the next one has written records (it has a transaction
  // id), as the primary shows it.
  pg::Connection watcher;
  ASSERT_TRUE(watcher.open(primary->conninfo(QStringLiteral("office")))) << watcher.errorMessage().toStdString();
  bool inFile = false;
  QElapsedTimer clock;
  clock.start();
  while (!inFile && cut.state() == QProcess::Running && clock.elapsed() < 120000) {
    pg::Result r = watcher.exec(
        "SELECT count(*) FROM pg_stat_activity WHERE application_name LIKE 'qor load%' "
        "AND backend_xid IS NOT NULL");
    inFile = inputFiles() == kFiles - 1 && r.ok() && r.int64(0, 0) == 1;
    if (!inFile) QThread::msleep(1);  // a file takes a second or more: looking each millisecond is enough
  }
  ASSERT_TRUE(inFile) << "the load was not caught in its second file";
  watcher.close();
  ASSERT_TRUE(primary->stopImmediately());
  ASSERT_TRUE(cut.waitForFinished(120000));
  EXPECT_NE(cut.exitCode(), 0);
  EXPECT_EQ(inputFiles(), kFiles - 1);  // the file under way stays

  ASSERT_TRUE(standby->promote());
  load(QStringLiteral("w1"), both());

  std::map<QByteArray, int> seen;
  const std::vector<Record> rows = storedOnStandby();
  for (const Record& r : rows) ++seen[keyOf(r)];
  int doubled = 0, foreign = 0;
  for (const auto& [key, n] : seen) {
    doubled += n > 1;
    foreign += !expected.contains(key);
  }
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(foreign, 0);
  EXPECT_EQ(rows.size(), size_t(expected.size()));

  const ProgramRun status = qor(QStringLiteral("w1"), both(), {"status"});
  EXPECT_EQ(status.status, 0) << status.err.toStdString();
  EXPECT_TRUE(status.out.contains(QStringLiteral("this workstation has seen"))) << status.out.toStdString();
}

// After a failover the old primary is started again: to a workstation that
// loaded onto the promoted standby it is behind, and refused, though the
// setting names it first and it takes writes; nothing is written to it.
// The promoted standby stays accepted.
TEST_F(Standby, TheOldPrimaryStartedAgainIsRefusedAndThePromotedOneAccepted) {
  ASSERT_TRUE(primary->requireSynchronousStandby());
  officeSettings(both());
  generate(1, 100, 31);
  load(QStringLiteral("w1"), both());
  ASSERT_TRUE(primary->stopImmediately());
  ASSERT_TRUE(standby->promote());
  generate(1, 100, 32);
  load(QStringLiteral("w1"), both());

  ASSERT_TRUE(primary->startAgain());
  generate(1, 10, 33);
  const ProgramRun refusedLoad = qor(QStringLiteral("w1"), both(), {"load"});
  EXPECT_EQ(refusedLoad.status, 1) << refusedLoad.out.toStdString();
  EXPECT_TRUE((refusedLoad.out + refusedLoad.err).contains(QLatin1String(kOlder)))
      << refusedLoad.out.toStdString() << refusedLoad.err.toStdString();
  EXPECT_EQ(inputFiles(), 1);
  expectRefused(QStringLiteral("w1"), both());
  QString onOld;
  ASSERT_TRUE(primary->psql(QStringLiteral("office"), QStringLiteral("SELECT count(*) FROM baza01"), &onOld));
  EXPECT_EQ(onOld, QStringLiteral("100"));

  const QByteArray promoted = uriOf({standby.get(), primary.get()});
  EXPECT_EQ(dumped(QStringLiteral("w1"), promoted), 200);
  load(QStringLiteral("w1"), promoted);
  EXPECT_EQ(dumped(QStringLiteral("w1"), promoted), 210);
}

// Without synchronous replication the standby may lack the primary's last
// commits: here it was down while a file was loaded. Promoted after the
// primary's death, it is behind what the loading workstation saw: refused.
TEST_F(Standby, AFailoverThatLostCommitsIsRefused) {
  officeSettings(both());
  generate(1, 100, 41);
  load(QStringLiteral("w1"), both());
  ASSERT_TRUE(standbyCaughtUp());
  ASSERT_TRUE(standby->stopFast());
  generate(1, 100, 42);
  load(QStringLiteral("w1"), both());
  ASSERT_TRUE(primary->stopImmediately());
  ASSERT_TRUE(standby->startAgain());
  ASSERT_TRUE(standby->promote());
  expectRefused(QStringLiteral("w1"), both());
}

// A backup made by pg_dump and restored onto the office's database (a
// deliberate restore): refused by every workstation that saw newer, until
// `qor accept-server`; then every workstation follows it, while another
// copy of the same backup, still of the old identity, stays refused.
class Restore : public Office {
protected:
  void SetUp() override {
    Office::SetUp();
    QOR_ENGINE_DATABASE(Engine::PostgreSQL, db);
    server = db.server();
  }
  // The dump, restored into database `name` (made anew).
  void restoreInto(const QString& name) {
    QString out;
    ASSERT_TRUE(server->psql(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name), &out))
        << out.toStdString();
    ASSERT_TRUE(server->psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1 TEMPLATE template0").arg(name), &out))
        << out.toStdString();
    ASSERT_TRUE(server->tool("pg_restore", {QStringLiteral("-d"), name, dumpFile()}, &out)) << out.toStdString();
  }
  QString dumpFile() const { return server->folder() + QStringLiteral("/%1.dump").arg(db.name()); }
  QByteArray uriOf(const QString& name) const {
    return "postgresql:///" + name.toUtf8() + "?host=" + QFile::encodeName(server->socketDir()) +
           "&port=" + QByteArray::number(PgServer::kPort) + "&user=qor";
  }

  ServerDatabase db, copy;
  PgServer* server = nullptr;
};

TEST_F(Restore, ARestoredBackupIsRefusedUntilAcceptedThenEveryWorkstationFollowsIt) {
  const QByteArray office = db.uri();
  officeSettings(office);
  generate(1, 50, 51);
  load(QStringLiteral("w1"), office);
  QString out;
  ASSERT_TRUE(server->tool("pg_dump", {QStringLiteral("-Fc"), QStringLiteral("-f"), dumpFile(), db.name()}, &out))
      << out.toStdString();
  generate(1, 50, 52);
  load(QStringLiteral("w1"), office);
  EXPECT_EQ(dumped(QStringLiteral("w2"), office), 100);

  restoreInto(db.name());
  expectRefused(QStringLiteral("w1"), office);
  expectRefused(QStringLiteral("w2"), office);

  const ProgramRun accepted = qor(QStringLiteral("w1"), office, {"accept-server"});
  ASSERT_EQ(accepted.status, 0) << accepted.err.toStdString();
  EXPECT_TRUE(accepted.out.contains(QStringLiteral("accepted: "))) << accepted.out.toStdString();
  EXPECT_EQ(dumped(QStringLiteral("w1"), office), 50);
  EXPECT_EQ(dumped(QStringLiteral("w2"), office), 50);
  const ProgramRun check = qor(QStringLiteral("w2"), office, {"check"});
  EXPECT_EQ(check.status, 0) << check.out.toStdString() << check.err.toStdString();
  // "identity: NEW (was OLD)", and qor check tells the same identity.
  const QString identity = accepted.out.section(u'\n', 1, 1).section(u' ', 1, 1);
  EXPECT_EQ(identity.size(), 32) << accepted.out.toStdString();
  EXPECT_TRUE(check.out.contains(QStringLiteral(" of identity ") + identity + u'\n')) << check.out.toStdString();
  generate(1, 50, 53);
  load(QStringLiteral("w2"), office);

  // The same backup again, elsewhere: the identity both saw newer.
  QString why;
  ASSERT_TRUE(copy.create(*server, &why)) << why.toStdString();
  restoreInto(copy.name());
  expectRefused(QStringLiteral("w1"), uriOf(copy.name()));
  expectRefused(QStringLiteral("w2"), uriOf(copy.name()));
  EXPECT_EQ(dumped(QStringLiteral("w1"), office), 100);
}

}  // namespace
}  // namespace qor::test
