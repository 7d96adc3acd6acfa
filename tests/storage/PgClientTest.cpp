// The libpq wrapper, against the throwaway test server.

#include "PgServer.h"

#include "platform/storage/Pg.h"

#include <limits>

#include <gtest/gtest.h>

using namespace qor;
using namespace qor::test;

namespace {

class PgClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    QOR_USE_PG_SERVER(server);
    ASSERT_TRUE(db.open(server->conninfo(QStringLiteral("postgres")))) << db.errorMessage().toStdString();
  }
  PgServer* server = nullptr;
  pg::Connection db;
};

TEST_F(PgClientTest, BoundValuesArriveByteForByte) {
  QByteArray every(256, '\0');
  for (int i = 0; i < 256; ++i) every[i] = char(i);
  struct Case {
    const char* name;
    QByteArray value;
  };
  for (const Case& c : {Case{"every byte value", every}, Case{"empty", QByteArray("")},
                        Case{"a quote and a backslash", QByteArray("a'b\\c;--")}, Case{"zeros", QByteArray(8, '\0')}}) {
    pg::Result r = db.exec("SELECT $1::bytea, length($1::bytea)", pg::Params().bytea(c.value));
    ASSERT_TRUE(r.ok()) << c.name << r.message().toStdString();
    ASSERT_EQ(r.rows(), 1);
    EXPECT_EQ(r.bytes(0, 0), c.value) << c.name;
    EXPECT_EQ(r.int64(0, 1), c.value.size()) << c.name;
  }
  for (qint64 n : {qint64(0), qint64(-1), qint64(1) << 40, std::numeric_limits<qint64>::min()}) {
    pg::Result r = db.exec("SELECT $1::int8 + 0", pg::Params().int8(n));
    ASSERT_TRUE(r.ok()) << r.message().toStdString();
    EXPECT_EQ(r.int64(0, 0), n);
  }
}

TEST_F(PgClientTest, FailuresCarryTheServersCode) {
  pg::Result r = db.exec("SELECT * FROM no_such_table");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.sqlState(), QByteArray("42P01"));
  EXPECT_TRUE(r.message().contains(QStringLiteral("no_such_table"))) << r.message().toStdString();
  // The connection goes on after a failed statement.
  EXPECT_TRUE(db.exec("SELECT 1").ok());
}

TEST_F(PgClientTest, DescriptionsNeverHoldThePassword) {
  EXPECT_EQ(db.description(), QStringLiteral("qor@%1:%2/postgres").arg(server->socketDir()).arg(PgServer::kPort));
  const QString d = pg::describeConninfo("postgresql://clerk:s3cret@db.office:6543/qor?sslmode=require");
  EXPECT_EQ(d, QStringLiteral("clerk@db.office:6543/qor"));
  pg::Connection refused;
  EXPECT_FALSE(refused.open(server->conninfo(QStringLiteral("postgres")) + " user=nobody_here password=s3cret"));
  EXPECT_FALSE(refused.errorMessage().isEmpty());
  EXPECT_FALSE(refused.errorMessage().contains(QStringLiteral("s3cret")));
}

}  // namespace
