// A user who may read the data folder but not write it. As root the probe
// runs as "nobody" through setpriv (root can write anything); as any other
// user the files and the folder are made read-only for the probe, which runs
// as the same user.

#include "StorageFixture.h"

#include "process/Context.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace qor;
using namespace qor::test;

namespace {

struct ProbeRun {
  int exitCode = -1;
  QByteArray out;
  QString err;
};

class ReadOnlyUserTest : public StorageTest {
protected:
  void SetUp() override {
    StorageTest::SetUp();
    qputenv("QOR_OWNER_PASSWORD", "qwertyu");
    asRoot = ::geteuid() == 0;
    // Fails rather than skips: without another user the fault goes unseen.
    if (asRoot) {
      ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty());
    }
  }
  void TearDown() override {
    for (const char* f : {"", "/BAZA01.DB", "/BAZA01.DB-wal", "/BAZA01.DB-shm", "/NASTR.DB", "/NASTR.DB-wal",
                          "/NASTR.DB-shm", "/BAZA02.DAT"})
      ::chmod(QFile::encodeName(root.file(QStringLiteral("db")) + QLatin1String(f)).constData(), 0700);
    StorageTest::TearDown();
  }

  // Every table with one record, stored and closed as a program leaves them.
  void storeOneEach() {
    Context ctx(*process);
    for (TableId id : {TableId::BAZA01, TableId::NASTR, TableId::BAZA02}) {
      FileManager& m = ctx.dictionary().access(id);
      m.record().clear();
      ASSERT_TRUE(m.insert()) << tableDef(id).label;
    }
  }

  // What an administrator does to let another user read: the folders and
  // files readable by all. As the same user, nothing may be written instead.
  void grantReadOnly() {
    const mode_t dirMode = asRoot ? 0755 : 0555, fileMode = asRoot ? 0644 : 0444;
    ::chmod(QFile::encodeName(root.path()).constData(), asRoot ? 0755 : 0700);
    const QDir db(root.file(QStringLiteral("db")));
    for (const QString& f : db.entryList(QDir::Files))
      ::chmod(QFile::encodeName(db.filePath(f)).constData(), fileMode);
    ::chmod(QFile::encodeName(db.path()).constData(), dirMode);
  }

  ProbeRun probe(const char* table) {
    QStringList args = {QStringLiteral(STORAGE_PROBE), root.path(), QLatin1String(table),
                        QStringLiteral("manager"), QStringLiteral("0")};
    QProcess p;
    if (asRoot)
      p.start(QStringLiteral("setpriv"),
              QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + args);
    else
      p.start(args.takeFirst(), args);
    ProbeRun run;
    if (!p.waitForFinished(30000)) return run;
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput();
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
  }

  QString accessDenied(const QString& path) {
    return QStringLiteral("Access Denied: Could not get write access to %1 so trying read-only.\n").arg(path);
  }

  bool asRoot = false;
};

// The reader sees what another program committed a moment ago, while those
// commits are still only in the -wal file.
TEST_F(ReadOnlyUserTest, SeesEveryCommitWhileAWriterHasTheTableOpen) {
  storeOneEach();
  // Readable by others before the writer opens: its -wal and -shm take the mode.
  ::chmod(QFile::encodeName(dbPath("BAZA01.DB")).constData(), 0644);
  ::chmod(QFile::encodeName(dbPath("NASTR.DB")).constData(), 0644);
  Context writer(*process);
  for (TableId id : {TableId::BAZA01, TableId::NASTR}) {
    TableFile& f = writer.dictionary().file(id);
    ASSERT_TRUE(f.open(OpenMode::Shared)) << f.error().text.toStdString();
    for (int i = 0; i < 2; ++i) {
      f.record().clear();
      f.record().setText(0, QByteArray::number(i + 2));
      ASSERT_TRUE(f.add()) << f.error().text.toStdString();
    }
    const QString wal = f.path() + QStringLiteral("-wal");
    ASSERT_GT(QFileInfo(wal).size(), 0) << "the new records must still be in the -wal file";
  }
  grantReadOnly();
  for (const char* table : {"BAZA01", "NASTR"}) {
    const ProbeRun run = probe(table);
    EXPECT_EQ(run.out, QByteArray("opened read-only 3\n")) << table << run.err.toStdString();
    EXPECT_EQ(run.err, accessDenied(dbPath(tableDef(tableByLabel(table)->id).fileName + 3)));
  }
  const ProbeRun handOff = probe("BAZA02");
  EXPECT_EQ(handOff.out, QByteArray("opened read-only 1\n")) << handOff.err.toStdString();
  EXPECT_EQ(handOff.err, accessDenied(dbPath("BAZA02.DAT")));
}

// Nobody has the table open: without a -shm file it may write, this SQLite
// cannot read it safely, so the open fails and says why; it shows nothing
// rather than what the file alone holds.
TEST_F(ReadOnlyUserTest, WithoutAWriterTheOpenFailsAndSaysWhy) {
  storeOneEach();
  grantReadOnly();
  for (const char* table : {"BAZA01", "NASTR"}) {
    const ProbeRun run = probe(table);
    const QString path = dbPath(tableDef(tableByLabel(table)->id).fileName + 3);
    EXPECT_EQ(run.exitCode, 1) << table;
    EXPECT_EQ(run.out, QByteArray()) << table;
    EXPECT_TRUE(run.err.startsWith(accessDenied(path))) << run.err.toStdString();
    const QString failed = QStringLiteral("File Access Error: File %1 could not be opened.  Error: Access Denied ("
                                          "without write access to its folder the table can be read only while "
                                          "a program that may write it has it open").arg(path);
    EXPECT_TRUE(run.err.contains(failed)) << run.err.toStdString();
  }
}

}  // namespace
