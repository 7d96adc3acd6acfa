#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace qor::test {

// Permission checks mean nothing as root, who reads and writes whatever the
// mode says. Run as root, this runs the current case again as the user
// "nobody" (through setpriv) in a folder that user may write, expects it to
// pass there, and returns true: the caller then returns, the case is done.
// Run as anyone else it returns false and the caller checks in-process.
inline bool ranAsUnprivilegedUser() {
  if (::geteuid() != 0) return false;
  const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
  if (setpriv.isEmpty()) {
    ADD_FAILURE() << "running as root needs setpriv (util-linux) to check permissions as another user";
    return true;
  }
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString filter = QString::fromLatin1("%1.%2").arg(QLatin1String(info->test_suite_name()),
                                                          QLatin1String(info->name()));
  const char* env = std::getenv("QOR_TEST_TMP");
  const QString base = (env ? QString::fromLocal8Bit(env) : QDir::tempPath()) + QStringLiteral("/as-nobody");
  QDir().mkpath(base);
  // Sticky and writable by all, as /tmp is.
  std::filesystem::permissions(QFile::encodeName(base).toStdString(),
                               std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  QProcessEnvironment childEnv = QProcessEnvironment::systemEnvironment();
  childEnv.insert(QStringLiteral("QOR_TEST_TMP"), base);
  childEnv.insert(QStringLiteral("QOR_CONFIG_DIR"), base + QStringLiteral("/config"));
  QProcess p;
  p.setProcessEnvironment(childEnv);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                    QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), QStringLiteral("--gtest_filter=") + filter});
  if (!p.waitForFinished(120000)) {
    ADD_FAILURE() << "the case as nobody did not finish";
    p.kill();
    p.waitForFinished();
    return true;
  }
  const QString out = QString::fromLocal8Bit(p.readAll());
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << out.toStdString();
  EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
  // It ran, as someone else, and passed: neither skipped nor filtered away.
  EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test."))) << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("[  SKIPPED ]"))) << out.toStdString();
  return true;
}

}  // namespace qor::test
