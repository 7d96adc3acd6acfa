// qor settings, qor load and qor fill-fio as a script sees them: standard
// output, standard error and the exit status.

#include "LoadFixture.h"

#include <QProcess>

namespace qor::test {
namespace {

struct Result {
  int status = -1;
  QString out, err;
};

class LoadCommandsTest : public LoadFixture {
protected:
  Result qor(const QStringList& args) {
    QProcess p;
    p.start(QString::fromLocal8Bit(qgetenv("QOR_BIN_DIR")) + QStringLiteral("/qor"),
            QStringList{"--root", root.path()} + args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
  }
};

TEST_F(LoadCommandsTest, SettingsPrintsCreatesAndChangesTheFirstRecord) {
  Result r = qor({"settings"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "PUT_IN\t\nPUT_PROT\t\nPR_MESSAG\t0\n");

  r = qor({"settings", "--input", root.file("вход"), "--messages", "yes"});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  const QString expected = QStringLiteral("PUT_IN\t%1/\nPUT_PROT\t\nPR_MESSAG\t1\n").arg(root.file("вход"));
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(qor({"settings"}).out, expected);

  r = qor({"settings", "--protocol", root.file("prot"), "--messages", "no"});
  EXPECT_EQ(r.out, QStringLiteral("PUT_IN\t%1/\nPUT_PROT\t%2/\nPR_MESSAG\t0\n").arg(root.file("вход"), root.file("prot")));

  // Still one record: the command changes the first, never adds a second.
  Context c(*process);
  TableFile& nastr = c.dictionary().file(TableId::NASTR);
  ASSERT_TRUE(nastr.open(OpenMode::ReadOnly));
  EXPECT_EQ(nastr.recordCount(), 1);
  EXPECT_EQ(nastr.setStart() && nastr.next() ? nastr.record().clipped(NAS::PUT_IN) : QByteArray(),
            cp(root.file("вход") + u'/'));
}

TEST_F(LoadCommandsTest, SettingsRefusesWhatTheRecordCannotHold) {
  const struct {
    QStringList args;
    const char* label;
  } cases[] = {
      {{"settings", "--messages", "maybe"}, "not yes or no"},
      {{"settings", "--input", root.file(QString(120, u'x'))}, "longer than 100"},
      {{"settings", "--input", root.file(QStringLiteral("日本"))}, "not in code page 1251"},
      {{"settings", "--input"}, "no value"},
      {{"settings", "--colour", "red"}, "unknown option"},
  };
  for (const auto& c : cases) {
    const Result r = qor(c.args);
    EXPECT_NE(r.status, 0) << c.label;
    EXPECT_FALSE(r.err.isEmpty()) << c.label;
  }
  EXPECT_EQ(qor({"settings"}).out, "PUT_IN\t\nPUT_PROT\t\nPR_MESSAG\t0\n");
}

TEST_F(LoadCommandsTest, LoadWritesEveryBoxAsOneLineAndWaitsForNothing) {
  ASSERT_EQ(qor({"settings", "--input", input, "--protocol", protocolDir, "--messages", "yes"}).status, 0);
  const Record dup = payment("  12", "МАЙ 2015", 1.5);
  writeFile("A.DAT", {dup, dup});
  const Result r = qor({"load"});
  EXPECT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("Найдено файлов - 1\n"
                                  "ПРИ ДОБАВЛЕНИИ ЗАПИСИ ВОЗНИКЛА ОШИБКА 40. ДУБЛИРУЕТСЯ КЛЮЧ--> ЛИЦЕВОЙ СЧЕТ=  12, "
                                  "ВЫПЛАТНОЙ ПЕРИОД - МАЙ 2015, СУММА=1.50. ЗАПИСЬ НЕ ДОБАВЛЯЕТСЯ\n") +
                       endMessage(1) + u'\n');
  EXPECT_TRUE(inputEntries().isEmpty());

  const Result none = qor({"load"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, QStringLiteral("НЕТ ФАЙЛОВ ДЛЯ ОБРАБОТКИ...\n"));
}

TEST_F(LoadCommandsTest, LoadThatCannotStartSaysWhyAndFails) {
  const Result r = qor({"load"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(r.err.contains(QStringLiteral("НЕ УКАЗАН КАТАЛОГ"))) << r.err.toStdString();
  EXPECT_EQ(qor({"load", "extra"}).status, 2);
}

// 0: a clean load (or nothing to load); 1: the load could not run; 3: it
// ran but left an entry in the directory, so a script can tell.
TEST_F(LoadCommandsTest, LoadExitStatusSaysWhetherAnythingWasLeft) {
  ASSERT_EQ(qor({"settings", "--input", input, "--protocol", protocolDir}).status, 0);
  writeFile("A.DAT", {payment("1", "МАЙ 2015", 1)});
  EXPECT_EQ(qor({"load"}).status, 0);
  EXPECT_EQ(qor({"load"}).status, 0) << "nothing to load";
  QFile bad(input + "BAD.DAT");
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(QByteArray(300, 'x'));
  bad.close();
  writeFile("B.DAT", {payment("2", "МАЙ 2015", 1)});
  EXPECT_EQ(qor({"load"}).status, 3);
  EXPECT_EQ(inputEntries(), QStringList{"BAD.DAT"});
  ASSERT_EQ(qor({"settings", "--protocol", root.file("no-such-dir")}).status, 0);
  EXPECT_EQ(qor({"load"}).status, 1);
}

TEST_F(LoadCommandsTest, FillFioPrintsTheEndMessage) {
  const Result r = qor({"fill-fio"});
  EXPECT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("ПРОЦЕДУРА ЗАКОНЧЕНА. ДЛЯ ОБНОВЛЕНИЯ ПЕРЕЗАКРОЙТЕ ОКНО\n"));
}

}  // namespace
}  // namespace qor::test
