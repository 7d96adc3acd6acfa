/*
 * Starts the built program as a child process without a usable display and checks that it ends by
 * itself with a failing code and one explanatory line on standard error.
 */
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

void expectOneLineAboutTheDisplay(const char* display) {
  const QString bin = qEnvironmentVariable("QOR_BIN_DIR") + QStringLiteral("/qor");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(var));
  if (display) env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
  env.insert(QStringLiteral("QOR_ROOT"), qEnvironmentVariable("QOR_TEST_TMP") + QStringLiteral("/nodisplay"));
  QProcess qor;
  qor.setProcessEnvironment(env);
  qor.start(bin, {});
  ASSERT_TRUE(qor.waitForFinished(20000)) << bin.toStdString();
  // Rules out an end by signal, for which the exit code would mean nothing.
  EXPECT_EQ(qor.exitStatus(), QProcess::NormalExit);
  EXPECT_NE(qor.exitCode(), 0);
  const QString err = QString::fromLocal8Bit(qor.readAllStandardError()).trimmed();
  // Trimming takes off the closing newline, so a single line leaves a count of zero.
  EXPECT_EQ(err.count(u'\n'), 0) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("display"))) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("commands"))) << err.toStdString();
}

}  // namespace

// Without a display the program says what it needs, in one line, and fails,
// instead of aborting inside Qt.
TEST(NoDisplayTest, ProgramExplainsThatItNeedsADisplay) { expectOneLineAboutTheDisplay(nullptr); }

// Here DISPLAY is set, so the failure comes from connecting to it.
TEST(NoDisplayTest, DisplayThatCannotBeReachedIsExplainedTheSameWay) {
  expectOneLineAboutTheDisplay(":97531");
}
