// `qor print` end to end: a root with real tables, the program run as a
// command, the PDF read back with pdftotext.

#include "ReportFixtures.h"
#include "PdfText.h"
#include "TestRoot.h"
#include "process/Context.h"
#include "process/Process.h"
#include "data/Dictionary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace qor {
namespace {

// An exit code of -1 stands for a run that timed out or crashed, and so differs from the 0, 1 and
// 2 the tests expect of the program.
struct Result {
  int exitCode = -1;
  QString out;
  QString err;
};

class PrintCommand : public ::testing::Test {
protected:
  PrintCommand() {
    // Set in the test's own process, the variables reach both the storage code used here directly
    // and the programs started later, which inherit them. The configuration directory lies inside
    // the test root, so each test starts with its own.
    qputenv("QOR_OWNER_PASSWORD", "testpwd");
    qputenv("QOR_CONFIG_DIR", root.file(QStringLiteral("config")).toLocal8Bit());
    root.mkdir(QStringLiteral("db"));
  }

  // Pensioners straight into BAZA01 through the storage layer.
  void addPensioners(const std::vector<QByteArray>& records) {
    Process process(root.path());
    Context context(process);
    TableFile& f = context.dictionary().file(TableId::BAZA01);
    if (!f.exists()) {
      ASSERT_TRUE(f.create()) << f.error().text.toStdString();
    }
    ASSERT_TRUE(f.open(OpenMode::Shared)) << f.error().text.toStdString();
    // All records go in as one transaction, which must be committed before the program can see
    // them from its own process.
    ASSERT_TRUE(f.beginTransaction());
    for (const QByteArray& r : records) {
      f.record().assign(r);
      ASSERT_TRUE(f.add()) << f.error().text.toStdString();
    }
    ASSERT_TRUE(f.commit());
    f.close();
  }

  // `fileSizeLimit` (bytes) stands in for a disk that fills up: the program's
  // writes beyond it fail, as on a full disk.
  Result qor(const QStringList& args, rlim_t fileSizeLimit = RLIM_INFINITY) {
    // Runs the built program on the test root and waits for it, collecting both outputs. The
    // directory of the program comes from QOR_BIN_DIR, and --root goes before the caller's
    // arguments.
    QProcess p;
    p.setProgram(QString::fromLocal8Bit(qgetenv("QOR_BIN_DIR")) + QStringLiteral("/qor"));
    p.setArguments(QStringList{QStringLiteral("--root"), root.path()} + args);
    if (fileSizeLimit != RLIM_INFINITY) {
      // The modifier runs in the child between fork and exec, so it may make only simple system
      // calls. An ignored signal and a resource limit both survive exec: the program starts with
      // them, and the test's own process keeps its limits.
      p.setChildProcessModifier([fileSizeLimit] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{fileSizeLimit, fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      });
    }
    p.start();
    Result r;
    // After a minute without an end the default result is returned with -1, and the destructor of
    // QProcess kills the program.
    if (!p.waitForFinished(60000)) return r;
    // After a crash exitCode() means nothing, so -1 is reported in its place.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }

  static QString pdfText(const QString& pdf) { return test::pdfText(pdf); }

  test::TestRoot root;
  // Initialised from root, and so declared after it.
  QString pdf = root.file(QStringLiteral("out.pdf"));
};

TEST_F(PrintCommand, NoticeOfOneAccountGoesThroughBaza02) {
  // 50021 begins with the account asked for, so a match by prefix would bring Горин into the PDF
  // as well.
  addPensioners({test::pensioner(QStringLiteral("5001"), QStringLiteral("Алексеев"), QStringLiteral("Олег")),
                 test::pensioner(QStringLiteral("5002"), QStringLiteral("Борисова"), QStringLiteral("Вера")),
                 test::pensioner(QStringLiteral("50021"), QStringLiteral("Горин"), QStringLiteral("Юрий"))});
  const Result r = qor({QStringLiteral("print"), QStringLiteral("notice"), QStringLiteral("--ls"),
                        QStringLiteral("5002"), QStringLiteral("--pdf"), pdf});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QString text = pdfText(pdf);
  EXPECT_TRUE(text.contains(QStringLiteral("Борисова"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Расчетный листок за")));
  EXPECT_FALSE(text.contains(QStringLiteral("Алексеев")));
  EXPECT_FALSE(text.contains(QStringLiteral("Горин")));
  EXPECT_TRUE(QFile::exists(root.file(QStringLiteral("db/BAZA02.DAT"))));
  // The size must be exact, so a further record copied into BAZA02 would be noticed.
  EXPECT_EQ(QFileInfo(root.file(QStringLiteral("db/BAZA02.DAT"))).size(), 365);

  // Without --ls: what BAZA02 holds now.
  QFile::remove(pdf);
  // The first PDF has just been removed, so the name found below must come from this second run,
  // which relies on the record the first one left in BAZA02.
  const Result again = qor({QStringLiteral("print"), QStringLiteral("notice"), QStringLiteral("--pdf"), pdf});
  ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
  EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("Борисова")));
}

TEST_F(PrintCommand, AnUnknownAccountIsAnError) {
  addPensioners({test::pensioner(QStringLiteral("5001"), QStringLiteral("Алексеев"))});
  // 500 is the beginning of the existing account 5001 and must still count as unknown.
  const Result r = qor({QStringLiteral("print"), QStringLiteral("notice"), QStringLiteral("--ls"),
                        QStringLiteral("500"), QStringLiteral("--pdf"), pdf});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_TRUE(r.err.contains(QStringLiteral("500"))) << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(PrintCommand, ListOfThirtyNinePensionersHasTwoPages) {
  std::vector<QByteArray> records;
  // One record more than the 38 a page takes. Names are numbered from 00, so page one ends with
  // Фамилия37 and Фамилия38 stands alone on page two.
  for (int i = 0; i < 39; ++i)
    records.push_back(test::pensioner(QString::number(7000 + i), QStringLiteral("Фамилия%1").arg(i, 2, 10, QLatin1Char('0'))));
  addPensioners(records);
  const Result r = qor({QStringLiteral("print"), QStringLiteral("list"), QStringLiteral("--pdf"), pdf});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QString text = pdfText(pdf);
  // pdftotext ends each page with a form feed, which makes it the page separator. The checks after
  // this make sure of two parts before they are indexed and allow a third only if it is blank.
  const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
  ASSERT_GE(pages.size(), 2);
  EXPECT_TRUE(pages.size() == 2 || pages[2].trimmed().isEmpty());
  for (int p = 0; p < 2; ++p) {
    EXPECT_TRUE(pages[p].contains(QStringLiteral("Report BAZA01 file")));
    EXPECT_TRUE(pages[p].contains(QStringLiteral("Лицевой счет")));
    EXPECT_TRUE(pages[p].contains(QStringLiteral("Page %1").arg(p + 1))) << pages[p].toStdString();
  }
  EXPECT_TRUE(pages[0].contains(QStringLiteral("Фамилия00 Иван Петрович")));
  EXPECT_TRUE(pages[0].contains(QStringLiteral("Фамилия37")));
  EXPECT_FALSE(pages[0].contains(QStringLiteral("Фамилия38")));
  EXPECT_TRUE(pages[1].contains(QStringLiteral("Фамилия38")));
  EXPECT_TRUE(pages[1].contains(QStringLiteral("39")));
}

TEST_F(PrintCommand, AListThatDoesNotFitOnTheDiskFailsAndKeepsTheOldFile) {
  std::vector<QByteArray> records;
  for (int i = 0; i < 1000; ++i)
    records.push_back(test::pensioner(QString::number(7000 + i), QStringLiteral("Фамилия%1").arg(i, 4, 10, QLatin1Char('0'))));
  addPensioners(records);
  const QByteArray old = "%PDF-1.4 last month's list";
  {
    // This block closes the file, so the old content is written out before the program runs.
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(old);
  }
  // Room for the database's shared-memory file, not for 27 pages of list.
  const Result r = qor({QStringLiteral("print"), QStringLiteral("list"), QStringLiteral("--pdf"), pdf}, 48 * 1024);
  EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("cannot write"))) << r.err.toStdString();
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), old);
  // The pattern also finds names that begin with out.pdf and go on, so a temporary file left
  // beside the target would fail the test.
  EXPECT_EQ(QDir(root.path()).entryList({QStringLiteral("out.pdf*")}, QDir::Files), QStringList{QStringLiteral("out.pdf")});

  // The same command without the limit must succeed and reach the last record, which shows that
  // the failed run left the tables usable.
  const Result again = qor({QStringLiteral("print"), QStringLiteral("list"), QStringLiteral("--pdf"), pdf});
  ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
  EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("Фамилия0999")));
}

TEST_F(PrintCommand, EmptyTablesGiveTheNoRecordsNotice) {
  // Tables that are there but hold nothing; a root without them is refused
  // before any report (the app tests of a wrong root).
  addPensioners({});
  {
    // The block ends the process and context objects before the program opens the same root.
    Process process(root.path());
    Context context(process);
    TableFile& baza02 = context.dictionary().file(TableId::BAZA02);
    ASSERT_TRUE(baza02.create()) << baza02.error().text.toStdString();
  }
  for (const char* what : {"list", "notice"}) {
    const Result r = qor({QStringLiteral("print"), QString::fromLatin1(what), QStringLiteral("--pdf"), pdf});
    // Both reports must refuse alike: a non-zero exit code, the message with its title on the
    // error output, and no PDF created.
    EXPECT_NE(r.exitCode, 0) << what;
    EXPECT_TRUE(r.err.contains(QStringLiteral("There are no records available to process."))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("No Records"))) << what;
    EXPECT_FALSE(QFile::exists(pdf)) << what;
  }
}

TEST_F(PrintCommand, WrongArgumentsAreAUsageError) {
  // In turn: no report named, no PDF target, --ls given to the list, which does not take it, and a
  // report that does not exist. Code 2 sets these apart from the 1 of an export that failed.
  for (const QStringList& args : {QStringList{QStringLiteral("print")},
                                  QStringList{QStringLiteral("print"), QStringLiteral("list")},
                                  QStringList{QStringLiteral("print"), QStringLiteral("list"), QStringLiteral("--ls"),
                                              QStringLiteral("1"), QStringLiteral("--pdf"), pdf},
                                  QStringList{QStringLiteral("print"), QStringLiteral("roll"), QStringLiteral("--pdf"), pdf}}) {
    const Result r = qor(args);
    EXPECT_EQ(r.exitCode, 2) << args.join(u' ').toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("usage")));
  }
}

}  // namespace
}  // namespace qor
