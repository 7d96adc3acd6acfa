// What a load and a fill must never do, whatever the settings, the folders
// and the tables they meet: read or delete the program's own files, store a
// record the unique key should refuse, write into a damaged table, consume
// files whose rejections could not be recorded.

#include "LoadFixture.h"

#include "loading/FullNameFill.h"
#include "loading/LoadRecord.h"
#include "loading/Loader.h"
#include "platform/storage/Sqlite.h"

#include <QCryptographicHash>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace qor::test {
namespace {

constexpr int kReadWrite = 0x00000002;  // SQLITE_OPEN_READWRITE
constexpr qint64 kPage = 4096;          // the cipher page size of BAZA01, SQLite's default for NASTR

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Overwrites `bytes.size()` bytes of a file at `offset`, as a bad sector or
// a stray write would.
void damage(const QString& path, qint64 offset, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_GE(f.size(), offset + bytes.size());
  ASSERT_TRUE(f.seek(offset));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// Runs SQL on BAZA01 as an administrator's sqlcipher shell would.
void baza01Sql(const QString& path, const QByteArray& sql) {
  sql::Database db;
  ASSERT_EQ(db.open(path, kReadWrite), 0);
  db.exec("PRAGMA key = 'testpwd'");
  db.exec("PRAGMA cipher_page_size = 4096");
  ASSERT_EQ(db.exec(sql.constData()), 0) << db.errorMessage().toStdString();
}

class LoadSafetyTest : public LoadFixture {
protected:
  bool fill() {
    Context c(*process);
    LogOperator op(boxes, redisplays);
    return FullNameFill(c, op).run();
  }
  // Records stored in BAZA01 before the load, as an earlier month left them.
  void storeEarlier(int count) {
    Context c(*process);
    TableFile& f = c.dictionary().file(TableId::BAZA01);
    if (!f.exists()) {
      ASSERT_TRUE(f.create());
    }
    ASSERT_TRUE(f.open(OpenMode::Shared));
    ASSERT_TRUE(f.beginTransaction());
    for (int i = 0; i < count; ++i) {
      buildPensionerRecord(payment(QStringLiteral("E%1").arg(i), "МАЙ 2014", i, i), f.record());
      ASSERT_TRUE(f.add());
    }
    ASSERT_TRUE(f.commit());
    f.close();
  }
  QString db(const QString& name) const { return root.file("db/" + name); }
  // Files of the program whose lengths would pass for payment files.
  void writeProgramFiles() {
    writeBytes(root.file("QOR_W.INI"), QByteArray(kPaymentSize, ' '));
    writeBytes(root.file("QOR_D.EXE"), QByteArray(2 * kPaymentSize, 'x'));
    writeBytes(root.file("load.lock"), {});
    writeBytes(db("BAZA02.DAT"), {});
  }
};

// The root or db/, under its own name or another, as the input directory:
// the tables and the program's files would pass for payment files.
TEST_F(LoadSafetyTest, ProgramDirectoryAsInputIsRefusedBeforeAnythingIsRead) {
  setSettings();
  storeEarlier(1);
  writeProgramFiles();
  ASSERT_EQ(::symlink(QFile::encodeName(root.file("db")).constData(), QFile::encodeName(root.file("data")).constData()), 0);
  const QByteArray table = fileBytes(db("BAZA01.DB"));
  const QString cases[] = {root.path() + u'/', root.file("db/"), root.file("data/"), root.file("in/../db/")};
  for (const QString& dir : cases) {
    SCOPED_TRACE(dir.toStdString());
    setSettings(dir, protocolDir, 0);
    const QStringList before = QDir(root.file("db")).entryList(QDir::Files) + QDir(root.path()).entryList(QDir::Files);
    boxes.clear();
    EXPECT_EQ(load(), Loader::Outcome::NotStarted);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("КАТАЛОГ С *.DAT ФАЙЛАМИ %1 - ЭТО КАТАЛОГ ФАЙЛОВ ПРОГРАММЫ "
                                                        "(СЕРВИС - НАСТРОЙКИ). ЗАГРУЗКА НЕ ВЫПОЛНЕНА")
                                             .arg(dir)});
    EXPECT_EQ(QDir(root.file("db")).entryList(QDir::Files) + QDir(root.path()).entryList(QDir::Files), before);
    EXPECT_FALSE(QFile::exists(protocolDir + "protokol.txt"));
  }
  EXPECT_EQ(fileBytes(db("BAZA01.DB")), table);
  EXPECT_EQ(stored().size(), 1u);
}

// Another name of a program file in the input directory (a hard link) is
// neither read nor deleted, whatever its length, and is told in the protocol.
TEST_F(LoadSafetyTest, ProgramFilesUnderAnotherNameAreNeitherReadNorDeleted) {
  setSettings();
  storeEarlier(1);
  writeProgramFiles();
  const QStringList own{root.file("QOR_W.INI"), root.file("QOR_D.EXE"), root.file("load.lock"), db("BAZA02.DAT"),
                        db("BAZA01.DB"), db("BAZA01.DB.lck"), db("NASTR.DB")};
  for (int i = 0; i < own.size(); ++i) {
    ASSERT_TRUE(QFile::exists(own[i])) << own[i].toStdString();
    ASSERT_EQ(::link(QFile::encodeName(own[i]).constData(),
                     QFile::encodeName(input + QStringLiteral("OWN%1.DAT").arg(i)).constData()), 0);
  }
  writeFile("PAY.DAT", {payment("1", "МАЙ 2015", 1)});
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  EXPECT_EQ(stored().size(), 2u);
  EXPECT_EQ(counts.left, own.size());
  EXPECT_EQ(inputEntries().size(), own.size());
  for (const QString& path : own) EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
  const QList<QByteArray> lines = protocolLines();
  ASSERT_EQ(lines.size(), 2 + own.size());
  for (int i = 0; i < own.size(); ++i)
    EXPECT_EQ(cp1251::decode(lines[2 + i]),
              QStringLiteral("ФАЙЛ %1OWN%2.DAT НЕ ЗАГРУЖЕН: ЭТО ФАЙЛ ПРОГРАММЫ. ФАЙЛ ОСТАВЛЕН В КАТАЛОГЕ").arg(input).arg(i));
  EXPECT_FALSE(complete);
}

// BAZA01 changed behind the program's back, as an administrator's shell
// could: SQL on the file or on the server's table.
class ChangedBehindItsBack : public EngineLoadFixture {
protected:
  void baza01(const QByteArray& onFile, const QString& onServer) {
    if (this->onServer()) {
      QString out;
      ASSERT_TRUE(serverDb.psql(onServer, &out)) << out.toStdString();
    } else {
      baza01Sql(root.file("db/BAZA01.DB"), onFile);
    }
  }
  // Both tables gone, as before the first start.
  void removeTables() {
    if (onServer()) {
      ASSERT_TRUE(serverDb.psql(QStringLiteral("DROP TABLE IF EXISTS baza01, nastr, qor_schema")));
    } else {
      QDir(root.file("db")).removeRecursively();
    }
  }
};

// With the unique key's index gone, every add would succeed: the keys are
// rebuilt first, or the load does not start and every file stays.
TEST_P(ChangedBehindItsBack, UniqueKeyNotEnforcedIsRebuiltFirstOrTheLoadIsRefused) {
  const Record paid = payment("1", "МАЙ 2015", 10);
  const auto dropIndex = [&] {
    baza01("DROP INDEX index_BAZ_KEY_LS2", QStringLiteral("DROP INDEX baza01_baz_key_ls2"));
  };
  struct Case {
    const char* label;
    std::function<void()> arrange;
    QStringList boxes;  // after "Найдено файлов - 1"
    size_t storedAfter;
  } cases[] = {
      {"index dropped", dropIndex, {endMessage(1)}, 1},
      {"index dropped and a record stored twice",
       [&] {
         dropIndex();
         baza01("CREATE TEMP TABLE copy AS SELECT * FROM records; UPDATE copy SET pos = pos + 1000;"
                "INSERT INTO records SELECT * FROM copy",
                QStringLiteral("CREATE TEMP TABLE copy AS SELECT * FROM baza01; UPDATE copy SET pos = pos + 1000;"
                               "INSERT INTO baza01 OVERRIDING SYSTEM VALUE SELECT * FROM copy"));
       },
       {QStringLiteral("В ФАЙЛЕ BAZA01 ПОВТОРЯЮТСЯ ЗАПИСИ С ОДНИМИ ЛИЦЕВЫМ СЧЕТОМ, ВЫПЛАТНЫМ ПЕРИОДОМ И СУММОЙ, "
                       "КЛЮЧИ НЕ ПЕРЕСТРОЕНЫ. ЗАГРУЗКА НЕ ВЫПОЛНЕНА")},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    root.mkdir("in");
    removeTables();
    setSettings();
    writeFile("A.DAT", {paid});
    ASSERT_EQ(load(), Loader::Outcome::Loaded);
    c.arrange();
    writeFile("AGAIN.DAT", {paid});
    boxes.clear();
    load();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Найдено файлов - 1")} + c.boxes);
    EXPECT_EQ(stored().size(), c.storedAfter);
    const bool refused = c.boxes.first() != endMessage(1);
    EXPECT_EQ(inputEntries(), refused ? QStringList{"AGAIN.DAT"} : QStringList{});
    QFile::remove(input + "AGAIN.DAT");
  }
}

TEST_P(ChangedBehindItsBack, KeysThatCannotBeRebuiltWhileAnotherHoldsTheTableRefuseTheLoad) {
  setSettings();
  writeFile("EARLIER.DAT", {payment("E0", "МАЙ 2014", 0, 0)});
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  baza01("DROP INDEX index_BAZ_KEY_LS2", QStringLiteral("DROP INDEX baza01_baz_key_ls2"));
  Context other(*process);
  TableFile& held = other.dictionary().file(TableId::BAZA01);
  ASSERT_TRUE(held.open(OpenMode::Shared));
  writeFile("A.DAT", {payment("E0", "МАЙ 2014", 0, 0)});
  boxes.clear();
  EXPECT_EQ(load(), Loader::Outcome::NotStarted);
  ASSERT_EQ(boxes.count(), 2);
  EXPECT_TRUE(boxes.texts()[1].startsWith(QStringLiteral("КЛЮЧИ ФАЙЛА BAZA01 ПОВРЕЖДЕНЫ И НЕ ПЕРЕСТРОЕНЫ (")))
      << boxes.texts()[1].toStdString();
  held.close();
  EXPECT_EQ(inputEntries(), QStringList{"A.DAT"});
  EXPECT_EQ(stored().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, ChangedBehindItsBack, kBothEngines, engineName);

// 16 bytes changed in the middle of BAZA01: the load and the fill find it
// before they write, say so, and leave the table and the input as they were.
TEST_F(LoadSafetyTest, DamagedTableIsNeitherLoadedIntoNorFilled) {
  setSettings();
  storeEarlier(400);
  const qint64 pages = QFileInfo(db("BAZA01.DB")).size() / kPage;
  ASSERT_GT(pages, 4);
  damage(db("BAZA01.DB"), pages / 2 * kPage + 1000, QByteArray(16, '\x5A'));
  const QByteArray damaged = fileBytes(db("BAZA01.DB"));
  {
    Context c(*process);
    TableFile& f = c.dictionary().file(TableId::BAZA01);
    ASSERT_TRUE(f.open(OpenMode::Shared)) << "the open alone does not see it";
    EXPECT_FALSE(f.quickCheck());
    EXPECT_EQ(f.errorCode(), InvalidFile);
    f.close();
  }
  writeFile("A.DAT", {payment("1", "МАЙ 2015", 1)});
  EXPECT_EQ(load(), Loader::Outcome::NotStarted);
  ASSERT_EQ(boxes.count(), 2);
  EXPECT_TRUE(boxes.texts()[1].startsWith(QStringLiteral("ФАЙЛ BAZA01 ПОВРЕЖДЕН ("))) << boxes.texts()[1].toStdString();
  EXPECT_TRUE(boxes.texts()[1].endsWith(QStringLiteral(". ЗАГРУЗКА НЕ ВЫПОЛНЕНА")));
  EXPECT_FALSE(boxes.texts()[1].contains(u'\n')) << "one finding, not the check's whole answer";
  EXPECT_EQ(inputEntries(), QStringList{"A.DAT"});
  EXPECT_FALSE(QFile::exists(protocolDir + "protokol.txt"));

  boxes.clear();
  EXPECT_FALSE(fill());
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_TRUE(boxes.texts()[0].startsWith(QStringLiteral("ФАЙЛ BAZA01 ПОВРЕЖДЕН (")));
  EXPECT_TRUE(boxes.texts()[0].endsWith(QStringLiteral("ПОЛЕ ФИО НЕ ЗАПОЛНЕНО, ЗАПИСИ НЕ ИЗМЕНЕНЫ")));
  EXPECT_EQ(fileBytes(db("BAZA01.DB")), damaged);
}

TEST_F(LoadSafetyTest, WholeTablePassesItsCheck) {
  storeEarlier(400);
  Context c(*process);
  TableFile& f = c.dictionary().file(TableId::BAZA01);
  ASSERT_TRUE(f.open(OpenMode::Shared));
  EXPECT_TRUE(f.quickCheck()) << f.error().text.toStdString();
  f.close();
}

// A protocol that cannot be written would lose the month's rejections once
// their files are deleted: no file is read, and a link in the protocol's
// place never makes the load empty the file it leads to.
TEST_F(LoadSafetyTest, ProtocolThatCannotBeOpenedRefusesTheLoadAndKeepsEveryFile) {
  const QString victim = root.file("victim.txt");
  struct Case {
    const char* label;
    QString protocolDir;
    std::function<void()> arrange;
  } cases[] = {
      {"directory missing", root.file("no-such-dir/"), [] {}},
      {"a directory in its place", protocolDir, [&] { ASSERT_TRUE(QDir(protocolDir).mkdir("protokol.txt")); }},
      {"a hard link in its place", protocolDir,
       [&] {
         ASSERT_EQ(::link(QFile::encodeName(victim).constData(),
                          QFile::encodeName(protocolDir + "protokol.txt").constData()), 0);
       }},
      {"a pipe in its place", protocolDir,
       [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(protocolDir + "protokol.txt").constData(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QDir(protocolDir).removeRecursively();
    root.mkdir("prot");
    writeBytes(victim, "not a protocol");
    c.arrange();
    setSettings(input, c.protocolDir, 0);
    const Record dup = payment("1", "МАЙ 2015", 1);
    writeFile("A.DAT", {dup, dup});
    boxes.clear();
    EXPECT_EQ(load(), Loader::Outcome::NotStarted);
    ASSERT_EQ(boxes.count(), 2);
    EXPECT_TRUE(boxes.texts()[1].startsWith(
        QStringLiteral("НЕ УДАЛОСЬ ОТКРЫТЬ ПРОТОКОЛ ЗАГРУЗКИ %1protokol.txt (").arg(c.protocolDir)))
        << boxes.texts()[1].toStdString();
    EXPECT_EQ(inputEntries(), QStringList{"A.DAT"});
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(fileBytes(victim), "not a protocol");
  }
}

// A file that fails after some of its records were rejected stays whole in
// the input directory, and the protocol takes back the lines about those
// rejections (here more than its buffer holds, so some had reached the disk):
// nothing of that file was stored, and its next load tells them again. The
// lines of the file loaded before it stay.
TEST_F(LoadSafetyTest, AFileThatFailsTakesItsRejectionsBackFromTheProtocol) {
  setSettings();
  const int earlier = 1000;
  storeEarlier(earlier);
  // An administrator's rule refuses one pensioner of B.DAT, after all of
  // B's repeats of the earlier month. The open refuses a table with a rule
  // of someone else's, so it comes in after A's commit, while the load runs.
  auto again = [](int i) { return payment(QStringLiteral("E%1").arg(i), "МАЙ 2014", i, i); };
  writeFile("A.DAT", {again(0), payment("A1", "МАЙ 2015", 1)});
  std::vector<Record> b;
  for (int i = 0; i < earlier; ++i) b.push_back(again(i));
  b.push_back(payment("B1", "МАЙ 2015", 1, 0, QStringLiteral("REFUSED")));
  writeFile("B.DAT", b);

  Loader::Hooks hooks;
  hooks.afterCommit = [&](const QString& path) {
    if (!path.endsWith("A.DAT")) return;
    baza01Sql(db("BAZA01.DB"), "CREATE TRIGGER refuse_add BEFORE INSERT ON records "
                               "WHEN instr(new.FM, 'REFUSED') > 0 "
                               "BEGIN SELECT RAISE(ABORT, 'refused by the office rule'); END");
  };
  ASSERT_EQ(load(hooks), Loader::Outcome::Loaded);
  EXPECT_EQ(inputEntries(), QStringList{"B.DAT"});
  // The rule goes before anything reads the table again.
  baza01Sql(db("BAZA01.DB"), "DROP TRIGGER refuse_add");
  EXPECT_EQ(stored().size(), size_t(earlier + 1));
  const QList<QByteArray> lines = protocolLines();
  ASSERT_EQ(lines.size(), 4) << "B's rejections were left in the protocol";
  EXPECT_EQ(lines[2], rejectionText(40, again(0)));
  const QString failed = cp1251::decode(lines[3]);
  EXPECT_TRUE(failed.startsWith(
      QStringLiteral("ФАЙЛ %1B.DAT НЕ ЗАГРУЖЕН: ОШИБКА ЗАПИСИ В BAZA01, КОД 90").arg(input)))
      << failed.toStdString();
  EXPECT_TRUE(failed.contains("refused by the office rule")) << failed.toStdString();

  // Without the rule, the next load stores B and tells each of its repeats.
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  EXPECT_TRUE(inputEntries().isEmpty());
  EXPECT_EQ(stored().size(), size_t(earlier + 2));
  const QList<QByteArray> next = protocolLines();
  ASSERT_EQ(next.size(), 2 + earlier);
  for (int i = 0; i < earlier; ++i) EXPECT_EQ(next[2 + i], rejectionText(40, b[size_t(i)])) << i;
}

// The protocol names pensioners and their payments: its owner's alone,
// whatever the process's umask lets through.
TEST_F(LoadSafetyTest, ProtocolIsCreatedReadableByItsOwnerOnly) {
  setSettings();
  writeFile("A.DAT", {payment("1", "МАЙ 2015", 1)});
  const mode_t old = ::umask(0);
  const Loader::Outcome o = load();
  ::umask(old);
  ASSERT_EQ(o, Loader::Outcome::Loaded);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(protocolDir + "protokol.txt").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A settings table that exists but cannot be read is no missing setting.
TEST_F(LoadSafetyTest, UnreadableSettingsAreToldAsWhatTheyAre) {
  struct Case {
    const char* label;
    std::function<void()> arrange;
  } cases[] = {
      {"not a database", [&] { writeBytes(db("NASTR.DB"), QByteArray(3 * kPage, '\x11')); }},
      {"its record's page damaged",
       [&] {
         setSettings();
         ASSERT_GE(QFileInfo(db("NASTR.DB")).size(), 2 * kPage);
         damage(db("NASTR.DB"), kPage, QByteArray(kPage, '\xFF'));
       }},
      {"a file where the data folder should be",
       [&] {
         ASSERT_TRUE(QDir(root.file("db")).removeRecursively());
         writeBytes(root.file("db"), "x");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QFile::remove(root.file("db"));
    QDir(root.file("db")).removeRecursively();
    root.mkdir("db");
    c.arrange();
    writeFile("A.DAT", {payment("1", "МАЙ 2015", 1)});
    boxes.clear();
    EXPECT_EQ(load(), Loader::Outcome::NotStarted);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.texts()[0].startsWith(QStringLiteral("НЕ УДАЛОСЬ ПРОЧИТАТЬ НАСТРОЙКИ ИЗ ФАЙЛА NASTR (")))
        << boxes.texts()[0].toStdString();
    EXPECT_EQ(inputEntries(), QStringList{"A.DAT"});
  }
}

// A line break in a file name would split its protocol line in two.
TEST_F(LoadSafetyTest, ControlCharactersOfANameStayOnItsProtocolLine) {
  setSettings();
  writeBytes(input + "A\nB\tC.DAT", QByteArray(300, 'x'));
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  const QList<QByteArray> lines = protocolLines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(cp1251::decode(lines[2]), QStringLiteral("ФАЙЛ %1A\\x0AB\\x09C.DAT НЕ ЗАГРУЖЕН: ДЛИНА ФАЙЛА 300 НЕ "
                                                     "КРАТНА ДЛИНЕ ЗАПИСИ 289. ФАЙЛ ОСТАВЛЕН В КАТАЛОГЕ")
                                          .arg(input));
}

}  // namespace
}  // namespace qor::test
