// Progress on standard error: one line rewritten in place on a terminal,
// nothing at all anywhere else.

#include "process/TerminalProgress.h"

#include "AdminFixture.h"
#include "RecordingPresenter.h"

#include <cstdio>

namespace qor::test {
namespace {

// What a TerminalProgress wrote into its stream.
class Captured {
public:
  Captured() : file_(std::tmpfile()) {}
  ~Captured() { std::fclose(file_); }
  FILE* file() { return file_; }
  QByteArray text() {
    std::fflush(file_);
    std::rewind(file_);
    QByteArray out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, qsizetype(n));
    return out;
  }

private:
  FILE* file_;
};

TEST(TerminalProgressTest, OneLineInPlaceCutToTheTerminalAndTakenAwayForAMessage) {
  Captured err;
  RecordingPresenter boxes;
  {
    TerminalProgress progress(err.file(), &boxes, true, 12);
    progress.update(QStringLiteral("записей 1234567890"));
    progress.update(QStringLiteral("записей 2"));  // too soon: not shown
    progress.update(QStringLiteral("записей 3"), true);
    MessageBoxRequest box;
    box.text = QStringLiteral("Найдено файлов - 2");
    progress.show(box);
    ASSERT_EQ(boxes.texts(), QStringList{box.text});
    progress.update(QStringLiteral("записей 4"), true);
  }
  EXPECT_EQ(QString::fromUtf8(err.text()), QStringLiteral("\rзаписей 123\033[K"
                                                          "\rзаписей 3\033[K"
                                                          "\r\033[K"
                                                          "\rзаписей 4\033[K"
                                                          "\r\033[K"));
}

TEST(TerminalProgressTest, WritesNothingWhenNotOnATerminal) {
  Captured err;
  RecordingPresenter boxes;
  {
    TerminalProgress progress(err.file(), &boxes);  // a file is no terminal
    EXPECT_FALSE(progress.enabled());
    progress.update(QStringLiteral("записей 1"), true);
    MessageBoxRequest box;
    box.text = QStringLiteral("text");
    progress.show(box);
    progress.clear();
  }
  EXPECT_TRUE(err.text().isEmpty());
  EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("text")});
}

// A load with two files, run with standard error on a pipe (as a script has
// it) and on a terminal (through script(1)): the messages on standard output
// are the same, and only the terminal sees progress.
class LoadProgressTest : public AdminFixture {
public:
  Outcome loadFrom(const QString& at, bool terminal) {
    const QString in = at + QStringLiteral("/in");
    EXPECT_EQ(runProgram(binary("qor-gen"), {"--out", in, "--files", "2", "--records", "300"}).status, 0);
    QDir().mkpath(at + QStringLiteral("/prot"));
    EXPECT_EQ(qor(at, {"settings", "--input", in, "--protocol", at + QStringLiteral("/prot")}).status, 0);
    return terminal ? onTerminal(at, {"load"}) : qor(at, {"load"});
  }

  // script(1) gives the command a terminal and copies what reaches it;
  // standard output goes to a file, so the copy is standard error alone.
  Outcome onTerminal(const QString& at, const QStringList& args) {
    const QString out = at + QStringLiteral("/stdout.txt");
    const QString command =
        QStringLiteral("'%1' --root '%2' %3 > '%4'").arg(binary("qor"), at, args.join(u' '), out);
    Outcome r = runProgram(QStringLiteral("script"), {"-q", "-e", "-c", command, "/dev/null"});
    r.err = r.out;
    r.out = readFile(out);
    return r;
  }
};

TEST_F(LoadProgressTest, ShowsFilesAndRecordsOnATerminalOnly) {
  const Outcome piped = loadFrom(rootOf(QStringLiteral("piped")), false);
  const Outcome onTerminal = loadFrom(rootOf(QStringLiteral("terminal")), true);
  ASSERT_EQ(piped.status, 0) << piped.err.toStdString();
  ASSERT_EQ(onTerminal.status, 0) << onTerminal.err.toStdString();

  EXPECT_TRUE(piped.err.isEmpty()) << piped.err.toStdString();
  auto withoutPaths = [](QByteArray out, const char* at) { return out.replace(at, "ROOT"); };
  EXPECT_EQ(withoutPaths(onTerminal.out, "terminal"), withoutPaths(piped.out, "piped"));
  EXPECT_FALSE(onTerminal.out.contains('\r'));

  const QString err = QString::fromUtf8(onTerminal.err);
  EXPECT_TRUE(err.contains(QStringLiteral("\rфайл 1 из 2, записей "))) << onTerminal.err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("\rфайл 2 из 2, записей "))) << onTerminal.err.toStdString();
  EXPECT_TRUE(err.endsWith(QStringLiteral("\r\033[K"))) << onTerminal.err.toStdString();
}

TEST_F(LoadProgressTest, FillAndListShowTheirProgressOnATerminalOnly) {
  populate(60);
  const QString at = data(QString());
  const QString pdf = root.file(QStringLiteral("list.pdf"));
  struct Case {
    QStringList args;
    const char* shown;  // what the terminal sees of the progress
  };
  for (const Case& c : {Case{{"fill-fio"}, "\rОБРАБАТЫВАЕТСЯ ЗАПИСЬ № "},
                        Case{{"print", "list", "--pdf", pdf}, "\rстраница 2 из 2\033[K"}}) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const Outcome piped = qor(at, c.args);
    ASSERT_EQ(piped.status, 0) << piped.err.toStdString();
    EXPECT_FALSE(piped.err.contains('\r')) << piped.err.toStdString();
    const Outcome shown = onTerminal(at, c.args);
    ASSERT_EQ(shown.status, 0) << shown.err.toStdString();
    EXPECT_EQ(shown.out, piped.out);
    EXPECT_TRUE(QString::fromUtf8(shown.err).contains(QString::fromUtf8(c.shown))) << shown.err.toStdString();
    EXPECT_TRUE(shown.err.endsWith("\r\033[K")) << shown.err.toStdString();
  }
}

}  // namespace
}  // namespace qor::test
