#pragma once

// A root with its settings, incoming files and a look at what BAZA01 and the
// protocol hold afterwards: what every load test needs. NASTR and BAZA01 are
// the embedded files, or with EngineLoadFixture those of each engine in turn.

#include "process/Context.h"
#include "process/Process.h"
#include "data/Dictionary.h"
#include "data/Tables.h"
#include "loading/LoadOperator.h"
#include "loading/Loader.h"
#include "platform/core/Cp1251.h"

#include "EngineDatabase.h"
#include "RecordingPresenter.h"
#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <ostream>

// Failures show texts as text, not as arrays of code units.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << '"' << b.toStdString() << '"'; }

namespace qor::test {

inline QByteArray cp(const QString& s) { return cp1251::encode(s); }

// An incoming record with the fields the load looks at; the rest varies
// with `n`, so that a byte not carried through shows.
inline Record payment(const QString& ls, const QString& gm, double vid, int n = 0,
                      const QString& fm = QStringLiteral("ИВАНОВ"), const QString& im = QStringLiteral("ИВАН"),
                      const QString& ot = QStringLiteral("ИВАНОВИЧ")) {
  Record r(inptLayout());
  r.setText(PPD::LS, cp(ls));
  r.setText(PPD::FM, cp(fm));
  r.setText(PPD::IM, cp(im));
  r.setText(PPD::OT, cp(ot));
  r.setText(PPD::GM, cp(gm));
  r.setNumber(PPD::VID, vid);
  r.setNumber(PPD::SCH, 1000.25 + n);
  r.setText(PPD::RN, QByteArray::number(n % 1000));
  r.setRaw(PPD::S1, QByteArray("\x01\x02\x03\x04\x05\x0c", 6));
  r.setText(PPD::S5, QByteArray("note ") + QByteArray::number(n));
  return r;
}

// Records the progress values each redisplay was given.
struct RedisplayLog {
  mutable QMutex mutex;
  QByteArray lastMessage;
  qint64 lastCount = -1;
  int calls = 0;
  int opens = 0, closes = 0;
};

class LogOperator : public PresenterOperator {
public:
  LogOperator(MessagePresenter& p, RedisplayLog& log)
      : PresenterOperator(p, [&log](const QByteArray& m, qint64 c) {
          QMutexLocker l(&log.mutex);
          log.lastMessage = m;
          log.lastCount = c;
          ++log.calls;
        }),
        log_(log) {}
  void open() override { ++log_.opens; }
  void close() override { ++log_.closes; }

private:
  RedisplayLog& log_;
};

class LoadFixture : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The owner password of the test databases; never a real office's.
    ::setenv("QOR_OWNER_PASSWORD", "testpwd", 1);
    // ctest gives each case a configuration folder of its own; a run by hand shares one.
    ::setenv("QOR_CONFIG_DIR", QFile::encodeName(QDir::tempPath() + "/qor-loading-test-config").constData(), 0);
  }

  // Where NASTR and BAZA01 live; a fixture of both engines takes it from
  // its parameter.
  virtual Engine engine() const { return Engine::Embedded; }
  bool onServer() const { return engine() == Engine::PostgreSQL; }

  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(root.mkdir("in"));
    ASSERT_TRUE(root.mkdir("prot"));
    QOR_ENGINE_DATABASE(engine(), serverDb);
    process = std::make_unique<Process>(root.path(), serverDb.conninfo());
    input = root.file("in") + u'/';
    protocolDir = root.file("prot") + u'/';
  }

  // The first NASTR record: input directory, protocol directory, option.
  void setSettings(const QString& in, const QString& prot, quint8 messages) {
    Context c(*process);
    TableFile& f = c.dictionary().file(TableId::NASTR);
    if (!f.exists()) {
      ASSERT_TRUE(f.create()) << f.error().text.toStdString();
    }
    ASSERT_TRUE(f.open(OpenMode::Shared)) << f.error().text.toStdString();
    Record& r = f.record();
    const bool present = f.setStart() && f.next();
    r.setText(NAS::PUT_IN, cp(in));
    r.setText(NAS::PUT_PROT, cp(prot));
    r.setByte(NAS::PR_MESSAG, messages);
    ASSERT_TRUE(present ? f.rewrite() : f.add()) << f.error().text.toStdString();
    f.close();
  }
  void setSettings(quint8 messages = 0) { setSettings(input, protocolDir, messages); }

  void writeFile(const QString& name, const std::vector<Record>& records) {
    QFile f(input + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (const Record& r : records) f.write(r.bytes());
  }

  // BAZA01 in file order.
  std::vector<Record> stored() {
    Context c(*process);
    TableFile& f = c.dictionary().file(TableId::BAZA01);
    std::vector<Record> out;
    if (!f.exists()) return out;
    EXPECT_TRUE(f.open(OpenMode::Shared)) << f.error().text.toStdString();
    f.setStart();
    while (f.next()) out.push_back(f.record());
    f.close();
    return out;
  }

  QByteArray protocolBytes() {
    QFile f(protocolDir + "protokol.txt");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QList<QByteArray> protocolLines() {
    QList<QByteArray> lines = protocolBytes().split('\n');
    for (QByteArray& l : lines)
      if (l.endsWith('\r')) l.chop(1);
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    return lines;
  }
  QStringList inputEntries() {
    return QDir(input).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  }

  // One load as the procedure runs it, its boxes and redisplays recorded.
  Loader::Outcome load(const Loader::Hooks& hooks = {}) {
    Context c(*process);
    LogOperator op(boxes, redisplays);
    Loader loader(c, op);
    loader.setHooks(hooks);
    const Loader::Outcome o = loader.run();
    counts = loader.counts();
    complete = loader.complete();
    return o;
  }

  QString endMessage(int files) const {
    return QStringLiteral("ПРОЦЕДУРА ЗАГРУЗКИ ЗАВЕРШЕНА. ОБРАБОТАНО ФАЙЛОВ %1. СМ.ПРОТОКОЛ ЗАГРУЗКИ %2protokol.txt ")
        .arg(files)
        .arg(protocolDir);
  }

  TestRoot root;
  ServerDatabase serverDb;  // on the server: the database of this case
  std::unique_ptr<Process> process;
  QString input, protocolDir;
  RecordingPresenter boxes;
  RedisplayLog redisplays;
  Loader::Counts counts;  // of the last load()
  bool complete = false;  // whether the last load() left nothing behind
};

// The same tests on the embedded files and on a database of the server.
class EngineLoadFixture : public LoadFixture, public ::testing::WithParamInterface<Engine> {
protected:
  Engine engine() const override { return GetParam(); }
};

}  // namespace qor::test
