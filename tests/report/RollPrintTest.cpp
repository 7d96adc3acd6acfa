// The roll-printing program is started with the environment of this program
// minus its secrets: a stand-in records what it was given.

#include "TestRoot.h"
#include "print/RollPrint.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace qor {
namespace {

class RollPrintEnvironment : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Written whole under another name and renamed, so a file that is there
    // is complete.
    f.write("#!/bin/sh\nd=\"$(dirname \"$0\")\"\nenv > \"$d/env.part\" && mv \"$d/env.part\" \"$d/env.txt\"\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const auto& [name, value] : given) qputenv(name, value);
  }
  void TearDown() override {
    for (const auto& [name, value] : given) qunsetenv(name);
  }

  QByteArray recorded() {
    const QString file = root.file(QStringLiteral("env.txt"));
    if (!QTest::qWaitFor([&] { return QFile::exists(file); }, 10000)) return {};
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  test::TestRoot root;
  QString program = root.file(QStringLiteral("QOR_D.EXE"));
  const std::vector<std::pair<const char*, QByteArray>> given{
      {"QOR_OWNER_PASSWORD", "qzxwvut"},
      {"QOR_DATABASE", "postgresql://kassa:Pw0rd-9@server/qor"},
      {"PGPASSWORD", "Pw0rd-9"},
      {"QOR_ROLL_TEST_PLAIN", "plain-value"},
  };
};

TEST_F(RollPrintEnvironment, GetsNoSecretButTheRestOfTheEnvironment) {
  ASSERT_TRUE(startRollPrint(program));
  const QByteArray env = recorded();
  ASSERT_FALSE(env.isEmpty());
  for (const char* secret : {"QOR_OWNER_PASSWORD=", "QOR_DATABASE=", "PGPASSWORD="})
    EXPECT_FALSE(env.startsWith(secret) || env.contains(QByteArray("\n") + secret)) << secret;
  // Not under another name either.
  for (const char* value : {"qzxwvut", "Pw0rd-9"}) EXPECT_FALSE(env.contains(value)) << value;
  EXPECT_TRUE(env.contains("\nQOR_ROLL_TEST_PLAIN=plain-value\n") || env.startsWith("QOR_ROLL_TEST_PLAIN=plain-value\n"));
  EXPECT_TRUE(env.contains("PATH="));
}

}  // namespace
}  // namespace qor
