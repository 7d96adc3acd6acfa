#pragma once

#include "process/Process.h"
#include "data/Dictionary.h"
#include "data/Tables.h"
#include "platform/core/MessagePresenter.h"

#include "RecordingPresenter.h"
#include "TestRoot.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

// Readable QStrings in failure output.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qor::test {

// A root of its own, a configuration directory inside it (never the user's
// home) and a process whose messages are recorded.
class StorageTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    configDir = root.file(QStringLiteral("config"));
    qputenv("QOR_CONFIG_DIR", QFile::encodeName(configDir));
    qunsetenv("QOR_OWNER_PASSWORD");
    process = std::make_unique<Process>(root.path());
    presenter = std::make_shared<RecordingPresenter>();
    process->errors().setPresenter(presenter);
  }
  void TearDown() override {
    process.reset();
    qunsetenv("QOR_OWNER_PASSWORD");
    qunsetenv("QOR_CONFIG_DIR");
  }

  // A new process on the same root, as the next start of the program.
  void restart() {
    process = std::make_unique<Process>(root.path());
    presenter = std::make_shared<RecordingPresenter>();
    process->errors().setPresenter(presenter);
  }

  QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QString dbPath(const char* name) { return root.file(QStringLiteral("db/") + QLatin1String(name)); }

  TestRoot root;
  QString configDir;
  std::unique_ptr<Process> process;
  std::shared_ptr<RecordingPresenter> presenter;
};

// A record whose every byte is (seed + offset) mod 256: 256 seeds put every
// byte value into every byte of every field.
inline void fillHostile(Record& r, int seed) {
  for (int i = 0; i < r.size(); ++i) r.data()[i] = char((seed + i) & 0xFF);
}

inline void setPayment(Record& r, const char* ls, const char* gm, double vid, const char* fio = "") {
  r.clear();
  r.setText(BAZ::LS, ls);
  r.setText(BAZ::GM, gm);
  r.setNumber(BAZ::VID, vid);
  r.setText(BAZ::FIO, fio);
}

// Text in code page 1251 from UTF-8 source text.
QByteArray cp(const char* utf8);

}  // namespace qor::test
