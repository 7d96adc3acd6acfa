#pragma once

// A root with BAZA01 filled with pensioners, a process over it, and the
// pensioner list window opened by its procedure, found and driven by its
// control labels. BAZA01 is the embedded file, or with EngineListFixture that
// of each engine in turn.

#include "EngineDatabase.h"
#include "RecordingPresenter.h"
#include "TestRoot.h"

#include "process/Context.h"
#include "process/Process.h"
#include "browse/ui/BrowseProcedures.h"
#include "loading/ui/LoadProcedures.h"
#include "print/ui/PrintProcedures.h"
#include "browse/PensionerListModel.h"
#include "browse/ui/BrowseList.h"
#include "browse/ui/PensionerListWindow.h"
#include "data/Dictionary.h"
#include "platform/core/Cp1251.h"
#include "platform/gui/Fonts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMutex>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qor::test {

struct Pensioner {
  const char* ls;
  const char16_t* fm;
  const char16_t* im;
  const char16_t* ot;
  double vid;
};

// Account order and name order differ, and some names differ only in case.
inline const std::vector<Pensioner>& samplePensioners() {
  static const std::vector<Pensioner> list = {
      {"1507", u"Иванов", u"Иван", u"Иванович", 12345.67},
      {"0102", u"Петрова", u"Анна", u"Сергеевна", 8900.10},
      {"120", u"Сидоров", u"Пётр", u"Алексеевич", 15000.00},
      {"11", u"Абрамова", u"Елена", u"Викторовна", 7432.05},
      {"2001", u"ёлкин", u"Борис", u"Ильич", 10500.50},
      {"13", u"Яковлев", u"Олег", u"Петрович", 9999.99},
      {"1201", u"Кузнецова", u"Мария", u"Дмитриевна", 11200.00},
      {"0999", u"Морозов", u"Дмитрий", u"Андреевич", 6543.21},
  };
  return list;
}

inline void ensureApplication() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "list_window_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  installFontSubstitutions();
}

class ListFixture : public ::testing::Test {
protected:
  // Where NASTR and BAZA01 live; a fixture of both engines takes it from
  // its parameter.
  virtual Engine engine() const { return Engine::Embedded; }
  bool onServer() const { return engine() == Engine::PostgreSQL; }

  void SetUp() override {
    ensureApplication();
    qputenv("QOR_OWNER_PASSWORD", "spisokb");
    ASSERT_TRUE(root.isValid());
    QOR_ENGINE_DATABASE(engine(), serverDb);
    process = std::make_unique<Process>(root.path(), serverDb.conninfo());
    process->errors().setPresenter(boxes);
  }

  void TearDown() override {
    if (window) window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    process.reset();
  }

  QByteArray record(const Pensioner& p) {
    Record r(baza01Layout());
    r.setText(BAZ::LS, p.ls);
    r.setString(BAZ::FM, QString::fromUtf16(p.fm));
    r.setString(BAZ::IM, QString::fromUtf16(p.im));
    r.setString(BAZ::OT, QString::fromUtf16(p.ot));
    r.setString(BAZ::GM, QStringLiteral("Январь 2015"));
    r.setNumber(BAZ::VID, p.vid);
    r.setNumber(BAZ::VN, p.vid + 100);
    r.setText(BAZ::TEL, "2-34-56");
    r.setRaw(BAZ::S1, QByteArray("\x01\x02\x03\x04\x05\x06", 6));  // carried through as bytes
    r.setText(BAZ::FIO, composeFullName(r.text(BAZ::FM), r.text(BAZ::IM), r.text(BAZ::OT)));
    return r.bytes();
  }

  // Adds the records to BAZA01 (creating it), through a context of its own.
  void addPensioners(const std::vector<Pensioner>& list) {
    Context c(*process);
    TableFile& f = c.dictionary().file(TableId::BAZA01);
    if (!f.exists()) {
      ASSERT_TRUE(f.create()) << f.error().text.toStdString();
    }
    ASSERT_TRUE(f.open(OpenMode::Shared)) << f.error().text.toStdString();
    for (const Pensioner& p : list) {
      f.record().assign(record(p));
      ASSERT_TRUE(f.add()) << f.error().text.toStdString();
    }
    f.close();
  }

  void openWindow() {
    BROWSE_BAZA01(std::make_shared<Context>(*process));
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* list = qobject_cast<PensionerListWindow*>(w)) window = list;
    ASSERT_TRUE(window);
    window->activateWindow();
    QCoreApplication::processEvents();
    window->setStarter([this](Procedure p) { started.push_back(p); });
  }

  template <class T = QWidget>
  T* control(const char* label) {
    T* w = window->findChild<T*>(QString::fromLatin1(label));
    EXPECT_TRUE(w) << label;
    return w;
  }

  BrowseList* list() { return control<BrowseList>("?BROWSE:1"); }
  // Highlights the pensioner with this account through the locator.
  void highlight(const char* ls) {
    auto* entry = control<QLineEdit>("?BAZ:LS");
    entry->setText(QString::fromLatin1(ls));
    QTest::keyClick(entry, Qt::Key_Tab);
    ASSERT_EQ(highlightedLs(), QByteArray(ls));
  }
  const BrowseRow* highlighted() { return list()->model()->browse().currentRow(); }
  QByteArray highlightedLs() { return highlighted() ? clip(highlighted()->ls) : QByteArray(); }
  QByteArrayList shownLs() {
    QByteArrayList out;
    for (const BrowseRow& r : list()->model()->browse().rows()) out << clip(r.ls);
    return out;
  }

  // Types `text` into `entry` one character at a time (keyClicks cannot
  // type Cyrillic).
  static void type(QWidget* entry, const QString& text) {
    for (QChar ch : text) QTest::sendKeyEvent(QTest::Click, entry, Qt::Key_unknown, QString(ch), Qt::NoModifier);
  }

  QString baza02Path() const { return root.file(QStringLiteral("db/BAZA02.DAT")); }
  // BAZA02 as an earlier hand-off of this workstation left it.
  void writeBaza02(const QByteArray& bytes) const {
    ASSERT_TRUE(QDir().mkpath(root.file(QStringLiteral("db"))));
    QFile f(baza02Path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  QByteArray baza02Bytes() const {
    QFile f(baza02Path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // The stored BAZA01 record of the highlighted row, read by a context of its own.
  QByteArray storedRecordOf(qint64 position) {
    Context c(*process);
    TableFile& f = c.dictionary().file(TableId::BAZA01);
    EXPECT_TRUE(f.open(OpenMode::ReadOnly));
    EXPECT_TRUE(f.fetch(position));
    QByteArray bytes = f.record().bytes();
    f.close();
    return bytes;
  }

  TestRoot root;
  ServerDatabase serverDb;  // on the server: the database of this case
  std::unique_ptr<Process> process;
  std::shared_ptr<RecordingPresenter> boxes = std::make_shared<RecordingPresenter>();
  QPointer<PensionerListWindow> window;
  std::vector<Procedure> started;
};

// The same tests on the embedded file and on a database of the server.
class EngineListFixture : public ListFixture, public ::testing::WithParamInterface<Engine> {
protected:
  Engine engine() const override { return GetParam(); }
};

}  // namespace qor::test
