/*
 * Runs the loader and the full-name fill on real directories and tables and checks what they leave
 * behind: stored rows, input entries, protocol lines, boxes and counters. A loader test stores
 * settings that name the directories, writes payment files, calls load() and then reads the
 * results back through the fixture's helpers. The boxes collect over several runs in one test, so
 * they are cleared before a later run whose texts are compared. The fill tests put records with a
 * stale name straight into the table, bypassing the loader, and compare them byte for byte after
 * the fill. Parameterised tests run on each storage engine, and the lost connection is tried on
 * the server alone.
 */
#include "LoadFixture.h"

#include "loading/FullNameFill.h"
#include "platform/storage/LoadLock.h"
#include "platform/storage/StorageEngine.h"
#include "loading/LoadRecord.h"
#include "loading/LoadTexts.h"
#include "loading/Loader.h"

#include <QScopeGuard>
#include <QThread>

#include <map>

#include <unistd.h>

namespace qor::test {
namespace {

using LoaderTest = EngineLoadFixture;

TEST_P(LoaderTest, ThreeFilesOneEmptyAllLoadedCountedAndDeleted) {
  setSettings();
  writeFile("A.DAT", {payment("1", "АПРЕЛЬ 2015", 10), payment("2", "АПРЕЛЬ 2015", 20)});
  // A file without records still counts as found and loaded and is deleted like the others; it
  // adds neither a row nor a protocol line.
  writeFile("B.DAT", {});
  writeFile("C.DAT", {payment("3", "АПРЕЛЬ 2015", 30)});
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  EXPECT_EQ(boxes.texts(), QStringList({QStringLiteral("Найдено файлов - 3"), endMessage(3)}));
  EXPECT_TRUE(inputEntries().isEmpty());
  const std::vector<Record> rows = stored();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].clipped(BAZ::LS), "1");  // file order follows the listing
  EXPECT_EQ(rows[2].clipped(BAZ::LS), "3");
  const QList<QByteArray> lines = protocolLines();
  ASSERT_EQ(lines.size(), 2);  // header and the line of two blanks
  EXPECT_EQ(lines[1], "  ");
  // One window serves the whole load, not one per file.
  EXPECT_EQ(redisplays.opens, 1);
  EXPECT_EQ(redisplays.closes, 1);
}

TEST_P(LoaderTest, StoredRecordIsThePaymentWithAccountLeftFullNameAndBlankMmgg) {
  setSettings();
  const Record in = payment("   0401", "МАЙ 2015", 123.45, 7, QStringLiteral("ИВАНОВ"), QString(),
                            QStringLiteral("ПЕТРОВИЧ"));
  writeFile("A.DAT", {in});
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  const std::vector<Record> rows = stored();
  ASSERT_EQ(rows.size(), 1u);
  // The payment's 289 bytes with the account moved left, then MMGG blank
  // and the full name: written out, not built by the code under test.
  QByteArray expected = in.bytes();
  expected.replace(0, 24, QByteArray("0401").leftJustified(24, ' '));
  // The missing first name keeps its separator, hence two blanks between surname and patronymic.
  // With 4 blanks for MMGG and 72 bytes of name the stored record is 289 + 4 + 72 = 365 bytes
  // long.
  expected += QByteArray(4, ' ') + cp(QStringLiteral("ИВАНОВ  ПЕТРОВИЧ")).leftJustified(72, ' ');
  EXPECT_EQ(rows[0].bytes(), expected);
  EXPECT_EQ(rows[0].clipped(BAZ::LS), "0401");
  EXPECT_EQ(rows[0].clipped(BAZ::FIO), cp(QStringLiteral("ИВАНОВ  ПЕТРОВИЧ")));
  EXPECT_EQ(rows[0].raw(BAZ::MMGG), "    ");
}

TEST_P(LoaderTest, ReloadedCopyRejectsEveryRecordIntoTheProtocol) {
  setSettings();
  std::vector<Record> file;
  for (int i = 0; i < 50; ++i) file.push_back(payment(QString::number(1000 + i), "ИЮНЬ 2015", 100 + i, i));
  writeFile("A.DAT", file);
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  // The same records under another file name: duplicates are recognised by their contents, not by
  // the file they come in. The file is deleted even though none of its records is stored.
  writeFile("COPY.DAT", file);
  boxes.clear();
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  EXPECT_EQ(stored().size(), 50u);
  EXPECT_TRUE(inputEntries().isEmpty());
  const QList<QByteArray> lines = protocolLines();
  // The first load has already written two lines. 52 and not 54 shows that a load begins the
  // protocol anew instead of appending to it.
  ASSERT_EQ(lines.size(), 2 + 50);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(lines[2 + i], rejectionText(40, file[i])) << i;
  EXPECT_EQ(counts.rejected, 50);
}

// A long file reaches BAZA01 in runs of records; what a run refuses must
// still come out in the protocol in the order of the file, whether the
// record it repeats was stored in the same run, an earlier run, or by an
// earlier file, and the rest stored in file order.
TEST_P(LoaderTest, RejectionsOfALongFileKeepTheOrderOfItsRecords) {
  setSettings();
  writeFile("A.DAT", {payment("5", "ИЮНЬ 2015", 5)});
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  // The repeats: of the record just before, of the first one of the file, of
  // the file loaded before, and at the starts and ends of runs of any length
  // from 500 to 2000 records.
  const std::map<int, int> repeats = {{1, 0}, {499, 498}, {500, 3}, {999, 0}, {1000, 999}, {1001, 1000},
                                      {1500, -1}, {1999, 1998}, {2000, 7}, {2001, 2000}, {2999, 1}};
  ASSERT_EQ(stored().size(), 1u);
  std::vector<Record> file;
  std::vector<QByteArray> expectedLines;
  for (int i = 0; i < 3000; ++i) {
    const auto r = repeats.find(i);
    if (r == repeats.end()) {
      file.push_back(payment(QString::number(10000 + i), "ИЮНЬ 2015", i, i));
    } else {
      Record again = r->second < 0 ? payment("5", "ИЮНЬ 2015", 5) : file[size_t(r->second)];
      // The same account behind leading blanks, which its protocol line
      // shows: each line tells which record it stands for.
      again.setText(PPD::LS, QByteArray(1 + i % 5, ' ') + again.clipped(PPD::LS).trimmed());
      file.push_back(again);
      expectedLines.push_back(rejectionText(40, again));
    }
  }
  writeFile("B.DAT", file);
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  // The counters cover this load alone: 3000 records less 11 repeats gives 2989 stored. The table
  // holds 2990, with the record of A.DAT.
  EXPECT_EQ(counts.stored, qint64(file.size() - repeats.size()));
  EXPECT_EQ(counts.rejected, qint64(repeats.size()));
  const QList<QByteArray> lines = protocolLines();
  ASSERT_EQ(lines.size(), qsizetype(2 + expectedLines.size()));
  for (size_t i = 0; i < expectedLines.size(); ++i) EXPECT_EQ(lines[qsizetype(2 + i)], expectedLines[i]) << i;
  const std::vector<Record> rows = stored();
  ASSERT_EQ(rows.size(), 1 + file.size() - repeats.size());
  // Row 0 came from A.DAT, so B.DAT's records begin at 1. The row index moves only for records
  // that were stored, which checks order and completeness together.
  size_t at = 1;
  for (int i = 0; i < int(file.size()); ++i) {
    if (repeats.count(i)) continue;
    ASSERT_EQ(rows[at].clipped(BAZ::LS), QByteArray::number(10000 + i)) << i;
    ++at;
  }
  EXPECT_TRUE(inputEntries().isEmpty());
  // The table file is there on the file engine only, which also proves that each variant of the
  // test ran on the engine it was meant for.
  EXPECT_EQ(QFile::exists(root.file("db/BAZA01.DB")), !onServer());
}

TEST_P(LoaderTest, SameAccountAndPeriodDifferentAmountsBothStoredSameAmountRejected) {
  setSettings();
  // The third differs from the first only by leading blanks: the same account.
  writeFile("A.DAT", {payment("777", "ИЮЛЬ 2015", 100), payment("777", "ИЮЛЬ 2015", 200),
                      payment("  777", "ИЮЛЬ 2015", 100), payment("777", "АВГУСТ 2015", 100)});
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  EXPECT_EQ(stored().size(), 3u);
  const QList<QByteArray> lines = protocolLines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(cp1251::decode(lines[2]),
            QStringLiteral("ПРИ ДОБАВЛЕНИИ ЗАПИСИ ВОЗНИКЛА ОШИБКА 40. ДУБЛИРУЕТСЯ КЛЮЧ--> ЛИЦЕВОЙ СЧЕТ=  777, "
                           "ВЫПЛАТНОЙ ПЕРИОД - ИЮЛЬ 2015, СУММА=100.00. ЗАПИСЬ НЕ ДОБАВЛЯЕТСЯ"));
}

TEST_P(LoaderTest, MessageOptionShowsEachRejectionInABoxFirst) {
  struct Case {
    quint8 option;
    bool boxes;
  } cases[] = {{0, false}, {1, true}, {2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    setSettings(c.option);
    // Rows stay in the table from one case to the next, so each takes its own account: 500, 501,
    // 502. With a shared one the first of the three records would be refused too, and the count of
    // refusals would be three, not two.
    const Record dup = payment(QStringLiteral("50%1").arg(c.option), "МАЙ 2015", 1);
    writeFile("A.DAT", {dup, dup, dup});
    boxes.clear();
    ASSERT_EQ(load(), Loader::Outcome::Loaded);
    QStringList expected{QStringLiteral("Найдено файлов - 1")};
    if (c.boxes) expected << cp1251::decode(rejectionText(40, dup)) << cp1251::decode(rejectionText(40, dup));
    expected << endMessage(1);
    EXPECT_EQ(boxes.texts(), expected);
    // Two opening lines and two refusals whatever the option: it governs the boxes, not the
    // protocol.
    EXPECT_EQ(protocolLines().size(), 2 + 2);
  }
}

TEST_P(LoaderTest, NoFilesLeavesProtocolAndDotEntriesAlone) {
  setSettings();
  {
    // The inner block closes the file before the load starts, so the old text is on disk by then.
    // It must survive, because a load that finds no files does not begin a new protocol.
    QFile old(protocolDir + "protokol.txt");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("previous load\r\n");
  }
  writeFile(".hidden.DAT", {payment("1", "МАЙ 2015", 1)});
  ASSERT_EQ(load(), Loader::Outcome::NoFiles);
  EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("НЕТ ФАЙЛОВ ДЛЯ ОБРАБОТКИ...")});
  EXPECT_EQ(protocolBytes(), "previous load\r\n");
  EXPECT_EQ(inputEntries(), QStringList{".hidden.DAT"});
  EXPECT_TRUE(stored().empty());
}

TEST_P(LoaderTest, DotEntriesSkippedAndKeptBesideLoadedFiles) {
  setSettings();
  writeFile(".part.DAT", {payment("1", "МАЙ 2015", 1)});
  writeFile("A.DAT", {payment("2", "МАЙ 2015", 1)});
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  EXPECT_EQ(boxes.texts().first(), QStringLiteral("Найдено файлов - 1"));
  // The skipped entry is neither counted in the box nor deleted, and its account is not stored.
  EXPECT_EQ(inputEntries(), QStringList{".part.DAT"});
  ASSERT_EQ(stored().size(), 1u);
}

// No input directory: nothing read or deleted anywhere, not even in the
// current directory that a blank setting would otherwise name.
TEST_P(LoaderTest, NoInputDirectoryReadsAndDeletesNothing) {
  ASSERT_TRUE(root.mkdir("cwd"));
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(root.file("cwd")));
  const auto restoreCwd = qScopeGuard([&] { QDir::setCurrent(cwd); });  // also when an assertion ends the case
  // The name is taken relative to the input directory, so this path puts the file into the current
  // directory. It is a valid payment: a loader that fell back to the current directory would load
  // and delete it.
  writeFile("../cwd/HERE.DAT", {payment("1", "МАЙ 2015", 1)});
  struct Case {
    const char* label;
    std::function<void()> arrange;
    QString box;
  } cases[] = {
      {"no settings record", [] {}, QStringLiteral("НЕ УКАЗАН КАТАЛОГ С *.DAT ФАЙЛАМИ (СЕРВИС - НАСТРОЙКИ). ЗАГРУЗКА НЕ ВЫПОЛНЕНА")},
      {"blank input directory", [&] { setSettings(QStringLiteral("   "), protocolDir, 0); },
       QStringLiteral("НЕ УКАЗАН КАТАЛОГ С *.DAT ФАЙЛАМИ (СЕРВИС - НАСТРОЙКИ). ЗАГРУЗКА НЕ ВЫПОЛНЕНА")},
      {"missing directory", [&] { setSettings(root.file("gone"), protocolDir, 0); },
       QStringLiteral("КАТАЛОГ С *.DAT ФАЙЛАМИ %1/ НЕ НАЙДЕН. ЗАГРУЗКА НЕ ВЫПОЛНЕНА").arg(root.file("gone"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.arrange();
    boxes.clear();
    EXPECT_EQ(load(), Loader::Outcome::NotStarted);
    EXPECT_EQ(boxes.texts(), QStringList{c.box});
    EXPECT_TRUE(QFile::exists(root.file("cwd/HERE.DAT")));
    EXPECT_FALSE(QFile::exists(protocolDir + "protokol.txt"));
    EXPECT_FALSE(QFile::exists(root.file("cwd/protokol.txt")));
  }
  EXPECT_TRUE(stored().empty());
}

TEST_P(LoaderTest, SettingsHeldByAnOpenThatDeniesWritingAreStillRead) {
  setSettings();
  writeFile("A.DAT", {payment("1", "АПРЕЛЬ 2015", 10)});
  Context other(*process);
  TableFile& held = other.dictionary().file(TableId::NASTR);
  // Held open until after the load. Reading the settings must not need write access, or this open
  // would make the load fail.
  ASSERT_TRUE(held.open(OpenMode::DenyWrite));
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  EXPECT_EQ(boxes.texts(), QStringList({QStringLiteral("Найдено файлов - 1"), endMessage(1)}));
  EXPECT_EQ(stored().size(), 1u);
  held.close();
}

TEST_P(LoaderTest, SettingsWithoutClosingSeparatorStillNameTheDirectories) {
  setSettings(root.file("in"), root.file("prot"), 0);
  writeFile("A.DAT", {payment("1", "МАЙ 2015", 1)});
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  EXPECT_EQ(boxes.texts().last(), endMessage(1));
  EXPECT_TRUE(QFile::exists(protocolDir + "protokol.txt"));
  // The separator missing from the setting has been put between directory and file name; plain
  // joining would have given a name like inA.DAT.
  EXPECT_EQ(process->globals().puti().trimmed(), cp(input + "A.DAT"));
}

TEST_P(LoaderTest, CyrillicDirectoriesAndFileNamesAreFound) {
  ASSERT_TRUE(root.mkdir(QStringLiteral("входящие")));
  ASSERT_TRUE(root.mkdir(QStringLiteral("протоколы")));
  // The fixture's helpers work from these two members, so they are pointed at the new directories
  // before any file is written or read.
  input = root.file(QStringLiteral("входящие/"));
  protocolDir = root.file(QStringLiteral("протоколы/"));
  setSettings(input, protocolDir, 0);
  writeFile(QStringLiteral("выплаты май.DAT"), {payment("1", "МАЙ 2015", 1)});
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  EXPECT_EQ(boxes.texts().last(), endMessage(1));
  EXPECT_TRUE(inputEntries().isEmpty());
  EXPECT_TRUE(QFile::exists(protocolDir + "protokol.txt"));
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_EQ(clip(process->globals().puti()), cp(input + QStringLiteral("выплаты май.DAT")));
}

TEST_P(LoaderTest, EntriesThatAreNoInputFileAreReportedCountedAndKept) {
  setSettings();
  ASSERT_TRUE(QDir(input).mkdir("SUB"));
  QFile bad(input + "BAD.DAT");
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // 300 bytes are one record of 289 and 11 bytes over. Such a file is refused whole: its first 289
  // bytes are not stored as a record.
  bad.write(QByteArray(300, 'x'));
  bad.close();
  // The link's target is a valid payment file, so being a link is the only ground for refusing it.
  // The target must also still exist afterwards.
  writeFile("../outside.DAT", {payment("9", "МАЙ 2015", 9)});
  ASSERT_EQ(::symlink(QFile::encodeName(root.file("outside.DAT")).constData(),
                      QFile::encodeName(input + "LINK.DAT").constData()), 0);
  writeFile("OK.DAT", {payment("1", "МАЙ 2015", 1)});
  ASSERT_EQ(load(), Loader::Outcome::Loaded);

  // Found counts every entry that was considered, including the three left behind, and the end
  // message names the same total of 4 before its warning.
  EXPECT_EQ(counts.found, 4);
  EXPECT_EQ(counts.left, 3);
  EXPECT_EQ(inputEntries(), QStringList({"BAD.DAT", "LINK.DAT", "SUB"}));
  EXPECT_TRUE(QFile::exists(root.file("outside.DAT")));
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(boxes.texts().last(),
            endMessage(4) + QStringLiteral("ВНИМАНИЕ! НЕ ЗАГРУЖЕНО ФАЙЛОВ 3, ОНИ ОСТАВЛЕНЫ В КАТАЛОГЕ ") + input);
  const QList<QByteArray> lines = protocolLines();
  // Two opening lines and one for each entry left, in the order of the listing: BAD.DAT, LINK.DAT,
  // SUB.
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(cp1251::decode(lines[2]), QStringLiteral("ФАЙЛ %1BAD.DAT НЕ ЗАГРУЖЕН: ДЛИНА ФАЙЛА 300 НЕ КРАТНА "
                                                     "ДЛИНЕ ЗАПИСИ 289. ФАЙЛ ОСТАВЛЕН В КАТАЛОГЕ").arg(input));
  EXPECT_EQ(cp1251::decode(lines[3]),
            QStringLiteral("ФАЙЛ %1LINK.DAT НЕ ЗАГРУЖЕН: ЭТО ССЫЛКА. ФАЙЛ ОСТАВЛЕН В КАТАЛОГЕ").arg(input));
  EXPECT_EQ(cp1251::decode(lines[4]),
            QStringLiteral("ФАЙЛ %1SUB НЕ ЗАГРУЖЕН: ЭТО КАТАЛОГ. ФАЙЛ ОСТАВЛЕН В КАТАЛОГЕ").arg(input));
}

TEST_P(LoaderTest, ProtocolInsideTheInputDirectoryIsNoInputFile) {
  setSettings(input, input, 0);
  {
    QFile old(input + "protokol.txt");  // 289 bytes: it would pass for one record
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(kPaymentSize, ' '));
  }
  writeFile("A.DAT", {payment("1", "МАЙ 2015", 1)});
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  // The protocol's own name is left out before counting, so it is neither loaded as a payment nor
  // deleted with the input files.
  EXPECT_EQ(counts.found, 1);
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_EQ(inputEntries(), QStringList{"protokol.txt"});
}

// On the files a load of this root, on the server one of another
// workstation (a root of its own, the same database).
TEST_P(LoaderTest, SecondLoadWhileOneRunsIsRefused) {
  setSettings();
  writeFile("A.DAT", {payment("1", "МАЙ 2015", 1)});
  ASSERT_TRUE(root.mkdir("other"));
  Process workstation(onServer() ? root.file("other") : root.path(), serverDb.conninfo());
  // The lock is taken directly, in place of a real second load, so the moment of the clash does
  // not depend on timing.
  const std::unique_ptr<LoadLock> running = workstation.engine().loadLock();
  ASSERT_TRUE(running->tryLock());
  EXPECT_EQ(load(), Loader::Outcome::NotStarted);
  EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("ЗАГРУЗКА УЖЕ ВЫПОЛНЯЕТСЯ. ДОЖДИТЕСЬ ЕЕ ОКОНЧАНИЯ")});
  EXPECT_EQ(inputEntries(), QStringList{"A.DAT"});
  // Once the lock is released the same file loads: the refused attempt left the input untouched
  // and nothing locked.
  running->unlock();
  boxes.clear();
  EXPECT_EQ(load(), Loader::Outcome::Loaded);
}

TEST_P(LoaderTest, ProgressShowsThisRunsTrueFinalValuesAndIsThrottled) {
  setSettings();
  std::vector<Record> big;
  for (int i = 0; i < 20000; ++i) big.push_back(payment(QString::number(i), "МАЙ 2015", i, i));
  writeFile("A.DAT", {payment("x", "МАЙ 2015", 1)});
  writeFile("B.DAT", big);
  // A leftover from an earlier run; this load's own text must replace it.
  process->globals().setMessag01("another run's text");
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  // The count begins again with each file: 20000 for B.DAT, not 20001 for both. Throttling may
  // drop values in between but not the last one, or the window would end on a number that is too
  // small.
  EXPECT_EQ(redisplays.lastCount, 20000);
  EXPECT_EQ(redisplays.lastMessage, cp(QStringLiteral("ОБРАБАТЫВАЕТСЯ ФАЙЛ ") + input + "B.DAT").left(50));
  EXPECT_LT(redisplays.calls, 1000);
  EXPECT_EQ(process->globals().nP1(), 20000);
}

class FillFixture : public LoadFixture {
protected:
  bool fill(qint64* count = nullptr) {
    LogOperator op(boxes, redisplays);
    return fill(op, count);
  }
  // The count is taken whether or not the run succeeds. Each call has its own Context, so a second
  // fill in the same test starts without open tables from the first.
  bool fill(LoadOperator& op, qint64* count = nullptr) {
    Context c(*process);
    FullNameFill f(c, op);
    const bool ok = f.run();
    if (count) *count = f.count();
    return ok;
  }
  // Stores records with a stale full name, as tables of older versions hold.
  void storeStale(const std::vector<Record>& payments) {
    Context c(*process);
    TableFile& f = c.dictionary().file(TableId::BAZA01);
    // No load has necessarily run before, so the table may still have to be created.
    if (!f.exists()) {
      ASSERT_TRUE(f.create());
    }
    ASSERT_TRUE(f.open(OpenMode::Shared));
    std::vector<QByteArray> records;
    for (const Record& p : payments) {
      // The record is built by the same function for every field, then only the name is spoiled,
      // so a difference after the fill can be put down to the fill.
      buildPensionerRecord(p, f.record());
      f.record().setText(BAZ::FIO, "stale");
      records.push_back(f.record().bytes());
    }
    std::vector<int> codes;
    ASSERT_TRUE(f.addBatch(records, codes)) << f.error().text.toStdString();
    // The batch reports a code for each record besides its overall result; comparing the whole
    // list makes sure that none was refused on its own.
    ASSERT_EQ(codes, std::vector<int>(records.size(), NoError));
    f.close();
  }
};

// The engine comes from the test parameter, so each of these tests runs on the files and on the
// server.
class FillTest : public FillFixture, public ::testing::WithParamInterface<Engine> {
protected:
  Engine engine() const override { return GetParam(); }
};

class FillOnServerTest : public FillFixture {
protected:
  Engine engine() const override { return Engine::PostgreSQL; }
};

// The server ends the fill's connection after a run of records has been
// written inside its transaction (the count is shown between runs): the
// fill reports the failure, and every record keeps its old name, those of
// the run written too.
TEST_F(FillOnServerTest, ALostConnectionMidwayRollsEveryNameBackAndIsReported) {
  std::vector<Record> payments;
  // One full run and six records more, so that work remains when the connection is cut after the
  // first run.
  for (int i = 0; i < int(FullNameFill::kRun) + 6; ++i)
    payments.push_back(payment(QString::number(i), "МАЙ 2015", i, i));
  storeStale(payments);
  const std::vector<Record> before = stored();
  // Each redisplay outlasts the throttle, so each run's is due.
  bool ended = false;
  PresenterOperator op(boxes, [&](const QByteArray&, qint64 count) {
    QThread::msleep(200);
    // A count of exactly kRun marks the point where the first run is written and the second is
    // still to come. The flag keeps the connections from being ended again once that has
    // succeeded.
    if (count == qint64(FullNameFill::kRun) && !ended) {
      QString out;
      // Ends every other session on this database and spares the one that runs the query, which
      // has to return its result.
      ended = serverDb.psql(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                           "WHERE datname = current_database() AND pid <> pg_backend_pid()"),
                            &out);
      EXPECT_TRUE(ended) << out.toStdString();
    }
  });
  EXPECT_FALSE(fill(op));
  EXPECT_TRUE(ended);
  ASSERT_EQ(boxes.count(), 1);
  // Only the part before the opening bracket is compared, so the test does not depend on how the
  // cause of the failure is worded.
  const QString prefix = loadtext::fillFailed(QString()).section(u'(', 0, 0);
  EXPECT_TRUE(boxes.texts().front().startsWith(prefix)) << boxes.texts().front().toStdString();
  const std::vector<Record> after = stored();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].bytes(), before[i].bytes()) << i;
    EXPECT_EQ(after[i].clipped(BAZ::FIO), "stale") << i;
  }
}

// More records than a run holds, the last run short: every record of every
// run gets its own name and keeps every other byte, in file order.
TEST_P(FillTest, EveryRunOfALargeTableComposed) {
  const int n = int(2 * FullNameFill::kRun + 7);
  std::vector<Record> payments;
  for (int i = 0; i < n; ++i)
    payments.push_back(payment(QString::number(100000 + i), "МАЙ 2015", i, i, QStringLiteral("ФАМИЛИЯ%1").arg(i),
                               i % 3 ? QStringLiteral("ИМЯ%1").arg(i) : QString(), QStringLiteral("ОТЧЕСТВО")));
  storeStale(payments);
  const std::vector<Record> before = stored();
  ASSERT_EQ(before.size(), size_t(n));
  qint64 count = 0;
  ASSERT_TRUE(fill(&count));
  EXPECT_EQ(count, n);
  EXPECT_EQ(redisplays.lastCount, n);
  EXPECT_EQ(process->globals().nP1(), n);
  EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("ПРОЦЕДУРА ЗАКОНЧЕНА. ДЛЯ ОБНОВЛЕНИЯ ПЕРЕЗАКРОЙТЕ ОКНО")});
  const std::vector<Record> after = stored();
  ASSERT_EQ(after.size(), size_t(n));
  int wrong = 0;
  for (int i = 0; i < n; ++i) {
    // Surname, blank, first name, blank, patronymic: two blanks without a first name.
    const QString im = i % 3 ? QStringLiteral("ИМЯ%1").arg(i) : QString();
    Record expected(baza01Layout());
    // The expectation starts from the bytes before the fill and changes the name alone, so a
    // change to any other field shows up as a difference.
    expected.assign(before[size_t(i)].bytes());
    expected.setText(BAZ::FIO, cp(QStringLiteral("ФАМИЛИЯ%1 %2 ОТЧЕСТВО").arg(i).arg(im)));
    // The counter moves only on a mismatch, and the first three are described; the total is
    // checked after the loop, so a general failure does not print thousands of lines.
    if (after[size_t(i)].bytes() != expected.bytes() && ++wrong <= 3) {
      ADD_FAILURE() << "record " << i << ": " << after[size_t(i)].clipped(BAZ::FIO).toStdString();
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_P(FillTest, EveryFullNameComposedAnewAndTwiceIsOnce) {
  storeStale({payment("1", "МАЙ 2015", 1, 0, QStringLiteral("ИВАНОВ"), QString(), QStringLiteral("ПЕТРОВИЧ")),
              payment("2", "МАЙ 2015", 1, 0, QString(), QString(), QString()),
              payment("3", "МАЙ 2015", 1, 0, QStringLiteral("ПРЕОБРАЖЕНСКИЙ-ВОЗНЕСЕНС"),
                      QStringLiteral("МАКСИМИЛИАН-КОНСТАНТИНОВ"), QStringLiteral("МАКСИМИЛИАНОВИЧ-ОГЛЫ-БЕК"))});
  qint64 count = 0;
  ASSERT_TRUE(fill(&count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("ПРОЦЕДУРА ЗАКОНЧЕНА. ДЛЯ ОБНОВЛЕНИЯ ПЕРЕЗАКРОЙТЕ ОКНО")});
  std::vector<Record> rows = stored();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].clipped(BAZ::FIO), cp(QStringLiteral("ИВАНОВ  ПЕТРОВИЧ")));
  EXPECT_EQ(rows[1].clipped(BAZ::FIO), "");
  EXPECT_EQ(rows[2].clipped(BAZ::FIO).size(), 72);
  EXPECT_EQ(redisplays.lastCount, 3);
  EXPECT_EQ(redisplays.lastMessage, cp(QStringLiteral("ОБРАБАТЫВАЕТСЯ ЗАПИСЬ № ")));
  std::vector<QByteArray> first;
  for (const Record& r : rows) first.push_back(r.bytes());
  // The name is composed from its parts and not from the old full name, so a second fill must
  // leave every byte as it was.
  ASSERT_TRUE(fill());
  rows = stored();
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].bytes(), first[i]);
}

TEST_P(FillTest, EmptyTableEndsAtOnceWithCountZero) {
  // Starts at -1 so that a count that was never set cannot pass for zero. The zero is still shown
  // in the window, and the one box still comes.
  qint64 count = -1;
  ASSERT_TRUE(fill(&count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(redisplays.lastCount, 0);
  EXPECT_EQ(boxes.count(), 1);
}

// Without these two lines the parameterised tests above would have no engine to run on; engineName
// gives each variant its readable suffix.
INSTANTIATE_TEST_SUITE_P(Engines, LoaderTest, kBothEngines, engineName);
INSTANTIATE_TEST_SUITE_P(Engines, FillTest, kBothEngines, engineName);

}  // namespace
}  // namespace qor::test
