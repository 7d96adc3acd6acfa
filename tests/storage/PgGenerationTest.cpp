// The guard against a server gone back in time, on a table of the server:
// every commit moves the server's generation on in its own transaction,
// and an open (a reopen after a lost connection too) refuses a server
// behind what this workstation has seen, before it reads or writes.

#include "EngineFixture.h"

#include "platform/storage/PgGeneration.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace qor;
using namespace qor::test;

namespace {

class PgGenerationTest : public EngineTest {
protected:
  Engine engine() const override { return Engine::PostgreSQL; }

  void SetUp() override {
    EngineTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    seen = std::make_shared<SeenServers>(root.path());
    table().watchGeneration(seen);
  }

  PgTableFile& table() { return static_cast<PgTableFile&>(baza01()); }
  QString ask(const QString& query) {
    QString out;
    EXPECT_TRUE(server->psql(database, query, &out)) << query.toStdString() << ": " << out.toStdString();
    return out;
  }
  qint64 generation() { return ask(QStringLiteral("SELECT generation FROM qor_generation")).toLongLong(); }
  QByteArray identity() { return ask(QStringLiteral("SELECT identity FROM qor_generation")).toLatin1(); }
  qint64 records() { return ask(QStringLiteral("SELECT count(*) FROM baza01")).toLongLong(); }
  void add(int n) {
    setPayment(table().record(), QByteArray::number(n).constData(), "2015", n);
    ASSERT_TRUE(table().add()) << table().error().text.toStdString();
  }
  // The memory file as it stands: identity -> generation.
  QByteArray memory() { return readAll(configDir + QStringLiteral("/servers-seen")); }

  std::shared_ptr<SeenServers> seen;
};

// What each way of changing the table does to the generation: a commit
// moves it by one, in the same transaction (a move that fails takes the
// commit's records with it); a rollback and a refused change leave it.
TEST_F(PgGenerationTest, EveryCommitMovesTheGenerationOnInItsOwnTransaction) {
  createAndOpen(table());
  add(1);
  struct Case {
    const char* name;
    std::function<void()> change;
    int moved;        // generations
    int stored;       // records
  } cases[] = {
      {"a frame committed",
       [&] {
         ASSERT_TRUE(table().beginTransaction());
         add(2);
         add(3);
         ASSERT_TRUE(table().commit()) << table().error().text.toStdString();
       },
       1, 2},
      {"a frame rolled back",
       [&] {
         ASSERT_TRUE(table().beginTransaction());
         add(4);
         ASSERT_TRUE(table().rollback());
       },
       0, 0},
      {"one change of its own", [&] { add(5); }, 1, 1},
      {"a change the unique key refuses",
       [&] {
         setPayment(table().record(), "5", "2015", 5);
         EXPECT_FALSE(table().add());
         EXPECT_EQ(table().errorCode(), DuplicateKey);
       },
       0, 0},
      {"a commit whose move the server refuses",
       [&] {
         ask(QStringLiteral("ALTER TABLE qor_generation ADD CONSTRAINT frozen CHECK (generation < %1)")
                 .arg(generation() + 1));
         ASSERT_TRUE(table().beginTransaction());
         add(6);
         EXPECT_FALSE(table().commit());
         EXPECT_TRUE(table().error().text.contains(QStringLiteral("frozen"))) << table().error().text.toStdString();
         ask(QStringLiteral("ALTER TABLE qor_generation DROP CONSTRAINT frozen"));
       },
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 before = generation(), stored = records();
    c.change();
    EXPECT_EQ(generation(), before + c.moved);
    EXPECT_EQ(records(), stored + c.stored);
    // What this workstation saw is what the server says.
    EXPECT_EQ(seen->seen(identity(), nullptr), generation());
  }
  ASSERT_TRUE(table().close());
}

// A restored backup, or the old primary started again: the same identity
// at a generation below what this workstation saw. Refused at the open, and
// at the reopen after a lost connection, with what it means and what to do;
// nothing is read or written. Another identity (the server accepted anew)
// is taken as new.
TEST_F(PgGenerationTest, AServerBehindWhatThisWorkstationSawIsRefusedAtEveryOpen) {
  createAndOpen(table());
  add(1);
  add(2);
  const qint64 newest = generation();
  const QByteArray id = identity();
  EXPECT_EQ(memory(), id + ' ' + QByteArray::number(newest) + '\n');
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(configDir + QStringLiteral("/servers-seen")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(QDir(configDir).entryList({QStringLiteral(".servers-seen-*")}, QDir::Files | QDir::Hidden),
            QStringList());

  // Gone back while the table is open: the connection is lost, and the
  // reopen (as a window's next move makes it) finds the server behind.
  ask(QStringLiteral("UPDATE qor_generation SET generation = generation - 2"));
  ask(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                     "AND pid <> pg_backend_pid()"));
  EXPECT_FALSE(table().fetch(1));
  table().close();
  for (OpenMode mode : {OpenMode::Shared, OpenMode::ReadOnly, OpenMode::DenyWrite}) {
    SCOPED_TRACE(int(mode));
    EXPECT_FALSE(table().open(mode));
    EXPECT_FALSE(table().isOpen());
    EXPECT_EQ(table().errorCode(), InvalidFile);
    const QString said = table().error().text;
    for (const char* part : {"is older than one this workstation already saw", "a restored backup",
                             "qor accept-server", "generation 1", "has seen generation 3"})
      EXPECT_TRUE(said.contains(QLatin1String(part))) << part << ": " << said.toStdString();
  }
  EXPECT_EQ(generation(), newest - 2);
  EXPECT_EQ(records(), 2);
  EXPECT_EQ(seen->seen(id, nullptr), newest);

  // Caught up again (the right server back), or accepted as a new server.
  for (const QString& state : {QStringLiteral("generation = %1").arg(newest),
                               QStringLiteral("identity = md5('accepted'), generation = 0")}) {
    SCOPED_TRACE(state.toStdString());
    ask(QStringLiteral("UPDATE qor_generation SET ") + state);
    ASSERT_TRUE(table().open(OpenMode::Shared)) << table().error().text.toStdString();
    ASSERT_TRUE(table().close());
  }
  EXPECT_EQ(seen->seen(id, nullptr), newest);
  EXPECT_EQ(seen->seen(identity(), nullptr), 0);
}

// A database a program before the guard made has no generation: the first
// open gives it one; a memory file that cannot be read refuses every
// server, since it can no longer tell an old one, and is never waited on.
TEST_F(PgGenerationTest, ADatabaseWithoutAGenerationGetsOneAndADamagedMemoryRefuses) {
  createAndOpen(table());
  ASSERT_TRUE(table().close());
  ask(QStringLiteral("DROP TABLE qor_generation"));
  for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::Shared}) {
    ASSERT_TRUE(table().open(mode)) << table().error().text.toStdString();
    EXPECT_EQ(identity().size(), 32);
    if (mode == OpenMode::Shared) add(1);
    ASSERT_TRUE(table().close());
    ask(QStringLiteral("DROP TABLE qor_generation"));
  }
  ASSERT_TRUE(table().open(OpenMode::Shared));
  ASSERT_TRUE(table().close());

  const QString memoryFile = configDir + QStringLiteral("/servers-seen");
  struct Case {
    const char* name;
    std::function<bool()> put;
    const char* said;
  } cases[] = {
      {"a line that is none",
       [&] {
         QFile f(memoryFile);
         return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write("not a line of it\n") > 0;
       },
       "is damaged"},
      {"a FIFO in its place",
       [&] { return QFile::remove(memoryFile) && ::mkfifo(QFile::encodeName(memoryFile).constData(), 0600) == 0; },
       "FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.put());
    EXPECT_FALSE(table().open(OpenMode::Shared));
    EXPECT_TRUE(table().error().text.contains(QLatin1String(c.said))) << table().error().text.toStdString();
  }
}

}  // namespace
