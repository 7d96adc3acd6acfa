/*
 * Checks how a directory setting becomes a path prefix, and how an input directory is opened,
 * listed, read and cleared, using real files in a temporary root. A test fills the folder, opens
 * an InputDirectory on it and then addresses entries by bare name. openFile gives its verdict as
 * an EntryProblem and fills the InputFile handed to it, from which records are read one at a time.
 * The identity taken from that file, or from lstat for a link, is what remove needs before it
 * deletes a name.
 */
#include "loading/InputDirectory.h"
#include "data/Tables.h"

#include "TestRoot.h"
#include "Unprivileged.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qor {
namespace {

// Returns void because ASSERT_TRUE needs that, and a failed open ends only this helper, not the
// calling test. The file is closed on return, so its bytes are on disk for the next step.
void write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

struct PrefixCase {
  const char* setting;
  const char* prefix;
};

// Trailing blanks go before the separator is looked for, so "/data/in   " gives "/data/in/". A
// blank setting stays empty: adding a separator there would turn it into the root directory. A
// closing backslash counts as a separator too.
TEST(DirectoryPrefix, AddsASeparatorOnlyWhenMissing) {
  const PrefixCase cases[] = {
      {"/data/in/", "/data/in/"}, {"/data/in", "/data/in/"}, {"C:\\QOR\\IN\\", "C:\\QOR\\IN\\"},
      {"/data/in   ", "/data/in/"}, {"", ""}, {"    ", ""},
  };
  for (const PrefixCase& c : cases)
    EXPECT_EQ(directoryPrefix(QString::fromUtf8(c.setting)), QString::fromUtf8(c.prefix)) << c.setting;
}

class InputDirectoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(root.mkdir("in"));
    in = root.file("in");
  }
  test::TestRoot root;
  QString in;
};

TEST_F(InputDirectoryTest, ListsInByteOrderAndSkipsDotEntries) {
  for (const char* name : {"b.dat", "B.DAT", "a.dat", "Ж.dat", ".hidden", "a.dat~"})
    write(in + u'/' + QString::fromUtf8(name), {});
  ASSERT_TRUE(QDir(in).mkdir("sub"));
  InputDirectory d;
  ASSERT_TRUE(d.open(in));
  // Capitals sort before small letters (B is 0x42, a is 0x61), a name before its own extension,
  // and the Cyrillic name last because its UTF-8 starts with 0xD0. The subfolder is listed as
  // well; openFile is what refuses it.
  const std::vector<QByteArray> expected = {"B.DAT", "a.dat", "a.dat~", "b.dat", "sub",
                                            QString::fromUtf8("Ж.dat").toUtf8()};
  EXPECT_EQ(d.list(), expected);
  // The argument is the path of a file to leave out: five of the six names remain.
  EXPECT_EQ(d.list(in + QStringLiteral("/b.dat")).size(), expected.size() - 1);
}

TEST_F(InputDirectoryTest, MissingOrBlankDirectoryDoesNotOpen) {
  InputDirectory d;
  EXPECT_FALSE(d.open(QString()));
  EXPECT_FALSE(d.open(root.file("nowhere/")));
  write(root.file("plain"), "x");
  EXPECT_FALSE(d.open(root.file("plain/")));
}

TEST_F(InputDirectoryTest, EntriesThatAreNoInputFileAreNamedAndKept) {
  ASSERT_TRUE(QDir(in).mkdir("sub"));
  write(in + "/short.dat", QByteArray(kPaymentSize + 1, 'a'));
  write(root.file("outside.dat"), QByteArray(kPaymentSize, 'o'));
  // The target has a valid length, so being a link is the only reason left to refuse it.
  ASSERT_EQ(::symlink(QFile::encodeName(root.file("outside.dat")).constData(),
                      QFile::encodeName(in + "/link.dat").constData()), 0);
  InputDirectory d;
  ASSERT_TRUE(d.open(in));
  InputFile f;
  EXPECT_EQ(d.openFile("sub", kPaymentSize, f), EntryProblem::Directory);
  EXPECT_EQ(d.openFile("short.dat", kPaymentSize, f), EntryProblem::BadLength);
  // The size can be read even though the file was refused.
  EXPECT_EQ(f.size(), kPaymentSize + 1);
  EXPECT_EQ(d.openFile("link.dat", kPaymentSize, f), EntryProblem::Link);
  // Removing the link removes the link alone.
  struct stat link {};
  // lstat describes the link itself; stat would give the identity of the target.
  ASSERT_EQ(::lstat(QFile::encodeName(in + "/link.dat").constData(), &link), 0);
  EXPECT_TRUE(d.remove("link.dat", fileIdOf(link)));
  EXPECT_TRUE(QFile::exists(root.file("outside.dat")));
}

// Between the read and the delete the name may be given to another file
// (a hard link to a table, say): only the file that was read is deleted.
TEST_F(InputDirectoryTest, RemoveDeletesOnlyTheFileThatWasRead) {
  write(in + "/a.dat", QByteArray(kPaymentSize, 'a'));
  // Made while a.dat still exists, so the two cannot share an inode, as a file created after the
  // removal might. Their lengths are equal, which leaves identity as the only difference.
  write(root.file("other.dat"), QByteArray(kPaymentSize, 'o'));
  InputDirectory d;
  ASSERT_TRUE(d.open(in));
  InputFile f;
  ASSERT_EQ(d.openFile("a.dat", kPaymentSize, f), EntryProblem::None);
  const FileId read = f.id();
  f.close();
  ASSERT_TRUE(QFile::remove(in + "/a.dat"));
  ASSERT_EQ(::link(QFile::encodeName(root.file("other.dat")).constData(), QFile::encodeName(in + "/a.dat").constData()), 0);
  EXPECT_FALSE(d.remove("a.dat", read));
  EXPECT_TRUE(QFile::exists(in + "/a.dat"));
}

TEST_F(InputDirectoryTest, AFileThatCannotBeReadIsNamedNoAccess) {
  // Root can read a file whatever its permission bits, so the check has meaning only for an
  // ordinary user.
  if (test::ranAsUnprivilegedUser()) return;
  write(in + "/locked.dat", QByteArray(kPaymentSize, 'l'));
  QFile::setPermissions(in + "/locked.dat", QFileDevice::Permissions());
  InputDirectory d;
  ASSERT_TRUE(d.open(in));
  InputFile f;
  EXPECT_EQ(d.openFile("locked.dat", kPaymentSize, f), EntryProblem::NoAccess);
}

TEST_F(InputDirectoryTest, ReadsRecordsAcrossTheBufferBoundary) {
  QByteArray bytes;
  const int count = 1500;  // more than one buffer's worth
  // Each record starts with its own number, padded with dots, so a lost, repeated or shifted
  // record shows at the index where it happens.
  for (int i = 0; i < count; ++i) bytes += QByteArray::number(i).leftJustified(kPaymentSize, '.');
  write(in + "/p.dat", bytes);
  InputDirectory d;
  ASSERT_TRUE(d.open(in));
  InputFile f;
  ASSERT_EQ(d.openFile("p.dat", kPaymentSize, f), EntryProblem::None);
  EXPECT_EQ(f.recordCount(), count);
  Record r(inptLayout());
  int n = 0;
  while (f.next(r)) {
    ASSERT_EQ(r.bytes(), QByteArray::number(n).leftJustified(kPaymentSize, '.'));
    ++n;
  }
  EXPECT_EQ(n, count);
  // next() gives only true or false, so the reason for stopping is asked for afterwards.
  EXPECT_EQ(f.problem(), EntryProblem::None);
}

}  // namespace
}  // namespace qor
