#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

namespace qor::test {

// A fresh root directory for one test, below QOR_TEST_TMP when ctest sets it
// (so a failed test leaves its files where the build can be looked at).
class TestRoot {
public:
  TestRoot() : dir_(base() + QStringLiteral("/root-XXXXXX")) {}

  bool isValid() const { return dir_.isValid(); }
  QString path() const { return dir_.path(); }
  QString file(const QString& relative) const { return dir_.filePath(relative); }
  bool mkdir(const QString& relative) const { return QDir(dir_.path()).mkpath(relative); }

private:
  static QString base() {
    const char* env = std::getenv("QOR_TEST_TMP");
    const QString b = env ? QString::fromLocal8Bit(env) : QDir::tempPath();
    QDir().mkpath(b);
    return b;
  }

  QTemporaryDir dir_;
};

}  // namespace qor::test
