// The load under a kill at any moment, and the load beside the fill: what a
// crash or two windows at once must never do to BAZA01.

#include "LoadFixture.h"
#include "PaymentKeys.h"

#include "loading/FullNameFill.h"
#include "loading/InputDirectory.h"
#include "loading/LoadRecord.h"
#include "loading/Loader.h"
#include "platform/storage/Sqlite.h"

#include <QProcess>
#include <QSet>
#include <QThread>

#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace qor::test {
namespace {

QString bin(const char* name) { return QString::fromLocal8Bit(qgetenv("QOR_BIN_DIR")) + u'/' + QLatin1String(name); }

int runProgram(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProgram(program);
  p.setArguments(args);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start();
  if (!p.waitForFinished(120000)) return -1;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// PRAGMA integrity_check of BAZA01, opened as the sqlcipher shell opens it.
QByteArray integrity(const QString& path) {
  sql::Database db;
  if (db.open(path, 0x00000001 /* SQLITE_OPEN_READONLY */) != 0) return "cannot open";
  db.exec("PRAGMA key = 'testpwd'");
  db.exec("PRAGMA cipher_page_size = 4096");
  return db.scalar("PRAGMA integrity_check");
}

// Drops one key index of BAZA01, as damage or a crash of an old version might.
void dropFullNameIndex(const QString& path) {
  sql::Database db;
  ASSERT_EQ(db.open(path, 0x00000002 /* SQLITE_OPEN_READWRITE */), 0);
  db.exec("PRAGMA key = 'testpwd'");
  db.exec("PRAGMA cipher_page_size = 4096");
  const QByteArray name =
      db.scalar("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE '%FIO%'");
  ASSERT_FALSE(name.isEmpty());
  ASSERT_EQ(db.exec(("DROP INDEX " + name).constData()), 0);
}

class LoadCrashTest : public LoadFixture {
protected:
  int keyState() {
    Context c(*process);
    TableFile& f = c.dictionary().file(TableId::BAZA01);
    EXPECT_TRUE(f.open(OpenMode::Shared));
    const int code = f.errorCode();
    f.close();
    return code;
  }
};

// Damage found when the load starts is mended before its first record.
TEST_F(LoadCrashTest, DamagedKeysAreWholeAfterTheNextLoad) {
  setSettings();
  writeFile("A.DAT", {payment("1", "МАЙ 2015", 1)});
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  EXPECT_EQ(keyState(), NoError);
  dropFullNameIndex(root.file("db/BAZA01.DB"));
  ASSERT_EQ(keyState(), KeyNeedsRebuild);
  writeFile("B.DAT", {payment("2", "МАЙ 2015", 1)});
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  EXPECT_EQ(keyState(), NoError);
  EXPECT_EQ(stored().size(), 2u);
  EXPECT_EQ(integrity(root.file("db/BAZA01.DB")), "ok");
}

// Damage that comes while the load runs, after its check at the start (here
// another program drops a key index between two of its files), is mended at
// its end: the keys are checked again with others denied writing and
// rebuilt, so the load leaves them whole.
TEST_F(LoadCrashTest, KeysDamagedWhileTheLoadRunsAreRebuiltAtItsEnd) {
  setSettings();
  writeFile("A.DAT", {payment("1", "МАЙ 2015", 1)});
  writeFile("B.DAT", {payment("2", "МАЙ 2015", 1)});
  // The count starts again from 0 with B.DAT, once A.DAT is stored.
  bool countedA = false, damaged = false;
  PresenterOperator op(boxes, [&](const QByteArray&, qint64 count) {
    if (count > 0) {
      countedA = true;
    } else if (countedA && !damaged) {
      dropFullNameIndex(root.file("db/BAZA01.DB"));
      damaged = true;
    }
  });
  Context c(*process);
  Loader loader(c, op);
  ASSERT_EQ(loader.run(), Loader::Outcome::Loaded);
  ASSERT_TRUE(damaged);
  EXPECT_TRUE(loader.complete());
  EXPECT_EQ(keyState(), NoError);
  EXPECT_EQ(stored().size(), 2u);
  EXPECT_EQ(integrity(root.file("db/BAZA01.DB")), "ok");
}

TEST_F(LoadCrashTest, KilledAtManyMomentsThenRunAgainStoresEveryRecordExactlyOnce) {
  ASSERT_EQ(runProgram(bin("qor"), {"--root", root.path(), "settings", "--input", input, "--protocol", protocolDir}), 0);
  ASSERT_EQ(runProgram(bin("qor-gen"), {"--out", input, "--files", "6", "--records", "15000", "--seed", "5"}), 0);
  const QSet<QByteArray> expected = keysOfFiles(input);
  ASSERT_EQ(expected.size(), 6 * 15000);

  // Each run is killed a little later than the one before; each finds what
  // the previous left, so the kills fall on different moments of the load:
  // inside a file, between commit and delete, in the key rebuild.
  int kills = 0;
  for (int delayMs = 40; delayMs < 3000 && !inputEntries().isEmpty(); delayMs = delayMs * 3 / 2) {
    QProcess p;
    p.setProgram(bin("qor"));
    p.setArguments({"--root", root.path(), "load"});
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start();
    ASSERT_TRUE(p.waitForStarted());
    if (!p.waitForFinished(delayMs)) {
      ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
      p.waitForFinished();
      ++kills;
    }
  }
  EXPECT_GE(kills, 3);
  ASSERT_EQ(runProgram(bin("qor"), {"--root", root.path(), "load"}), 0);

  EXPECT_TRUE(inputEntries().isEmpty());
  const std::vector<Record> rows = stored();
  QSet<QByteArray> keys;
  for (const Record& r : rows) keys.insert(keyOf(r));
  EXPECT_EQ(rows.size(), static_cast<size_t>(expected.size()));
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(integrity(root.file("db/BAZA01.DB")), "ok");
}

// On either engine: two contexts of one program, each its own connection.
using LoadBesideFill = EngineLoadFixture;

TEST_P(LoadBesideFill, LoadAndFillAtOnceEndWithEverythingLoadedComposedAndWhole) {
  setSettings();
  // Records of an older version, whose full names the fill must compose.
  {
    Context c(*process);
    TableFile& f = c.dictionary().file(TableId::BAZA01);
    ASSERT_TRUE(f.create());
    ASSERT_TRUE(f.open(OpenMode::Shared));
    ASSERT_TRUE(f.beginTransaction());
    for (int i = 0; i < 20000; ++i) {
      buildPensionerRecord(payment(QStringLiteral("OLD%1").arg(i), "МАЙ 2014", i, i), f.record());
      f.record().setText(BAZ::FIO, QByteArrayView());
      ASSERT_TRUE(f.add());
    }
    ASSERT_TRUE(f.commit());
    f.close();
  }
  ASSERT_EQ(runProgram(bin("qor-gen"), {"--out", input, "--files", "4", "--records", "10000", "--seed", "9"}), 0);
  const QSet<QByteArray> incoming = keysOfFiles(input);

  RecordingPresenter fillBoxes;
  RedisplayLog fillLog;
  bool filled = false;
  Loader::Outcome outcome = Loader::Outcome::NotStarted;
  std::thread loadThread([&] {
    Context c(*process);
    LogOperator op(boxes, redisplays);
    outcome = Loader(c, op).run();
  });
  std::thread fillThread([&] {
    Context c(*process);
    LogOperator op(fillBoxes, fillLog);
    filled = FullNameFill(c, op).run();
  });
  loadThread.join();
  fillThread.join();

  EXPECT_EQ(outcome, Loader::Outcome::Loaded);
  EXPECT_TRUE(filled);
  EXPECT_TRUE(inputEntries().isEmpty());
  const std::vector<Record> rows = stored();
  EXPECT_EQ(rows.size(), 20000u + incoming.size());
  QSet<QByteArray> keys;
  int stale = 0;
  for (const Record& r : rows) {
    keys.insert(keyOf(r));
    if (r.text(BAZ::FIO) != composeFullName(r.text(BAZ::FM), r.text(BAZ::IM), r.text(BAZ::OT)).leftJustified(72, ' '))
      ++stale;
  }
  EXPECT_EQ(stale, 0);
  for (const QByteArray& k : incoming) ASSERT_TRUE(keys.contains(k)) << k.toStdString();
  // Each window showed its own run's values, not the other's.
  EXPECT_TRUE(fillLog.lastMessage.startsWith(cp(QStringLiteral("ОБРАБАТЫВАЕТСЯ ЗАПИСЬ"))));
  EXPECT_TRUE(redisplays.lastMessage.startsWith(cp(QStringLiteral("ОБРАБАТЫВАЕТСЯ ФАЙЛ"))));
  if (!onServer()) {
    EXPECT_EQ(integrity(root.file("db/BAZA01.DB")), "ok");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, LoadBesideFill, kBothEngines, engineName);

}  // namespace
}  // namespace qor::test
