// qor backup DIR and qor restore FOLDER: a checked copy taken while the
// tables are in use, and its way back into an empty root, never over one.

#include "AdminFixture.h"

#include <QDateTime>
#include <QRegularExpression>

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
  const QString folder = backup();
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

}  // namespace
}  // namespace qor::test
