// The throwaway PostgreSQL server the tests run against.

#include "PgServer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace qor::test;

namespace {

TEST(PgServerTest, ListensOnItsOwnSocketOnlyAndNotAsRoot) {
  QOR_REQUIRE_PG_SERVER(server);
  QString out;
  ASSERT_TRUE(server->psql(QStringLiteral("postgres"), QStringLiteral("SHOW listen_addresses"), &out));
  EXPECT_EQ(out, QString());
  ASSERT_TRUE(server->psql(QStringLiteral("postgres"), QStringLiteral("SHOW unix_socket_directories"), &out));
  EXPECT_EQ(out, server->socketDir());
  EXPECT_TRUE(QFileInfo::exists(server->socketDir() + QStringLiteral("/.s.PGSQL.%1").arg(PgServer::kPort)));
  // The server's files belong to whoever runs it: never root.
  EXPECT_NE(QFileInfo(server->folder() + QStringLiteral("/data")).ownerId(), 0u);
}

// The contract tests put the tables into a database of a collation that
// orders text otherwise than bytes do; the server must be able to make one.
TEST(PgServerTest, MakesADatabaseOfANonBytewiseCollation) {
  QOR_REQUIRE_PG_SERVER(server);
  QString out;
  ASSERT_TRUE(server->psql(QStringLiteral("postgres"),
                           QStringLiteral("CREATE DATABASE collation_probe TEMPLATE template0 ENCODING 'UTF8' "
                                          "LOCALE_PROVIDER icu ICU_LOCALE 'ru-RU' LOCALE 'C'"),
                           &out))
      << out.toStdString();
  // Bytewise 'B' (0x42) sorts before 'a' (0x61) and 'Ж' before 'ё'; the
  // Russian collation puts both the other way round.
  ASSERT_TRUE(server->psql(QStringLiteral("collation_probe"),
                           QStringLiteral("SELECT 'a' < 'B', 'ё' < 'Ж', 'a'::bytea < 'B'::bytea"), &out));
  EXPECT_EQ(out, QStringLiteral("t|t|f"));
  EXPECT_TRUE(server->psql(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE collation_probe")));
}

// A test program that used the server leaves nothing behind: no folder, no
// socket, no server process (the folder held its data and its pid file).
TEST(PgServerTest, LeavesNothingBehind) {
  QOR_REQUIRE_PG_SERVER(server);
  QByteArray tmp = "/tmp/qor-pg-test-XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmp.data()));
  ::chmod(tmp.constData(), 0755);  // the server's own user must reach its folder inside
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TMPDIR"), QString::fromLocal8Bit(tmp));
  child.setProcessEnvironment(env);
  child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
              {QStringLiteral("--gtest_filter=PgServerTest.ListensOnItsOwnSocketOnlyAndNotAsRoot")});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QByteArray out = child.readAllStandardOutput();
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
  const QStringList left = QDir(QString::fromLocal8Bit(tmp)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
  QDir(QString::fromLocal8Bit(tmp)).removeRecursively();
}

}  // namespace
