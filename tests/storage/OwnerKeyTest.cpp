#include "StorageFixture.h"

#include "platform/storage/OwnerKey.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace qor;
using namespace qor::test;

namespace {

using OwnerKeyTest = StorageTest;

TEST_F(OwnerKeyTest, GeneratedAtFirstCreationOwnerOnlyOutsideTheData) {
  ASSERT_FALSE(OwnerKey::configured());
  {
    Dictionary dict(*process);
    ASSERT_TRUE(dict.access(TableId::BAZA01).useFile());
  }
  const QString file = OwnerKey::passwordFile();
  EXPECT_TRUE(file.startsWith(configDir));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const QByteArray pw = readAll(file).trimmed();
  ASSERT_EQ(pw.size(), 7);
  for (char c : pw) EXPECT_TRUE(c >= 'a' && c <= 'z');
  EXPECT_EQ(presenter->count(), 0);

  // The next start opens the file with the stored password and keeps it.
  restart();
  Dictionary dict(*process);
  EXPECT_TRUE(dict.access(TableId::BAZA01).useFile());
  EXPECT_EQ(readAll(file).trimmed(), pw);
}

TEST_F(OwnerKeyTest, NoPasswordIsMadeUpForAnExistingFile) {
  qputenv("QOR_OWNER_PASSWORD", "secretx");
  {
    Dictionary dict(*process);
    ASSERT_TRUE(dict.access(TableId::BAZA01).useFile());
  }
  qunsetenv("QOR_OWNER_PASSWORD");
  restart();
  Dictionary dict(*process);
  EXPECT_FALSE(dict.access(TableId::BAZA01).useFile());
  EXPECT_FALSE(QFile::exists(OwnerKey::passwordFile()));
  ASSERT_EQ(presenter->titles(), QStringList{QStringLiteral("File Access Error")});
}

TEST_F(OwnerKeyTest, AFileOthersCanReadIsRefused) {
  QDir().mkpath(configDir);
  QFile f(OwnerKey::passwordFile());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("abcdefg\n");
  f.close();
  ::chmod(QFile::encodeName(f.fileName()).constData(), 0644);
  OwnerKey key(root.path());
  QByteArray k;
  QString why;
  EXPECT_FALSE(key.keyFor(QByteArray(16, 'x'), true, &k, &why));
  EXPECT_TRUE(why.contains(QStringLiteral("owner only")));
  EXPECT_FALSE(why.contains(QStringLiteral("abcdefg")));
  ::chmod(QFile::encodeName(f.fileName()).constData(), 0600);
  EXPECT_TRUE(key.keyFor(QByteArray(16, 'x'), true, &k, &why));
}

TEST_F(OwnerKeyTest, KeyIsThePassphraseDerivationOfSqlcipher) {
  // PBKDF2-HMAC-SHA1, 64000 iterations, 32 bytes: the same key the shell
  // derives from PRAGMA key = 'abcdefg' for this salt.
  qputenv("QOR_OWNER_PASSWORD", "abcdefg");
  OwnerKey key(root.path());
  QByteArray k, again;
  QString why;
  const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
  ASSERT_TRUE(key.keyFor(salt, false, &k, &why));
  ASSERT_TRUE(key.keyFor(salt, false, &again, &why));
  EXPECT_EQ(k, again);
  EXPECT_TRUE(k.startsWith("x'"));
  EXPECT_EQ(k.size(), 2 + 64 + 32 + 1);
  EXPECT_TRUE(k.endsWith("00112233445566778899aabbccddeeff'"));
  // The known answer, worked out apart from this code (PBKDF2 of RFC 8018).
  EXPECT_EQ(k, QByteArray("x'bf4c5f2405bfae4446f5e0ec920b27580acbf15b823714132896262491caf3b6"
                          "00112233445566778899aabbccddeeff'"));
}

// However the configuration path reaches the data folder, the password is
// neither read from there nor written there; a password file with a second
// name (one that could sit in the data folder) is refused too.
TEST_F(OwnerKeyTest, APasswordFileThatResolvesIntoTheDataFolderIsRefused) {
  ASSERT_TRUE(root.mkdir(QStringLiteral("db/sub")));
  ASSERT_TRUE(root.mkdir(QStringLiteral("elsewhere")));
  ASSERT_TRUE(QFile::link(root.file(QStringLiteral("db")), root.file(QStringLiteral("to-db"))));
  ASSERT_TRUE(QFile::link(root.file(QStringLiteral("db/sub")), root.file(QStringLiteral("to-sub"))));
  const struct {
    const char* what;
    QString configDir;
  } cases[] = {
      {"a symlink to the data folder", root.file(QStringLiteral("to-db"))},
      {"a symlink to a folder in it", root.file(QStringLiteral("to-sub"))},
      {"a path through a symlink", root.file(QStringLiteral("to-db/sub"))},
      {"a path with ..", root.file(QStringLiteral("elsewhere/../to-db"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qputenv("QOR_CONFIG_DIR", QFile::encodeName(c.configDir));
    const QString stored = c.configDir + QStringLiteral("/owner-password");
    for (bool present : {false, true}) {
      if (present) {
        QFile f(stored);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("abcdefg\n");
        f.close();
        ::chmod(QFile::encodeName(stored).constData(), 0600);
      }
      OwnerKey key(root.path());
      QByteArray k;
      QString why;
      EXPECT_FALSE(key.keyFor(QByteArray(16, 'x'), true, &k, &why)) << (present ? "stored" : "generated");
      EXPECT_TRUE(why.contains(QStringLiteral("must not lie in the data directory"))) << why.toStdString();
      EXPECT_EQ(QFile::exists(stored), present);  // nothing generated into the data folder
      QFile::remove(stored);
    }
  }

  qputenv("QOR_CONFIG_DIR", QFile::encodeName(configDir));
  QDir().mkpath(configDir);
  QFile f(root.file(QStringLiteral("db/copy")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("abcdefg\n");
  f.close();
  ::chmod(QFile::encodeName(f.fileName()).constData(), 0600);
  ASSERT_EQ(::link(QFile::encodeName(f.fileName()).constData(),
                   QFile::encodeName(OwnerKey::passwordFile()).constData()),
            0);
  OwnerKey key(root.path());
  QByteArray k;
  QString why;
  EXPECT_FALSE(key.keyFor(QByteArray(16, 'x'), true, &k, &why));
  EXPECT_TRUE(why.contains(QStringLiteral("other links"))) << why.toStdString();
  ASSERT_TRUE(QFile::remove(f.fileName()));  // its only name now: accepted
  EXPECT_TRUE(key.keyFor(QByteArray(16, 'x'), true, &k, &why)) << why.toStdString();
}

}  // namespace
