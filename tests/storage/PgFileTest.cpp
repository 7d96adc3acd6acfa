// What the server engine does of its own: its schema checked on every open
// as the embedded file's is, its keys rebuilt, and what its messages say.

#include "EngineFixture.h"

#include "platform/storage/KeySpec.h"

#include <gtest/gtest.h>

using namespace qor;
using namespace qor::test;

namespace {

class PgFileTest : public EngineTest {
protected:
  bool sql(const QString& statement) {
    QString out;
    const bool done = server->psql(database, statement, &out);
    EXPECT_TRUE(done) << statement.toStdString() << ": " << out.toStdString();
    return done;
  }
  QString ask(const QString& query) {
    QString out;
    EXPECT_TRUE(server->psql(database, query, &out)) << query.toStdString();
    return out;
  }

  void fill(int n) {
    createAndOpen(baza01());
    for (int i = 0; i < n; ++i) {
      setPayment(baza01().record(), QByteArray::number(i % 7).constData(), "2015", i,
                 cp(i % 2 ? "ёлкин" : "Жуков").constData());
      ASSERT_TRUE(baza01().add()) << baza01().error().text.toStdString();
    }
    ASSERT_TRUE(baza01().close());
  }
};

TEST_P(PgFileTest, AKeyIndexNotAsDefinedIsFoundAndRebuilt) {
  struct Case {
    const char* name;
    const char* damage;
  };
  const Case cases[] = {
      {"dropped", "DROP INDEX baza01_baz_key_fio"},
      {"the unique one made plain", "DROP INDEX baza01_baz_key_ls2; "
                                    "CREATE INDEX baza01_baz_key_ls2 ON baza01 (ls, gm, vid, pos)"},
      {"the unique one in the database's collation",
       "DROP INDEX baza01_baz_key_ls2; "
       "CREATE UNIQUE INDEX baza01_baz_key_ls2 ON baza01 (ls COLLATE \"default\", gm, vid) INCLUDE (pos)"},
      {"the unique one without the position", "DROP INDEX baza01_baz_key_ls2; "
                                              "CREATE UNIQUE INDEX baza01_baz_key_ls2 ON baza01 (ls, gm, vid)"},
      {"over part of the rows", "DROP INDEX baza01_baz_key_ls; "
                                "CREATE INDEX baza01_baz_key_ls ON baza01 (baz_key_ls, pos) WHERE pos > 3"},
      {"descending", "DROP INDEX baza01_baz_key_fam; "
                     "CREATE INDEX baza01_baz_key_fam ON baza01 (baz_key_fam DESC, pos)"},
      {"on another column", "DROP INDEX baza01_baz_key_fio; "
                            "CREATE INDEX baza01_baz_key_fio ON baza01 (baz_key_fam, pos)"},
  };
  fill(20);
  for (const Case& c : cases) {
    ASSERT_TRUE(sql(QString::fromLatin1(c.damage))) << c.name;
    ASSERT_TRUE(baza01().open(OpenMode::Shared)) << c.name << baza01().error().text.toStdString();
    EXPECT_EQ(baza01().errorCode(), KeyNeedsRebuild) << c.name;
    ASSERT_TRUE(baza01().rebuildKeys()) << c.name << baza01().error().text.toStdString();
    ASSERT_TRUE(baza01().close());
    ASSERT_TRUE(baza01().open(OpenMode::Shared));
    EXPECT_EQ(baza01().errorCode(), NoError) << c.name;
    expectKeysMatchRecords(baza01());
    ASSERT_TRUE(baza01().close());
  }
}

TEST_P(PgFileTest, ATableOfAnotherShapeIsNotOpenedNorTouched) {
  struct Case {
    const char* name;
    const char* setUp;
    int code = InvalidFile;
    // An open that may write upgrades the shape before in place (see
    // UpgradeTest); one that only reads must leave it as it is.
    OpenMode mode = OpenMode::Shared;
  };
  const Case cases[] = {
      {"a table of someone else", "CREATE TABLE baza01 (id int)"},
      {"records of another length", "UPDATE qor_schema SET record_size = 300 WHERE table_name = 'baza01'"},
      {"a newer shape", "UPDATE qor_schema SET version = 3 WHERE table_name = 'baza01'"},
      {"a key column gone", "ALTER TABLE baza01 DROP COLUMN baz_key_fam"},
      {"a field column gone", "ALTER TABLE baza01 DROP COLUMN mmgg"},
      {"an amount of another type", "ALTER TABLE baza01 ALTER COLUMN bch TYPE numeric"},
      {"a text in the database's collation", "ALTER TABLE baza01 ALTER COLUMN fio TYPE text COLLATE \"default\""},
      // The table of the version before, each record in one column: it
      // needs an upgrade, which the open tells apart from a foreign shape.
      {"the shape before",
       "DROP TABLE baza01; CREATE TABLE baza01 (pos bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
       "rec bytea NOT NULL CHECK (length(rec) = 365), baz_key_ls bytea NOT NULL, baz_key_ls2 bytea NOT NULL, "
       "baz_key_fam bytea NOT NULL, baz_key_fio bytea NOT NULL); "
       "UPDATE qor_schema SET version = 1 WHERE table_name = 'baza01'",
       NeedsUpgrade, OpenMode::ReadOnly},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(sql(QStringLiteral("DROP TABLE IF EXISTS baza01; DROP TABLE IF EXISTS qor_schema")));
    if (QByteArray(c.name) != "a table of someone else") {
      TableFile& maker = another(TableId::BAZA01);
      ASSERT_TRUE(maker.create()) << maker.error().text.toStdString();
    }
    ASSERT_TRUE(sql(QString::fromLatin1(c.setUp))) << c.name;
    const QString before = ask(QStringLiteral("SELECT count(*) FROM pg_attribute WHERE attrelid = 'baza01'::regclass"));
    EXPECT_FALSE(baza01().open(c.mode)) << c.name;
    EXPECT_EQ(baza01().errorCode(), c.code) << c.name << baza01().error().text.toStdString();
    EXPECT_FALSE(baza01().isOpen());
    EXPECT_FALSE(baza01().create()) << c.name;
    EXPECT_EQ(ask(QStringLiteral("SELECT count(*) FROM pg_attribute WHERE attrelid = 'baza01'::regclass")), before);
  }
}

// The query of names and amounts that the README gives for psql: text in
// UTF-8 and numbers in columns of their own, nothing of the program needed.
TEST_P(PgFileTest, PsqlShowsNamesAndAmountsInTheirColumns) {
  createAndOpen(baza01());
  setPayment(baza01().record(), "4455667788", cp("март 2015").constData(), 1234.5, cp("Сидоров Пётр Ильич").constData());
  ASSERT_TRUE(baza01().add());
  setPayment(baza01().record(), "1002003004", cp("март 2015").constData(), 1200, cp("Ёлкина Анна").constData());
  ASSERT_TRUE(baza01().add());
  ASSERT_TRUE(baza01().close());
  EXPECT_EQ(ask(QStringLiteral("SELECT ls, fio, gm, vid FROM baza01 ORDER BY ls")),
            QStringLiteral("1002003004|Ёлкина Анна|март 2015|1200\n"
                           "4455667788|Сидоров Пётр Ильич|март 2015|1234.5"));
}

TEST_P(PgFileTest, MessagesNameTheServerAndTableButNeverThePassword) {
  fill(1);
  EXPECT_EQ(baza01().path(),
            QStringLiteral("BAZA01 on qor@%1:%2/%3").arg(server->socketDir()).arg(PgServer::kPort).arg(database));
  // A clerk's login that takes a password, as on an office's server; no
  // password file of the user who runs the tests may answer for it.
  qputenv("PGPASSFILE", QFile::encodeName(root.file(QStringLiteral("no-pgpass"))));
  const QByteArray secret = "Pa55-w0rd";
  ASSERT_TRUE(server->addPasswordRole(QStringLiteral("clerk"), "Right-" + secret));
  const QByteArray socket = "host=" + QFile::encodeName(server->socketDir()) + " port=5432 ";
  const QByteArray clerk = socket + "user=clerk dbname=" + database.toUtf8();
  struct Case {
    const char* name;
    QByteArray conninfo;
    int code;
  };
  const Case cases[] = {
      {"a wrong password", clerk + " password=Wrong-" + secret, AccessDenied},
      {"no password", clerk, AccessDenied},
      {"a login nobody has", conninfo() + " user=nobody_here password=" + secret, AccessDenied},
      {"a missing database", socket + "user=clerk dbname=no_such_db password=Right-" + secret, PathNotFound},
      {"no server at all", "host=/nonexistent port=5432 user=qor dbname=qor password=" + secret, DriverError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TableFile> f = serverTable(TableId::BAZA01, c.conninfo);
    EXPECT_FALSE(f->open(OpenMode::Shared));
    EXPECT_EQ(f->errorCode(), c.code) << f->error().text.toStdString();
    EXPECT_FALSE(f->error().text.contains(QString::fromLatin1(secret))) << f->error().text.toStdString();
    EXPECT_FALSE(f->path().contains(QString::fromLatin1(secret)));
    EXPECT_TRUE(f->path().startsWith(QStringLiteral("BAZA01 on ")));
    EXPECT_TRUE(f->error().text.contains(f->path())) << f->error().text.toStdString();
    EXPECT_FALSE(f->create());
    EXPECT_FALSE(f->error().text.contains(QString::fromLatin1(secret)));
  }
  // The right password opens it: the refusals above were the password's.
  std::unique_ptr<TableFile> f = serverTable(TableId::BAZA01, clerk + " password=Right-" + secret);
  ASSERT_TRUE(f->open(OpenMode::Shared)) << f->error().text.toStdString();
  EXPECT_EQ(f->recordCount(), 1);
  qunsetenv("PGPASSFILE");
}

// The connection goes in the middle of a frame (the server restarted, the
// network cut): the change fails with a message naming table and server,
// the frame cannot commit, and the server has rolled back all of it.
TEST_P(PgFileTest, ALostConnectionFailsClearlyAndTheServerRollsBack) {
  fill(3);
  const QByteArray secret = "Lost-Pa55";
  ASSERT_TRUE(server->addPasswordRole(QStringLiteral("clerk"), secret));
  std::unique_ptr<TableFile> f = serverTable(
      TableId::BAZA01, "host=" + QFile::encodeName(server->socketDir()) + " port=5432 user=clerk dbname=" +
                           database.toUtf8() + " password=" + secret);
  ASSERT_TRUE(f->open(OpenMode::Shared)) << f->error().text.toStdString();
  ASSERT_TRUE(f->beginTransaction());
  setPayment(f->record(), "99", "2015", 99);
  ASSERT_TRUE(f->add());
  ASSERT_TRUE(sql(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                 "WHERE datname = current_database() AND pid <> pg_backend_pid()")));
  setPayment(f->record(), "100", "2015", 100);
  EXPECT_FALSE(f->add());
  EXPECT_EQ(f->errorCode(), DriverError);
  const QString text = f->error().text;
  EXPECT_TRUE(text.contains(QStringLiteral("the connection to %1 was lost").arg(f->path()))) << text.toStdString();
  EXPECT_FALSE(text.contains(QString::fromLatin1(secret)));
  EXPECT_FALSE(f->commit());
  EXPECT_FALSE(f->error().text.contains(QString::fromLatin1(secret)));
  // The open's lock went with the connection, before the table is closed:
  // a deny-write open is let in.
  ASSERT_TRUE(baza01().open(OpenMode::DenyWrite)) << baza01().error().text.toStdString();
  EXPECT_EQ(baza01().recordCount(), 3);
  EXPECT_TRUE(f->close());
}

// A statement that fails outside a change's savepoint (here a read the
// server refuses: a negative limit) aborts the server's whole transaction.
// A COMMIT would then be answered with a rollback and no error; instead the
// frame refuses every change and its commit with a clear text, and nothing
// of it is stored.
TEST_P(PgFileTest, AFrameTheServerAbortedRefusesItsCommit) {
  fill(2);
  ASSERT_TRUE(baza01().open(OpenMode::Shared));
  ASSERT_TRUE(baza01().beginTransaction());
  setPayment(baza01().record(), "99", "2015", 99);
  ASSERT_TRUE(baza01().add());
  std::vector<StoredRecord> out;
  EXPECT_FALSE(baza01().readByKey(0, nullptr, true, false, -1, out));
  EXPECT_EQ(baza01().errorCode(), DriverError);
  setPayment(baza01().record(), "100", "2015", 100);
  EXPECT_FALSE(baza01().add());
  EXPECT_TRUE(baza01().error().text.contains(QStringLiteral("rolled back the whole transaction")))
      << baza01().error().text.toStdString();
  EXPECT_FALSE(baza01().commit());
  EXPECT_TRUE(baza01().error().text.contains(QStringLiteral("nothing of it is stored")));
  ASSERT_TRUE(baza01().rollback()) << baza01().error().text.toStdString();
  EXPECT_EQ(baza01().recordCount(), 2);
  // The next frame works again.
  ASSERT_TRUE(baza01().beginTransaction());
  ASSERT_TRUE(baza01().add()) << baza01().error().text.toStdString();
  ASSERT_TRUE(baza01().commit());
  EXPECT_EQ(baza01().recordCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Server, PgFileTest, ::testing::Values(Engine::PostgreSQL), engineName);

}  // namespace
