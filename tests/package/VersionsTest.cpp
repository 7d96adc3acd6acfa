// qor --version --verbose: what the program is built on, and the server it
// uses, each as that part says it.

#include "AdminFixture.h"

#include "PgServer.h"

#include <QRegularExpression>

#include <sqlite3.h>

namespace qor::test {
namespace {

using VersionsTest = AdminFixture;

QStringList lines(const Outcome& r) { return r.text().split(u'\n', Qt::SkipEmptyParts); }

TEST_F(VersionsTest, VerboseVersionNamesTheProgramSqlcipherSqliteAndQt) {
  const Outcome plain = runProgram(binary("qor"), {"--version"});
  EXPECT_EQ(plain.out, QByteArray("qor " QOR_VERSION_TEXT "\n")) << "without --verbose it stays one line";

  const Outcome r = runProgram(binary("qor"), {"--version", "--verbose"});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  const QStringList l = lines(r);
  ASSERT_EQ(l.size(), 4) << r.text().toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^qor +" QOR_VERSION_TEXT "$")).match(l[0]).hasMatch()) << l[0].toStdString();
  // Debian 12's SQLCipher 3.4.1 says "3.4.1"; any version is digits and dots first.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^SQLCipher +\\d+\\.\\d+\\.\\d+")).match(l[1]).hasMatch()) << l[1].toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^SQLite +") + QRegularExpression::escape(QLatin1String(sqlite3_libversion())) + u'$')
                  .match(l[2]).hasMatch()) << l[2].toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Qt +") + QRegularExpression::escape(QLatin1String(qVersion())) + u'$')
                  .match(l[3]).hasMatch()) << l[3].toStdString();
}

TEST_F(VersionsTest, WithAServerSetItsVersionComesFromTheServer) {
  QOR_REQUIRE_PG_SERVER(server);
  qputenv("PGPASSFILE", QFile::encodeName(root.file(QStringLiteral("no-pgpass"))));
  const QString uri = QStringLiteral("postgresql://qor@/postgres?host=%1&port=%2").arg(server->socketDir()).arg(PgServer::kPort);
  const Outcome r = runProgram(binary("qor"), {"--database", uri, "--version", "--verbose"});
  qunsetenv("PGPASSFILE");
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  const QStringList l = lines(r);
  ASSERT_EQ(l.size(), 5) << r.text().toStdString();
  // The server's own answer (Debian 12: PostgreSQL 15), and where it is.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^PostgreSQL server +\\d+(\\.\\d+)? .*\\(qor@.*/postgres\\)$"))
                  .match(l[4]).hasMatch()) << l[4].toStdString();

  // A server out of reach is named, with why (in the words of check and
  // status), and the rest still shows.
  const QString gone = QStringLiteral("postgresql://qor@/postgres?host=%1&port=%2")
                           .arg(root.file(QStringLiteral("no-server"))).arg(PgServer::kPort);
  const Outcome out = runProgram(binary("qor"), {"--database", gone, "--version", "--verbose"});
  const QStringList m = lines(out);
  ASSERT_EQ(m.size(), 5) << out.text().toStdString();
  EXPECT_TRUE(m[4].contains(QStringLiteral("cannot connect to qor@"))) << m[4].toStdString();
}

}  // namespace
}  // namespace qor::test
