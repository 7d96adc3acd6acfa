// What every connection to the throwaway server gets from the program: its
// bounds and keepalives unless the setting says otherwise, its name on the
// server, the password apart from the rest, and no server notice on the
// terminal.

#include "platform/storage/Pg.h"

#include "PgServer.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace qor::test {
namespace {

class PgConnectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    QOR_USE_PG_SERVER(server);
    qunsetenv("PGCONNECT_TIMEOUT");
    qunsetenv("PGAPPNAME");
  }
  QByteArray uri(const QByteArray& userInfo, const QByteArray& query = {}) const {
    return "postgresql://" + userInfo + "@/postgres?host=" + QFile::encodeName(server->socketDir()) +
           "&port=" + QByteArray::number(PgServer::kPort) + query;
  }
  PgServer* server = nullptr;
};

TEST_F(PgConnectionTest, EveryConnectionIsBoundedAndKeptAliveUnlessItsSettingSaysOtherwise) {
  struct Case {
    const char* label;
    QByteArray query;
    const char* connectTimeout;
    const char* keepalivesIdle;
    const char* keepalives;
    const char* userTimeout;
  } cases[] = {
      {"defaults", {}, "10", "30", "1", "60000"},
      {"the URI's own", "&connect_timeout=3&keepalives_idle=7&keepalives=0&tcp_user_timeout=0", "3", "7", "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    pg::Connection db;
    ASSERT_TRUE(db.open(uri("qor", c.query))) << db.errorMessage().toStdString();
    EXPECT_EQ(db.option("connect_timeout"), c.connectTimeout);
    EXPECT_EQ(db.option("keepalives_idle"), c.keepalivesIdle);
    EXPECT_EQ(db.option("keepalives"), c.keepalives);
    EXPECT_EQ(db.option("tcp_user_timeout"), c.userTimeout);
    EXPECT_EQ(db.option("keepalives_interval"), "10");
    EXPECT_EQ(db.option("keepalives_count"), "3");
  }
  // libpq's environment variable stands for the setting.
  qputenv("PGCONNECT_TIMEOUT", "4");
  pg::Connection db;
  ASSERT_TRUE(db.open(server->conninfo(QStringLiteral("postgres"))));
  EXPECT_EQ(db.option("connect_timeout"), "4");
  qunsetenv("PGCONNECT_TIMEOUT");
}

TEST_F(PgConnectionTest, TheServerKnowsEachConnectionByCommandUserAndMachine) {
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_TRUE(pw);
  const QByteArray who = QByteArray(pw->pw_name) + '@' + QSysInfo::machineHostName().toUtf8();
  struct Case {
    const char* command;
    QByteArray query;
    QByteArray expected;
  } cases[] = {
      {"", {}, ("qor " + who).left(63)},
      {"window", {}, ("qor window " + who).left(63)},
      {"load", {}, ("qor load " + who).left(63)},
      {"load", "&application_name=front%20desk", "front desk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    pg::setApplicationCommand(c.command);
    pg::Connection db;
    ASSERT_TRUE(db.open(uri("qor", c.query))) << db.errorMessage().toStdString();
    pg::Result r = db.exec("SELECT current_setting('application_name')");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.bytes(0, 0), c.expected);
  }
  pg::setApplicationCommand({});
  // What the server would keep: printable ASCII, 63 bytes.
  pg::setApplicationCommand(QByteArray(80, 'x') + "\xD0\xB9");
  const QByteArray name = pg::applicationName();
  pg::setApplicationCommand({});
  EXPECT_EQ(name.size(), 63);
  for (char c : name) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << int(c);
}

// The URI's password, percent-encoded, reaches the server apart from the
// rest and logs in; a setting that is not one is refused before libpq sees
// it, with nothing of it in the message.
TEST_F(PgConnectionTest, ThePasswordGoesApartAndABadSettingNeverReachesLibpq) {
  qputenv("PGPASSFILE", "/nonexistent-qor-pgpass");
  ASSERT_TRUE(server->addPasswordRole(QStringLiteral("apart"), "p@ss:w/rd%"));
  pg::Connection db;
  EXPECT_TRUE(db.open(uri("apart:p%40ss:w%2Frd%25"))) << db.errorMessage().toStdString();
  EXPECT_TRUE(db.open(uri("apart", "&password=p%40ss%3Aw%2Frd%25"))) << db.errorMessage().toStdString();
  EXPECT_TRUE(db.open(server->conninfo(QStringLiteral("postgres")) + " user=apart password='p@ss:w/rd%'"))
      << db.errorMessage().toStdString();
  EXPECT_FALSE(db.open(uri("apart:Wrong-p%40ss")));
  EXPECT_TRUE(db.loginRefused());
  EXPECT_FALSE(db.errorMessage().contains(QStringLiteral("Wrong"))) << db.errorMessage().toStdString();

  EXPECT_FALSE(db.open("postgresql://apart:S3cretPW@[::1/postgres"));
  EXPECT_EQ(db.errorMessage().toStdString(), "the database setting is not a valid connection URI (at character 29)");
  EXPECT_FALSE(db.loginRefused());
  EXPECT_EQ(pg::describeConninfo("postgresql://apart:S3cretPW@[::1/postgres"),
            QStringLiteral("the server (connection string not understood)"));
  qunsetenv("PGPASSFILE");
}

// A WARNING or NOTICE of the server goes nowhere near standard error.
TEST_F(PgConnectionTest, ServerNoticesNeverReachStandardError) {
  pg::Connection db;
  ASSERT_TRUE(db.open(server->conninfo(QStringLiteral("postgres"))));
  QTemporaryFile captured;
  ASSERT_TRUE(captured.open());
  std::fflush(stderr);
  const int saved = ::dup(2);
  ASSERT_GE(saved, 0);
  ASSERT_GE(::dup2(captured.handle(), 2), 0);
  const bool ran = db.exec("DO $$ BEGIN RAISE WARNING 'terminating connection due to immediate shutdown command'; "
                           "RAISE NOTICE 'a notice'; END $$")
                       .ok();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  EXPECT_TRUE(ran);
  captured.seek(0);
  const QByteArray written = captured.readAll();
  EXPECT_FALSE(written.contains("immediate shutdown")) << written.toStdString();
  EXPECT_FALSE(written.contains("a notice")) << written.toStdString();
}

}  // namespace
}  // namespace qor::test
