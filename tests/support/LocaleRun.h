#pragma once

// A case that must see what a system locale shows (the short date and time
// formats) runs itself again in a child process under that locale: the
// system locale is read from the environment once per process, and the
// application of a GUI test has read it before the first case starts.
//
//   if (test::inLocaleRun()) { std::printf("<%s>\n", ...); return; }
//   EXPECT_TRUE(test::runUnderLocale("ru_RU.UTF-8").contains("<07.04.2015>"));
//
// The parent compares what the child printed with texts written out in the
// test, so a child that ran nothing shows as a failure, not as a pass.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

namespace qor::test {

inline bool inLocaleRun() { return qEnvironmentVariableIsSet("QOR_LOCALE_RUN"); }

// Runs the current case alone under LC_ALL=`locale` and returns what it
// printed on standard output.
inline QByteArray runUnderLocale(const char* locale) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QLatin1String(locale));
  env.insert(QStringLiteral("QOR_LOCALE_RUN"), QStringLiteral("1"));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
          {QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(info->test_suite_name()),
                                                       QLatin1String(info->name()))});
  if (!p.waitForFinished(30000)) {
    ADD_FAILURE() << "the run under " << locale << " did not end: " << p.errorString().toStdString();
    return {};
  }
  EXPECT_EQ(p.exitCode(), 0) << locale << ": " << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput();
}

}  // namespace qor::test
