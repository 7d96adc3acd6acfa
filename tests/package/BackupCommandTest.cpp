// qor backup DIR and qor restore FOLDER: a checked copy taken while the
// tables are in use, and its way back into an empty root, never over one.

#include "AdminFixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <random>
#include <signal.h>
#include <sys/stat.h>

namespace qor::test {
namespace {

class BackupCommandTest : public AdminFixture {
public:
  // Makes a backup below a new folder and returns the backup folder.
  QString backup() {
    const QString dir = rootOf(QStringLiteral("backups"));
    const Outcome r = qor({QStringLiteral("backup"), dir});
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    const QStringList lines = r.text().split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
  }
  static QStringList files(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

TEST_F(BackupCommandTest, ABackupRestoredGivesBackEveryTable) {
  populate();
  // The backup only reads the root: no -wal, -shm or other file is left.
  const QStringList before = files(data(QStringLiteral("db")));
  const QString folder = backup();
  EXPECT_EQ(files(data(QStringLiteral("db"))), before);
  ASSERT_FALSE(folder.isEmpty());
  EXPECT_EQ(QFileInfo(folder).absolutePath(), root.file(QStringLiteral("backups")));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^qor-\\d{8}-\\d{6}$")).match(QFileInfo(folder).fileName()).hasMatch())
      << folder.toStdString();
  EXPECT_EQ(files(folder), (QStringList{"BAZA01.DB", "BAZA02.DAT", "NASTR.DB", "QOR_W.INI", "manifest.json"}));
  EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
  // Still encrypted: the copy does not start with SQLite's plain header.
  EXPECT_FALSE(readFile(folder + QStringLiteral("/BAZA01.DB")).startsWith("SQLite format 3"));

  const QString fresh = rootOf(QStringLiteral("fresh"));
  const Outcome r = qor(fresh, {QStringLiteral("restore"), folder});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(dumpAll(fresh), dumpAll(data(QString())));
  EXPECT_EQ(readFile(fresh + QStringLiteral("/QOR_W.INI")), readFile(data(QStringLiteral("QOR_W.INI"))));
  EXPECT_EQ(qor(fresh, {QStringLiteral("check")}).status, 0);
}

TEST_F(BackupCommandTest, TheCopyIsTakenBesideAWriterAndHoldsOnlyWhatItCommitted) {
  populate(20);
  Process process(data(QString()));
  Context context(process);
  TableFile& baz = context.dictionary().file(TableId::BAZA01);
  ASSERT_TRUE(baz.open(OpenMode::Shared));
  ASSERT_TRUE(baz.beginTransaction());
  pensioner(baz.record(), 999);
  ASSERT_TRUE(baz.add());  // not committed while the backup runs

  const QString folder = backup();
  ASSERT_TRUE(baz.commit());
  baz.close();
  const QString fresh = rootOf(QStringLiteral("fresh"));
  ASSERT_EQ(qor(fresh, {QStringLiteral("restore"), folder}).status, 0);
  EXPECT_EQ(qor(fresh, {QStringLiteral("dump"), QStringLiteral("BAZA01")}).out.count('\n'), 20);
  EXPECT_EQ(qor({QStringLiteral("dump"), QStringLiteral("BAZA01")}).out.count('\n'), 21);
}

TEST_F(BackupCommandTest, ThePasswordFileStaysOutOfTheBackup) {
  populate();
  const QString folder = backup();
  const QByteArray password = readFile(configDir + QStringLiteral("/owner-password")).trimmed();
  ASSERT_FALSE(password.isEmpty());
  for (const QString& f : files(folder)) EXPECT_FALSE(readFile(folder + u'/' + f).contains(password)) << f.toStdString();
}

TEST_F(BackupCommandTest, RestoreRefusesARootWithTablesAndChangesNothing) {
  populate();
  const QString folder = backup();
  const QString used = rootOf(QStringLiteral("used"));
  ASSERT_TRUE(QDir(used).mkpath(QStringLiteral("db")));
  ASSERT_TRUE(writeFile(used + QStringLiteral("/db/BAZA02.DAT"), QByteArray(365, 'x')));
  const Outcome r = qor(used, {QStringLiteral("restore"), folder});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.contains("BAZA02.DAT exists")) << r.err.toStdString();
  EXPECT_EQ(files(used + QStringLiteral("/db")), QStringList{"BAZA02.DAT"});
  EXPECT_EQ(readFile(used + QStringLiteral("/db/BAZA02.DAT")), QByteArray(365, 'x'));
}

TEST_F(BackupCommandTest, RestoreRefusesADamagedBackupBeforeWritingAnything) {
  populate();
  const QString folder = backup();
  ASSERT_TRUE(writeFile(folder + QStringLiteral("/BAZA02.DAT"), "cut", QIODevice::Append));
  const QString fresh = rootOf(QStringLiteral("fresh"));
  const Outcome r = qor(fresh, {QStringLiteral("restore"), folder});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.contains("does not check out")) << r.err.toStdString();
  EXPECT_TRUE(QDir(fresh).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(BackupCommandTest, RestoreNeedsTheOwnerPasswordTheBackupWasMadeWith) {
  populate();
  const QString folder = backup();
  ASSERT_TRUE(writeFile(configDir + QStringLiteral("/owner-password"), "another\n"));
  const QString fresh = rootOf(QStringLiteral("fresh"));
  const Outcome r = qor(fresh, {QStringLiteral("restore"), folder});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.contains("BAZA01")) << r.err.toStdString();
  EXPECT_TRUE(QDir(fresh).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(BackupCommandTest, ABackupThatCannotBeMadeLeavesNoFolder) {
  populate();
  // A damaged BAZA02 cannot be copied whole: no half backup may remain.
  ASSERT_TRUE(writeFile(data(QStringLiteral("db/BAZA02.DAT")), "cut", QIODevice::Append));
  const QString dir = rootOf(QStringLiteral("backups"));
  Outcome r = qor({QStringLiteral("backup"), dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

  r = qor({QStringLiteral("backup"), root.file(QStringLiteral("no-such-folder"))});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("no-such-folder"))));
}

TEST_F(BackupCommandTest, TwoBackupsInOneSecondGetFoldersOfTheirOwn) {
  populate(5);
  const QString first = backup();
  const QString second = backup();
  EXPECT_NE(first, second);
  EXPECT_EQ(files(first), files(second));
}


// A root without tables, or one that lost BAZA01, gives no backup: a wrong
// root in a cron line must not make an empty backup every night.
TEST_F(BackupCommandTest, ARootWithoutItsTablesGivesNoBackup) {
  const QString dir = rootOf(QStringLiteral("backups"));
  auto nothingIn = [&] { return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty(); };
  for (const QString& at : {rootOf(QStringLiteral("empty")), root.file(QStringLiteral("not-there"))}) {
    const Outcome r = qor(at, {QStringLiteral("backup"), dir});
    EXPECT_EQ(r.status, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains((at + QStringLiteral(" holds no tables")).toUtf8())) << r.err.toStdString();
    EXPECT_TRUE(nothingIn());
  }
  populate(3);
  QFile::remove(data(QStringLiteral("db/BAZA01.DB")));
  const Outcome r = qor({QStringLiteral("backup"), dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.contains("BAZA01 is missing")) << r.err.toStdString();
  EXPECT_TRUE(nothingIn());
}

// A link where QOR_W.INI should be is skipped with a line, never followed.
TEST_F(BackupCommandTest, ALinkAtTheIniIsSkippedNotFollowed) {
  populate(3);
  const QString elsewhere = root.file(QStringLiteral("someone-elses.txt"));
  ASSERT_TRUE(writeFile(elsewhere, "not ours"));
  QFile::remove(data(QStringLiteral("QOR_W.INI")));
  ASSERT_TRUE(QFile::link(elsewhere, data(QStringLiteral("QOR_W.INI"))));
  const Outcome r = qor({QStringLiteral("backup"), rootOf(QStringLiteral("backups"))});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_TRUE(r.text().contains(data(QStringLiteral("QOR_W.INI")) + QStringLiteral(": skipped, it is a symbolic link")))
      << r.out.toStdString();
  const QString folder = r.text().split(u'\n', Qt::SkipEmptyParts).last();
  EXPECT_EQ(files(folder), (QStringList{"BAZA01.DB", "BAZA02.DAT", "NASTR.DB", "manifest.json"}));
  EXPECT_FALSE(readFile(folder + QStringLiteral("/manifest.json")).contains("QOR_W.INI"));
}

// A folder that is not what its manifest lists is refused, saying what
// differs, and nothing is written into the root.
TEST_F(BackupCommandTest, RestoreRefusesAFolderThatDiffersFromItsManifest) {
  populate(12);
  const QString other = rootOf(QStringLiteral("other"));
  ASSERT_TRUE(QDir(data(QString())).rename(QStringLiteral("db/BAZA02.DAT"), other + QStringLiteral("/BAZA02.DAT")));
  const QString folder = backup();
  struct Case {
    const char* name;
    const char* says;
    std::function<void(const QString&)> change;
  };
  auto editManifest = [](const QString& f, const QByteArray& from, const QByteArray& to) {
    QByteArray json = readFile(f + QStringLiteral("/manifest.json"));
    ASSERT_TRUE(json.contains(from)) << json.toStdString();
    json.replace(from, to);
    ASSERT_TRUE(writeFile(f + QStringLiteral("/manifest.json"), json));
  };
  const std::vector<Case> cases{
      {"no manifest", "manifest.json: No such file or directory",
       [](const QString& f) { QFile::remove(f + QStringLiteral("/manifest.json")); }},
      {"a manifest that is none", "not a manifest of qor backup",
       [](const QString& f) { writeFile(f + QStringLiteral("/manifest.json"), "{}"); }},
      {"a table gone", "BAZA01.DB is missing (the manifest lists 12 records)",
       [](const QString& f) { QFile::remove(f + QStringLiteral("/BAZA01.DB")); }},
      {"a count edited", "BAZA01.DB holds 12 records, the manifest 13",
       [&](const QString& f) { editManifest(f, "\"records\": 12", "\"records\": 13"); }},
      {"a checksum edited", "BAZA01.DB holds other records than the manifest's",
       [&](const QString& f) {
         const QByteArray json = readFile(f + QStringLiteral("/manifest.json"));
         const qsizetype at = json.indexOf("\"sha256\": \"", json.indexOf("BAZA01.DB")) + 11;
         editManifest(f, json.mid(at, 4), json.mid(at, 4) == "0000" ? "1111" : "0000");
       }},
      {"a table the manifest does not list", "BAZA02.DAT is there but the manifest does not list it",
       [&](const QString& f) { QFile::copy(other + QStringLiteral("/BAZA02.DAT"), f + QStringLiteral("/BAZA02.DAT")); }},
      {"the INI changed", "QOR_W.INI differs from the manifest's",
       [](const QString& f) { writeFile(f + QStringLiteral("/QOR_W.INI"), "[Main]\r\nXPos=99\r\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString copy = root.file(QStringLiteral("copy"));
    QDir(copy).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(copy));
    for (const QString& f : files(folder)) ASSERT_TRUE(QFile::copy(folder + u'/' + f, copy + u'/' + f));
    c.change(copy);
    const QString fresh = root.file(QStringLiteral("fresh"));
    const Outcome r = qor(fresh, {QStringLiteral("restore"), copy});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("nothing was changed")) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(fresh));
  }
}

// Starts qor and kills it with SIGKILL after `delayMs`; true when it was
// still running then.
bool killedAfter(const QStringList& args, int delayMs) {
  QProcess p;
  p.start(binary("qor"), args);
  if (!p.waitForStarted()) return false;
  if (p.waitForFinished(delayMs)) return false;
  ::kill(pid_t(p.processId()), SIGKILL);
  p.waitForFinished();
  return true;
}

constexpr int kKills = 10;

int elapsedMs(const std::function<void()>& run) {
  QElapsedTimer t;
  t.start();
  run();
  return int(t.elapsed());
}

// Backups killed at random moments: whatever carries a backup's name is a
// whole backup, what a killed one left is no backup a restore takes, and the
// next backup clears it away.
TEST_F(BackupCommandTest, KilledBackupsLeaveNoFolderUnderABackupsName) {
  populate(3000);
  const QString dir = rootOf(QStringLiteral("backups"));
  const QString expected = QString::fromUtf8(dumpAll(data(QString())));
  const int measured = std::max(50, elapsedMs([&] { backup(); }));
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  std::mt19937 rng(2026);
  int kills = 0, span = measured;
  // A run that ended before its kill had less time than measured: the
  // moments are drawn from a shorter span then.
  for (int round = 0; kills < kKills && round < 4 * kKills; ++round) {
    if (killedAfter({QStringLiteral("--root"), data(QString()), QStringLiteral("backup"), dir},
                    std::uniform_int_distribution<int>(0, span)(rng)))
      ++kills;
    else
      span = std::max(10, span * 3 / 4);
  }
  EXPECT_EQ(kills, kKills);
  int n = 0;
  for (const QString& entry : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    SCOPED_TRACE(entry.toStdString());
    const QString fresh = root.file(QStringLiteral("fresh-%1").arg(++n));
    const Outcome r = qor(fresh, {QStringLiteral("restore"), dir + u'/' + entry});
    if (entry.startsWith(u'.')) {
      EXPECT_NE(r.status, 0) << "a killed backup's folder was restored";
    } else {
      EXPECT_TRUE(entry.startsWith(QStringLiteral("qor-")));
      ASSERT_EQ(r.status, 0) << r.err.toStdString();
      EXPECT_EQ(QString::fromUtf8(dumpAll(fresh)), expected);
    }
  }
  // The next backup removes what the killed ones left.
  const QString last = backup();
  for (const QString& entry : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
    EXPECT_TRUE(entry.startsWith(QStringLiteral("qor-"))) << entry.toStdString();
  EXPECT_FALSE(last.isEmpty());
}

// Restores killed at random moments leave the tables under their final
// names all or none, and the next restore clears up and succeeds.
TEST_F(BackupCommandTest, KilledRestoresLeaveAllTablesOrNone) {
  populate(3000);
  const QString folder = backup();
  const QByteArray expected = dumpAll(data(QString()));
  const QString probe = root.file(QStringLiteral("probe"));
  int span = std::max(50, elapsedMs([&] { qor(probe, {QStringLiteral("restore"), folder}); }));
  std::mt19937 rng(21);
  int kills = 0;
  for (int round = 0; kills < kKills && round < 4 * kKills; ++round) {
    SCOPED_TRACE(round);
    const QString at = root.file(QStringLiteral("restored"));
    QDir(at).removeRecursively();
    // A root with db/ already there takes the files one by one, with a
    // list of them for the next restore; one without gets db/ whole.
    const bool oneByOne = round % 2;
    if (oneByOne) {
      ASSERT_TRUE(QDir().mkpath(at + QStringLiteral("/db")));
    }
    const bool killed = killedAfter({QStringLiteral("--root"), at, QStringLiteral("restore"), folder},
                                    std::uniform_int_distribution<int>(0, span)(rng));
    kills += killed;
    if (!killed) span = std::max(10, span * 3 / 4);
    int present = 0;
    for (const char* f : {"/db/NASTR.DB", "/db/BAZA01.DB", "/db/BAZA02.DAT"}) present += QFileInfo::exists(at + QLatin1String(f));
    const bool listLeft = !QDir(at + QStringLiteral("/db")).entryList({QStringLiteral(".restore-*")}, QDir::Files | QDir::Hidden).isEmpty();
    if (!oneByOne || !listLeft) {
      EXPECT_TRUE(present == 0 || present == 3) << present;
    }
    if (present < 3 || listLeft) {
      // The next restore into the same root takes up what the killed one left.
      const Outcome again = qor(at, {QStringLiteral("restore"), folder});
      ASSERT_EQ(again.status, 0) << again.err.toStdString();
    }
    EXPECT_TRUE(killed || present == 3);
    EXPECT_EQ(dumpAll(at), expected);
    for (const QString& entry : QDir(at).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
      EXPECT_FALSE(entry.contains(QStringLiteral(".restore-"))) << entry.toStdString();
    for (const QString& entry : QDir(at + QStringLiteral("/db")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
      EXPECT_FALSE(entry.contains(QStringLiteral(".restore-"))) << entry.toStdString();
  }
  EXPECT_EQ(kills, kKills);
}

// The root and db/ a restore makes hold personal data: owner-only, whatever
// the umask.
TEST_F(BackupCommandTest, ARestoreMakesItsFoldersOwnerOnlyWhateverTheUmask) {
  populate(3);
  const QString folder = backup();
  const QString fresh = root.file(QStringLiteral("new/fresh"));
  QProcess p;
  p.start(QStringLiteral("bash"), {"-c", "umask 000; exec \"$0\" \"$@\"", binary("qor"), "--root", fresh, "restore", folder});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  for (const QString& dir : {root.file(QStringLiteral("new")), fresh, fresh + QStringLiteral("/db")}) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir.toStdString();
  }
  for (const QString& f : files(fresh + QStringLiteral("/db"))) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fresh + QStringLiteral("/db/") + f).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << f.toStdString();
  }
}

}  // namespace
}  // namespace qor::test
