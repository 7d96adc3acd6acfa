// The settings list and form as an operator uses them: driven by their
// labels, with the class library's boxes answered by the test.

#include "SettingsPresenter.h"
#include "TestRoot.h"

#include "process/Context.h"
#include "process/Process.h"
#include "app/ui/AppFrame.h"
#include "browse/ui/BrowseProcedures.h"
#include "data/Dictionary.h"
#include "data/FileManager.h"
#include "platform/core/Cp1251.h"
#include "platform/widgets/ui/DialogUnits.h"
#include "platform/gui/Fonts.h"
#include "platform/widgets/ui/StatusMessages.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

namespace qor {
namespace {

// Holds the one QApplication that the tests share. Widgets can't be built without it, so it is
// made in SetUp, before the first test, and reset in TearDown, after the last. Font substitutions
// go in right after it, before any window measures its font.
class QtEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // QApplication keeps references to argc and argv for its whole life, so these are static and
    // not locals of SetUp. The name is a writable array because argv holds plain char pointers.
    static int argc = 1;
    static char name[] = "settings_windows";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    installFontSubstitutions();
  }
  void TearDown() override { app_.reset(); }

private:
  std::unique_ptr<QApplication> app_;
};

// Runs during static initialization, which is early enough for gtest to pick it up. Nothing of Qt
// is built here, since the QApplication waits for SetUp. gtest owns the environment and deletes
// it, so kQt must not be deleted.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Finds a descendant by object name, which is the control's label; the label is read as UTF-8. A
// label that isn't found records a failure and returns null, because a function with a return
// value can't use ASSERT. Most callers use the result straight away, so a wrong label shows up
// first as this failure, naming the label.
template <class T = QWidget>
T* child(QWidget* window, const char* label) {
  T* w = window->findChild<T*>(QString::fromUtf8(label));
  EXPECT_TRUE(w) << label;
  return w;
}

// The settings forms on the screen.
std::set<QWidget*> visibleForms() {
  std::set<QWidget*> forms;
  // Goes over all widgets and not just the top-level ones, since inside the frame a form is a
  // child of an MDI subwindow. A form is recognized by its visible PUT_IN entry; from there the
  // parents are climbed to the window named QuickWindow, or to the last parent if none has that
  // name.
  for (QWidget* w : QApplication::allWidgets())
    if (w->objectName() == QLatin1String("?NAS:PUT_IN") && w->isVisible()) {
      QWidget* form = w;  // the form's own window, also inside the frame
      while (form->objectName() != QLatin1String("QuickWindow") && form->parentWidget()) form = form->parentWidget();
      forms.insert(form);
    }
  return forms;
}

// The one settings form on the screen, if there is exactly one.
QWidget* visibleForm() {
  // Null means no form or more than one. A test that compares the result with a certain form
  // therefore also proves that no second form is showing.
  const auto forms = visibleForms();
  return forms.size() == 1 ? *forms.begin() : nullptr;
}

// Sends each character as a key event carrying its text, so it passes through the entry's own key
// handling and filtering, which setText would skip. The text goes in at the cursor or replaces the
// selection. Key_unknown does for every letter, Cyrillic included, because only the text matters
// here.
void typeText(QWidget* w, const QString& text) {
  for (QChar ch : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

class SettingsWindowsTest : public ::testing::Test {
protected:
  SettingsWindowsTest() : process_(root_.path()) {
    root_.mkdir(QStringLiteral("db"));
    presenter_ = std::make_shared<test::SettingsPresenter>();
    process_.errors().setPresenter(presenter_);
  }

  // This body runs before the members are destroyed, so windows a test left open are closed and
  // deleted while process_ and presenter_ still exist.
  ~SettingsWindowsTest() override {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      w->close();
      delete w;
    }
  }

  // One open list with the controls the tests press. The widgets belong to the window, so the raw
  // pointers dangle once it is deleted. The context is shared and stays valid, which lets a test
  // read the response or the current procedure after the list has closed.
  struct ListWindow {
    ContextPtr context;
    QWidget* window = nullptr;
    QTreeWidget* list = nullptr;
    QPushButton* insert = nullptr;
    QPushButton* change = nullptr;
    QPushButton* remove = nullptr;
  };

  ListWindow openList() {
    // The new list is told from those already open by comparing the top-level windows before and
    // after the call. Tests that open two lists rely on this.
    std::set<QWidget*> before;
    for (QWidget* w : QApplication::topLevelWidgets()) before.insert(w);
    ListWindow l;
    l.context = std::make_shared<Context>(process_);
    // Returns with the list on the screen and doesn't wait for it to close, so the window can be
    // looked up on the very next line.
    BROWSE_NASTR(l.context);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (!before.count(w) && w->findChild<QTreeWidget*>(QStringLiteral("?BROWSE:1"))) l.window = w;
    EXPECT_TRUE(l.window);
    // With no window the other pointers stay null; the failure has been recorded just above.
    if (!l.window) return l;
    l.list = child<QTreeWidget>(l.window, "?BROWSE:1");
    l.insert = child<QPushButton>(l.window, "?INSERT:3");
    l.change = child<QPushButton>(l.window, "?CHANGE:3");
    l.remove = child<QPushButton>(l.window, "?DELETE:3");
    return l;
  }

  // Runs `trigger`, which is to open the form and wait for it, and `body` on
  // the form while it is open; `body` closes it. Returns whether a form came.
  bool withForm(const std::function<void()>& trigger, const std::function<void(QWidget*)>& body) {
    bool seen = false;
    // Forms that are already open are left out, so calls can be nested: an inner withForm, run
    // from the body of an outer one, gets its own new form and not the outer one.
    const std::set<QWidget*> before = visibleForms();
    // Looks for the new form at every turn of whichever event loop runs.
    QTimer watch;
    // An interval of zero fires whenever the event loop has nothing else to do. The trigger may
    // block in the form's own loop, and this timer is what gets the body run inside it.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QWidget* form = nullptr;
      for (QWidget* f : visibleForms())
        if (!before.count(f)) form = f;
      if (!form) return;
      // Must come before the body. The body may run event loops of its own, for a nested form or a
      // wait, and a running timer would then call the body a second time.
      watch.stop();
      seen = true;
      body(form);
      // Only the pointer is compared, so this holds even if the form has been deleted. A form left
      // open would keep the trigger waiting for good, so it is recorded as a failure and
      // cancelled, with a Yes ready in case it asks about lost changes.
      if (visibleForms().count(form)) {
        ADD_FAILURE() << "the form was left open";
        presenter_->script({Answer::Yes});
        child<QPushButton>(form, "?CANCEL")->click();
      }
    });
    // The timer has to run before the trigger, which may not return until the form is closed.
    watch.start();
    trigger();
    // For a trigger that returned without a form, a few more turns give a late one the chance to
    // appear. The count is bounded because some tests expect that no form comes at all.
    for (int i = 0; i < 5 && !seen; ++i) QCoreApplication::processEvents();
    watch.stop();
    return seen;
  }

  // Adds a record directly, past the windows, with a Context of its own. The texts are raw bytes
  // in the table's code page, so non-ASCII text would have to be encoded by the caller. The
  // function returns void because ASSERT_TRUE demands it.
  void store(const QByteArray& in, const QByteArray& prot, quint8 messages) {
    Context c(process_);
    FileManager& f = c.dictionary().access(TableId::NASTR);
    f.open();
    // Clears what the buffer held, so that the fields not set below don't carry over from an
    // earlier record.
    f.record().clear();
    f.record().setText(NAS::PUT_IN, in);
    f.record().setText(NAS::PUT_PROT, prot);
    f.record().setByte(NAS::PR_MESSAG, messages);
    ASSERT_TRUE(f.insert());
    f.close();
  }

  // Reads the table itself, in file order, with a Context of its own, so tests can compare what
  // was written with what the widgets show. An empty table gives an empty vector.
  std::vector<Record> stored() {
    Context c(process_);
    FileManager& f = c.dictionary().access(TableId::NASTR);
    std::vector<Record> out;
    f.open();
    if (f.setStart())
      while (f.next()) out.push_back(f.record());
    f.close();
    return out;
  }

  // The first column of each row, in the order shown.
  static QStringList rows(QTreeWidget* list) {
    QStringList r;
    for (int i = 0; i < list->topLevelItemCount(); ++i) r << list->topLevelItem(i)->text(0);
    return r;
  }

  // The order of these members matters: process_ is built from root_.path(), so root_ must be
  // declared first. It is then also destroyed last, after the process that uses it.
  test::TestRoot root_;
  Process process_;
  std::shared_ptr<test::SettingsPresenter> presenter_;
};

TEST_F(SettingsWindowsTest, InsertIntoAnEmptyTable) {
  ListWindow l = openList();
  EXPECT_EQ(l.window->windowTitle(), QStringLiteral("Файл настроек"));
  EXPECT_EQ(rows(l.list), QStringList());
  EXPECT_TRUE(l.insert->isEnabled());
  // With no record there is nothing to change or delete, so only the insert button is enabled.
  // Both others come alive after the insert below.
  EXPECT_FALSE(l.change->isEnabled());
  EXPECT_FALSE(l.remove->isEnabled());

  const bool opened = withForm([&] { l.insert->click(); }, [&](QWidget* form) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Запись будет добавлена"));
    auto* in = child<QLineEdit>(form, "?NAS:PUT_IN");
    auto* prot = child<QLineEdit>(form, "?NAS:PUT_PROT");
    EXPECT_EQ(in->text(), QString());
    EXPECT_EQ(prot->text(), QString());
    // RADIO1 stands for 1 and RADIO2 for 0, so a new record starts with the option at 0. The test
    // then marks RADIO1, so the 1 found in the table can't be the starting value.
    EXPECT_FALSE(child<QRadioButton>(form, "?OPTION1:RADIO1")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(form, "?OPTION1:RADIO2")->isChecked());
    typeText(in, QStringLiteral("C:\\ВХОД\\"));
    typeText(prot, QStringLiteral("C:\\Протокол\\"));
    QTest::mouseClick(child<QRadioButton>(form, "?OPTION1:RADIO1"), Qt::LeftButton);
    child<QPushButton>(form, "?OK")->click();
  });
  ASSERT_TRUE(opened);
  EXPECT_EQ(l.context->globalResponse, RequestCompleted);
  EXPECT_EQ(rows(l.list), QStringList{QStringLiteral("C:\\ВХОД\\")});
  EXPECT_TRUE(l.change->isEnabled());
  EXPECT_TRUE(l.remove->isEnabled());

  const auto records = stored();
  ASSERT_EQ(records.size(), 1u);
  // The bytes C2 D5 CE C4 are ВХОД in code page 1251. This checks the encoding that was written,
  // and the next line checks the way back to Unicode.
  EXPECT_EQ(records[0].clipped(NAS::PUT_IN), QByteArray("C:\\\xc2\xd5\xce\xc4\\"));
  EXPECT_EQ(records[0].string(NAS::PUT_PROT), QStringLiteral("C:\\Протокол\\"));
  EXPECT_EQ(records[0].byte(NAS::PR_MESSAG), 1);
  EXPECT_TRUE(presenter_->count() == 0);
}

TEST_F(SettingsWindowsTest, ChangeWithAndWithoutAnEdit) {
  store("C:\\IN\\", "C:\\PROT\\", 1);
  ListWindow l = openList();
  ASSERT_EQ(rows(l.list), QStringList{"C:\\IN\\"});

  ASSERT_TRUE(withForm([&] { l.change->click(); }, [&](QWidget* form) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Запись будет изменена"));
    EXPECT_EQ(child<QLineEdit>(form, "?NAS:PUT_IN")->text(), QStringLiteral("C:\\IN\\"));
    EXPECT_EQ(child<QLineEdit>(form, "?NAS:PUT_PROT")->text(), QStringLiteral("C:\\PROT\\"));
    EXPECT_TRUE(child<QRadioButton>(form, "?OPTION1:RADIO1")->isChecked());
    EXPECT_FALSE(child<QRadioButton>(form, "?OPTION1:RADIO2")->isChecked());
    child<QPushButton>(form, "?OK")->click();
  }));
  // OK on an untouched form closes it without a box, but the response is RequestCancelled, as
  // nothing was changed. RequestCompleted comes only after a real edit, as in the next step.
  EXPECT_EQ(l.context->globalResponse, RequestCancelled);

  // Enter on the list is the default button, a change.
  ASSERT_TRUE(withForm([&] { QTest::keyClick(l.list, Qt::Key_Return); }, [&](QWidget* form) {
    auto* in = child<QLineEdit>(form, "?NAS:PUT_IN");
    // The typed text has to replace the old path; without the selection it would be added to it.
    in->selectAll();
    typeText(in, QStringLiteral("D:\\НОВЫЙ\\"));
    // Enter in an entry presses OK.
    QTest::keyClick(in, Qt::Key_Return);
  }));
  EXPECT_EQ(l.context->globalResponse, RequestCompleted);
  EXPECT_EQ(rows(l.list), QStringList{QStringLiteral("D:\\НОВЫЙ\\")});
  EXPECT_EQ(stored().at(0).string(NAS::PUT_IN), QStringLiteral("D:\\НОВЫЙ\\"));
  EXPECT_EQ(stored().at(0).clipped(NAS::PUT_PROT), QByteArray("C:\\PROT\\"));

  // A double-click on a row too.
  const QRect rowRect = l.list->visualItemRect(l.list->topLevelItem(0));
  // visualItemRect gives viewport coordinates, so the mouse events go to the viewport and not to
  // the list. A plain click comes before the double-click, as it would from a real mouse.
  EXPECT_TRUE(withForm(
      [&] {
        QTest::mouseClick(l.list->viewport(), Qt::LeftButton, {}, rowRect.center());
        QTest::mouseDClick(l.list->viewport(), Qt::LeftButton, {}, rowRect.center());
      },
                       [&](QWidget* form) { child<QPushButton>(form, "?CANCEL")->click(); }));
}

TEST_F(SettingsWindowsTest, ListsEveryRecordInFileOrderAndKeepsTheHighlight) {
  // Stored out of alphabetical order on purpose: a list sorted by path would show A first and fail
  // the check below.
  for (const char* in : {"B:\\", "A:\\", "C:\\"}) store(in, "", 0);
  ListWindow l = openList();
  EXPECT_EQ(rows(l.list), QStringList({"B:\\", "A:\\", "C:\\"}));
  EXPECT_EQ(l.list->currentItem(), l.list->topLevelItem(0));

  l.list->setCurrentItem(l.list->topLevelItem(1));
  ASSERT_TRUE(withForm([&] { l.change->click(); }, [&](QWidget* form) {
    EXPECT_EQ(child<QLineEdit>(form, "?NAS:PUT_IN")->text(), QStringLiteral("A:\\"));
    typeText(child<QLineEdit>(form, "?NAS:PUT_IN"), QStringLiteral("Я"));
    child<QPushButton>(form, "?OK")->click();
  }));
  EXPECT_EQ(rows(l.list), QStringList({"B:\\", QStringLiteral("A:\\Я"), "C:\\"}));
  EXPECT_EQ(l.list->currentItem(), l.list->topLevelItem(1));

  // A new record comes last and is highlighted.
  ASSERT_TRUE(withForm([&] { l.insert->click(); }, [&](QWidget* form) {
    typeText(child<QLineEdit>(form, "?NAS:PUT_IN"), QStringLiteral("D:\\"));
    child<QPushButton>(form, "?OK")->click();
  }));
  EXPECT_EQ(rows(l.list).size(), 4);
  EXPECT_EQ(l.list->currentItem(), l.list->topLevelItem(3));
  EXPECT_EQ(l.list->currentItem()->text(0), QStringLiteral("D:\\"));

  // After a delete the row that took its place.
  l.list->setCurrentItem(l.list->topLevelItem(1));
  // The answer must be in place before the click, because the box comes up and is answered while
  // click() is still running.
  presenter_->script({Answer::Yes});
  l.remove->click();
  EXPECT_EQ(rows(l.list), QStringList({"B:\\", "C:\\", "D:\\"}));
  EXPECT_EQ(l.list->currentItem(), l.list->topLevelItem(1));
}

TEST_F(SettingsWindowsTest, AnOptionValueOtherThanYesOrNoMarksNeither) {
  // 7 is neither 1 nor 0, so neither button may be marked when the form opens.
  store("C:\\IN\\", "", 7);
  ListWindow l = openList();
  ASSERT_TRUE(withForm([&] { l.change->click(); }, [&](QWidget* form) {
    auto* yes = child<QRadioButton>(form, "?OPTION1:RADIO1");
    auto* no = child<QRadioButton>(form, "?OPTION1:RADIO2");
    EXPECT_FALSE(yes->isChecked());
    EXPECT_FALSE(no->isChecked());
    QTest::mouseClick(no, Qt::LeftButton);
    QTest::mouseClick(no, Qt::LeftButton);  // a second click keeps it marked
    EXPECT_TRUE(no->isChecked());
    QTest::mouseClick(yes, Qt::LeftButton);
    EXPECT_TRUE(yes->isChecked());
    EXPECT_FALSE(no->isChecked());
    QTest::mouseClick(no, Qt::LeftButton);
    child<QPushButton>(form, "?OK")->click();
  }));
  // The option went from 7 to 0, stayed there on the second click, then went to 1 and back to 0.
  // It ends different from the stored 7, so OK counts as a change and writes 0.
  EXPECT_EQ(l.context->globalResponse, RequestCompleted);
  EXPECT_EQ(stored().at(0).byte(NAS::PR_MESSAG), 0);
}

// Both buttons are reached with Tab from the protocol entry whatever the
// option holds, and the arrow keys move between them, marking the one
// reached as in every desktop program.
TEST_F(SettingsWindowsTest, TheKeyboardReachesAndMarksBothRadioButtons) {
  struct Case {
    quint8 stored;
    Qt::Key arrow;    // pressed on "Да"
    quint8 written;  // what OK then stores
  } cases[] = {{1, Qt::Key_Right, 0}, {0, Qt::Key_Down, 0}, {7, Qt::Key_Right, 0}};
  // The cases start with the first button marked, the second marked, and neither marked, which are
  // the three states the Tab order must not depend on.
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.stored));
    // Records from earlier cases stay in the table, so it holds one, two and then three. The
    // current case is the last row of the list and the last record of stored().
    store("C:\\IN\\", "", c.stored);
    ListWindow l = openList();
    l.list->setCurrentItem(l.list->topLevelItem(l.list->topLevelItemCount() - 1));  // the record just stored
    ASSERT_TRUE(withForm([&] { l.change->click(); }, [&](QWidget* form) {
      auto* yes = child<QRadioButton>(form, "?OPTION1:RADIO1");
      auto* no = child<QRadioButton>(form, "?OPTION1:RADIO2");
      EXPECT_EQ(yes->isChecked(), c.stored == 1);
      EXPECT_EQ(no->isChecked(), c.stored == 0);
      // The arrows move among the buttons of the active window only.
      form->window()->activateWindow();
      // A failed ASSERT leaves only this lambda, not the test. withForm then finds the form still
      // open and cancels it.
      ASSERT_TRUE(QTest::qWaitForWindowActive(form->window()));
      child(form, "?NAS:PUT_PROT")->setFocus();
      QStringList reached;
      for (int i = 0; i < 3; ++i) {
        // Each key goes to whichever widget has the focus at that moment, so the three Tabs follow
        // the real chain: protocol entry, RADIO1, RADIO2, OK. Plain Qt radio groups usually give
        // Tab a single stop, which is why both names are checked.
        QTest::keyClick(form->focusWidget(), Qt::Key_Tab);
        reached << form->focusWidget()->objectName();
      }
      EXPECT_EQ(reached, QStringList({"?OPTION1:RADIO1", "?OPTION1:RADIO2", "?OK"}));
      EXPECT_EQ(yes->isChecked(), c.stored == 1) << "Tab alone marks nothing";
      EXPECT_EQ(no->isChecked(), c.stored == 0);

      // Space marks RADIO1 whatever was stored, so from here on the three cases share one starting
      // point for the arrow keys.
      yes->setFocus();
      QTest::keyClick(yes, Qt::Key_Space);
      EXPECT_TRUE(yes->isChecked());
      EXPECT_FALSE(no->isChecked());
      QTest::keyClick(yes, c.arrow);
      EXPECT_EQ(form->focusWidget(), no);
      EXPECT_TRUE(no->isChecked()) << "the arrow marks the button it moves to";
      EXPECT_FALSE(yes->isChecked());
      QTest::keyClick(no, Qt::Key_Left);
      EXPECT_EQ(form->focusWidget(), yes);
      EXPECT_TRUE(yes->isChecked());
      // The last arrow leaves RADIO2 marked, so each case ends with 0. For the cases stored as 1
      // and 7 that is a change; the one stored as 0 ends where it began.
      QTest::keyClick(yes, c.arrow);
      child<QPushButton>(form, "?OK")->click();
    }));
    EXPECT_EQ(stored().back().byte(NAS::PR_MESSAG), c.written);
    l.window->close();
    // No event loop is running between the cases, so the pending deletion is delivered by hand.
    // The old list is then gone before the next case opens its own.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(SettingsWindowsTest, DeleteAsksWithoutShowingTheForm) {
  store("C:\\IN\\", "", 0);
  ListWindow l = openList();
  bool formSeen = false;
  // The hook runs before the scripted answer is given, which is the moment when a form shown
  // behind the question would be visible. The result is collected over both deletes.
  presenter_->onShow = [&](const MessageBoxRequest&) { formSeen = formSeen || visibleForm(); };

  presenter_->script({Answer::No});
  l.remove->click();
  // A No must leave the record, the row and the buttons' use as they were and report a cancel; the
  // same click answered Yes then removes the record.
  EXPECT_EQ(l.context->globalResponse, RequestCancelled);
  EXPECT_EQ(rows(l.list), QStringList{"C:\\IN\\"});
  EXPECT_EQ(stored().size(), 1u);

  presenter_->script({Answer::Yes});
  l.remove->click();
  EXPECT_EQ(l.context->globalResponse, RequestCompleted);
  EXPECT_EQ(rows(l.list), QStringList());
  EXPECT_TRUE(stored().empty());
  EXPECT_FALSE(l.change->isEnabled());
  EXPECT_FALSE(l.remove->isEnabled());

  EXPECT_EQ(presenter_->titles(), QStringList({"Confirm Delete", "Confirm Delete"}));
  EXPECT_FALSE(formSeen);
  EXPECT_EQ(visibleForm(), nullptr);
}

TEST_F(SettingsWindowsTest, CancelAsksOnlyAfterTyping) {
  store("C:\\IN\\", "", 0);
  ListWindow l = openList();

  // Nothing was typed, so Cancel closes the form with no question; the presenter's count of zero
  // proves it.
  ASSERT_TRUE(withForm([&] { l.change->click(); },
                       [&](QWidget* form) { child<QPushButton>(form, "?CANCEL")->click(); }));
  EXPECT_TRUE(presenter_->count() == 0);
  EXPECT_EQ(l.context->globalResponse, RequestCancelled);

  ASSERT_TRUE(withForm([&] { l.change->click(); }, [&](QWidget* form) {
    typeText(child<QLineEdit>(form, "?NAS:PUT_PROT"), QStringLiteral("Ж"));
    presenter_->script({Answer::No});
    child<QPushButton>(form, "?CANCEL")->click();
    // The No has been used up by now, so the close below needs an answer of its own. Both ways out
    // ask the same question, hence two equal titles at the end.
    EXPECT_EQ(visibleForm(), form) << "No keeps the form open";
    // The close box asks the same.
    presenter_->script({Answer::Yes});
    form->close();
    EXPECT_EQ(visibleForm(), nullptr);
  }));
  EXPECT_EQ(presenter_->titles(), QStringList({"Changes will be lost!", "Changes will be lost!"}));
  EXPECT_EQ(presenter_->at(0).text, QStringLiteral("Are you sure you want to cancel?"));
  EXPECT_EQ(l.context->globalResponse, RequestCancelled);
  EXPECT_EQ(stored().at(0).clipped(NAS::PUT_PROT), QByteArray());
}

TEST_F(SettingsWindowsTest, CtrlHRestoresTheLastOkOfThisListWindow) {
  store("OTHER\\", "OTHERPROT\\", 0);
  ListWindow l = openList();
  // OK on this insert is what fills the history of list l; the restores below bring back these
  // three values.
  ASSERT_TRUE(withForm([&] { l.insert->click(); }, [&](QWidget* form) {
    typeText(child<QLineEdit>(form, "?NAS:PUT_IN"), QStringLiteral("C:\\ВХОД\\"));
    typeText(child<QLineEdit>(form, "?NAS:PUT_PROT"), QStringLiteral("C:\\ПРОТ\\"));
    QTest::mouseClick(child<QRadioButton>(form, "?OPTION1:RADIO1"), Qt::LeftButton);
    child<QPushButton>(form, "?OK")->click();
  }));
  // Opened after the OK in l, so a history shared between the lists would already hold values
  // here. The last part of the test shows that it doesn't.
  ListWindow l2 = openList();  // before any OK of its own

  // Row 0 is the OTHER record, whose values all differ from the history, so each restore is
  // visible.
  l.list->setCurrentItem(l.list->topLevelItem(0));
  ASSERT_TRUE(withForm([&] { l.change->click(); }, [&](QWidget* form) {
    auto* in = child<QLineEdit>(form, "?NAS:PUT_IN");
    auto* prot = child<QLineEdit>(form, "?NAS:PUT_PROT");
    auto* yes = child<QRadioButton>(form, "?OPTION1:RADIO1");
    EXPECT_EQ(in->text(), QStringLiteral("OTHER\\"));
    QTest::keyClick(prot, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(prot->text(), QStringLiteral("C:\\ПРОТ\\"));
    EXPECT_EQ(in->text(), QStringLiteral("OTHER\\")) << "one field at a time";
    QTest::keyClick(in, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(in->text(), QStringLiteral("C:\\ВХОД\\"));
    // The key is sent to RADIO2, yet RADIO1 becomes marked: the two buttons are one field, and its
    // value in the history is 1.
    QTest::keyClick(child<QRadioButton>(form, "?OPTION1:RADIO2"), Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(yes->isChecked());
    child<QPushButton>(form, "?OK")->click();
  }));
  EXPECT_EQ(stored().at(0).string(NAS::PUT_IN), QStringLiteral("C:\\ВХОД\\"));
  EXPECT_EQ(stored().at(0).byte(NAS::PR_MESSAG), 1);

  // The other list window's history is still blank.
  ASSERT_TRUE(withForm([&] { l2.change->click(); }, [&](QWidget* form) {
    auto* in = child<QLineEdit>(form, "?NAS:PUT_IN");
    auto* no = child<QRadioButton>(form, "?OPTION1:RADIO2");
    // Makes sure the entry had text to lose; otherwise the empty text after Ctrl+H would prove
    // nothing.
    EXPECT_FALSE(in->text().isEmpty());
    QTest::keyClick(in, Qt::Key_H, Qt::ControlModifier);
    // A blank history still restores: the entry is emptied, and the option goes to its blank value
    // 0, which marks RADIO2. These count as edits, so the Cancel below needs a Yes.
    EXPECT_EQ(in->text(), QString());
    QTest::keyClick(no, Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(no->isChecked());
    EXPECT_FALSE(child<QRadioButton>(form, "?OPTION1:RADIO1")->isChecked());
    presenter_->script({Answer::Yes});
    child<QPushButton>(form, "?CANCEL")->click();
  }));
}

TEST_F(SettingsWindowsTest, NoEditingThroughThePopUpMenuOrKeys) {
  store("C:\\IN\\", "", 0);
  ListWindow l = openList();
  l.list->setFocus();

  // The event is sent straight to the viewport, where a right-click on a row would arrive. No
  // popup may be active afterwards.
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), l.list->viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(l.list->viewport(), &menu);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

  struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  for (const Key& k : {Key{Qt::Key_Insert, {}}, Key{Qt::Key_Delete, {}}, Key{Qt::Key_Return, Qt::ControlModifier},
                       Key{Qt::Key_Enter, Qt::ControlModifier}}) {
    SCOPED_TRACE(QKeySequence(k.key | k.modifiers).toString().toStdString());
    // The expected result is false, meaning no form. The body only matters if one does come: it
    // cancels it, so that the test fails and doesn't hang.
    EXPECT_FALSE(withForm([&] { QTest::keyClick(l.list, k.key, k.modifiers); },
                          [&](QWidget* form) { child<QPushButton>(form, "?CANCEL")->click(); }));
  }
  // A delete would ask in a box and not open a form, so the Delete key needs this check as well as
  // the one above.
  EXPECT_TRUE(presenter_->count() == 0);
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_EQ(rows(l.list), QStringList{"C:\\IN\\"});
}

TEST_F(SettingsWindowsTest, AChangeFromAnotherListWindowIsReportedAndTheFormStays) {
  store("C:\\IN\\", "", 0);
  ListWindow a = openList();
  ListWindow b = openList();

  ASSERT_TRUE(withForm([&] { a.change->click(); }, [&](QWidget* formA) {
    // Only the protocol path is edited in both windows. The list shows just the input path, so its
    // row looks the same after either change.
    typeText(child<QLineEdit>(formA, "?NAS:PUT_PROT"), QStringLiteral("A\\"));
    // Meanwhile the second window changes the same record.
    EXPECT_TRUE(withForm([&] { b.change->click(); }, [&](QWidget* formB) {
      typeText(child<QLineEdit>(formB, "?NAS:PUT_PROT"), QStringLiteral("B\\"));
      child<QPushButton>(formB, "?OK")->click();
    }));
    EXPECT_EQ(rows(b.list), QStringList{"C:\\IN\\"});

    EXPECT_EQ(visibleForm(), formA);
    child<QPushButton>(formA, "?OK")->click();
    EXPECT_EQ(visibleForm(), formA);
    EXPECT_EQ(presenter_->titles(), QStringList{"Record Not Changed"});
    EXPECT_EQ(child<QLineEdit>(formA, "?NAS:PUT_PROT")->text(), QStringLiteral("A\\"));
    EXPECT_EQ(stored().at(0).clipped(NAS::PUT_PROT), QByteArray("B\\"));
    // The typed text is still unsaved, so Cancel asks before it drops it.
    presenter_->script({Answer::Yes});
    child<QPushButton>(formA, "?CANCEL")->click();
  }));
  EXPECT_EQ(a.context->globalResponse, RequestCancelled);
  EXPECT_EQ(stored().at(0).clipped(NAS::PUT_PROT), QByteArray("B\\"));
}

TEST_F(SettingsWindowsTest, AListIsBackAsSoonAsItsFormClosesWhileAnotherFormIsOpen) {
  store("C:\\IN\\", "", 0);
  ListWindow a = openList();
  ListWindow b = openList();
  QWidget* formA = nullptr;
  ASSERT_TRUE(withForm([&] { a.change->click(); }, [&](QWidget* form) {
    formA = form;
    // A list is disabled while its own form is open; the other list stays usable, which is what
    // allows the nesting below.
    EXPECT_FALSE(a.window->isEnabled());
    // The second list's form opens over the first one's wait ...
    EXPECT_TRUE(withForm([&] { b.change->click(); }, [&](QWidget* formB) {
      // ... and the first form is finished while the second is still open.
      typeText(child<QLineEdit>(formA, "?NAS:PUT_IN"), QStringLiteral("A"));
      // Form A is finished from inside form B's wait, so the click that opened A hasn't returned
      // yet. Its list must still be enabled and refreshed at once, and not only when that outer
      // wait unwinds.
      child<QPushButton>(formA, "?OK")->click();
      EXPECT_TRUE(a.window->isEnabled());
      EXPECT_EQ(rows(a.list), QStringList{"C:\\IN\\A"});
      // The first list works again at once: another change, cancelled.
      EXPECT_TRUE(withForm([&] { a.change->click(); }, [&](QWidget* again) {
        EXPECT_EQ(child<QLineEdit>(again, "?NAS:PUT_IN")->text(), QStringLiteral("C:\\IN\\A"));
        child<QPushButton>(again, "?CANCEL")->click();
      }));
      // The third form has just set this to cancelled. Once the outer waits have unwound, the
      // check after the test's nested calls expects RequestCompleted again, the outcome of the
      // first form.
      EXPECT_EQ(a.context->globalResponse, RequestCancelled);
      EXPECT_TRUE(a.window->isEnabled());
      EXPECT_EQ(visibleForm(), formB);
      child<QPushButton>(formB, "?CANCEL")->click();
    }));
  }));
  EXPECT_EQ(a.context->globalResponse, RequestCompleted) << "the first wait returns the first form's response";
  EXPECT_EQ(b.context->globalResponse, RequestCancelled);
  EXPECT_TRUE(a.window->isEnabled());
  EXPECT_TRUE(b.window->isEnabled());
  // Three forms opened and closed in an order other than last in, first out, yet the context must
  // be back at the list's procedure.
  EXPECT_EQ(process_.errors().currentProcedure(a.context.get()), QStringLiteral("Browse_Nastr"));
  EXPECT_EQ(stored().at(0).clipped(NAS::PUT_IN), QByteArray("C:\\IN\\A"));
}

TEST_F(SettingsWindowsTest, ClosingAListClosesItsFormFirst) {
  store("C:\\IN\\", "", 0);
  ListWindow l = openList();
  // A QPointer turns null when the widget is destroyed, so it can show at the end that the list
  // was deleted and not merely hidden.
  QPointer<QWidget> list = l.window;
  ASSERT_TRUE(withForm([&] { l.change->click(); }, [&](QWidget* form) {
    typeText(child<QLineEdit>(form, "?NAS:PUT_PROT"), QStringLiteral("P\\"));
    // Closing the list first tries to close its form, and the form asks because it was edited. A
    // No there stops the list's close too.
    presenter_->script({Answer::No});
    list->close();
    EXPECT_EQ(presenter_->titles(), QStringList{"Changes will be lost!"});
    EXPECT_TRUE(list->isVisible()) << "the form stayed open, and so does its list";
    EXPECT_EQ(visibleForm(), form);
    presenter_->script({Answer::Yes});
    list->close();
    EXPECT_EQ(visibleForm(), nullptr);
  }));
  // Delivers the pending deletion, which must have happened before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(list.isNull());
  EXPECT_EQ(stored().at(0).clipped(NAS::PUT_PROT), QByteArray());
}

TEST_F(SettingsWindowsTest, ClosingTheFrameClosesAListAndItsFormInOneGo) {
  store("C:\\IN\\", "", 0);
  // The frame is a local, so it is gone before the fixture's destructor goes through the remaining
  // top-level windows.
  AppFrame frame(std::make_shared<Context>(process_));
  bool ended = false;
  QObject::connect(&frame, &AppFrame::closed, [&] { ended = true; });
  frame.open();
  frame.findChild<QAction*>(QStringLiteral("?СЕРВИСНАСТРОЙКИ"))->trigger();
  // The menu action may open the list only after some turns of the event loop, so the test waits
  // up to two seconds for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame.area()->subWindowList().size() == 1; }, 2000));
  auto* change = frame.findChild<QPushButton*>(QStringLiteral("?CHANGE:3"));
  ASSERT_TRUE(change);

  ASSERT_TRUE(withForm([&] { change->click(); }, [&](QWidget* form) {
    EXPECT_EQ(frame.area()->subWindowList().size(), 2) << "the form is a child window of the frame";
    typeText(child<QLineEdit>(form, "?NAS:PUT_PROT"), QStringLiteral("P\\"));
    // One Yes is enough for the whole shutdown: the edited form asks, and the list and the frame
    // then close without a question of their own.
    presenter_->script({Answer::Yes});
    frame.close();
    EXPECT_FALSE(frame.isVisible());
  }));
  EXPECT_EQ(presenter_->titles(), QStringList{"Changes will be lost!"});
  // The closed signal may arrive after close() has returned and the frame is hidden, so it is
  // waited for separately.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 2000));
  EXPECT_EQ(stored().at(0).clipped(NAS::PUT_PROT), QByteArray());
}

// ФАЙЛ → ВЫХОД with two edited forms (and a third list without one): each
// form asks once; a "no" keeps every window open and the program running,
// and a later exit answered "yes" for both closes everything and ends.
TEST_F(SettingsWindowsTest, ExitAsksEachEditedFormOnceAndNoKeepsEverythingOpen) {
  store("C:\\IN\\", "", 0);
  AppFrame frame(std::make_shared<Context>(process_));
  bool ended = false;
  QObject::connect(&frame, &AppFrame::closed, [&] { ended = true; });
  frame.open();
  QAction* settings = frame.findChild<QAction*>(QStringLiteral("?СЕРВИСНАСТРОЙКИ"));
  QAction* exit = frame.findChild<QAction*>(QStringLiteral("?EXIT"));
  for (int i = 0; i < 3; ++i) settings->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame.area()->subWindowList().size() == 3; }, 2000));
  // Taken before any form opens, so it holds the three lists only. Later the area's own list
  // includes the forms as well.
  const QList<QMdiSubWindow*> lists = frame.area()->subWindowList();
  // A real box waits in an event loop of its own, where queued work runs.
  presenter_->onShow = [](const MessageBoxRequest&) {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  const auto changeButton = [](QMdiSubWindow* sub) { return sub->widget()->findChild<QPushButton*>("?CHANGE:3"); };
  const auto allOpen = [&] {
    for (QMdiSubWindow* sub : frame.area()->subWindowList())
      if (!sub->isVisible()) return false;
    // Five windows are three lists and two forms. Visibility is checked besides the count, because
    // a window that was closed but not yet deleted could still be counted.
    return frame.isVisible() && frame.area()->subWindowList().size() == 5;
  };

  ASSERT_TRUE(withForm([&] { changeButton(lists[0])->click(); }, [&](QWidget* first) {
    typeText(child<QLineEdit>(first, "?NAS:PUT_PROT"), QStringLiteral("A\\"));
    ASSERT_TRUE(withForm([&] { changeButton(lists[1])->click(); }, [&](QWidget* second) {
      typeText(child<QLineEdit>(second, "?NAS:PUT_PROT"), QStringLiteral("B\\"));
      // The Yes comes first on purpose: a form that closed as soon as it was answered would be
      // gone by the time the other says No, and allOpen would fail.
      presenter_->script({Answer::Yes, Answer::No});
      exit->trigger();
      // Lets work queued by the exit run before the checks, so that a window closed late would be
      // noticed.
      QCoreApplication::processEvents();
      EXPECT_EQ(presenter_->titles(), QStringList({"Changes will be lost!", "Changes will be lost!"}));
      EXPECT_TRUE(allOpen()) << "a no keeps every window open, the form answered yes included";
      EXPECT_FALSE(ended);
      EXPECT_EQ(child<QLineEdit>(first, "?NAS:PUT_PROT")->text(), QStringLiteral("A\\"));

      // The operator goes on; the first form still asks as it would.
      presenter_->script({Answer::Yes, Answer::Yes});
      exit->trigger();
      QCoreApplication::processEvents();
      // Two forms asked at the first exit and two at the second, which makes four. The earlier Yes
      // isn't remembered, so the first form asks again.
      EXPECT_EQ(presenter_->count(), 4) << "one question per form and exit";
      EXPECT_FALSE(frame.isVisible());
    }));
  }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 2000));
  EXPECT_EQ(stored().at(0).clipped(NAS::PUT_PROT), QByteArray()) << "nothing written";
}

TEST_F(SettingsWindowsTest, TypingIsKeptToCodePage1251) {
  ListWindow l = openList();
  ASSERT_TRUE(withForm([&] { l.insert->click(); }, [&](QWidget* form) {
    auto* in = child<QLineEdit>(form, "?NAS:PUT_IN");
    // The second character has no code in code page 1251 and is dropped, while the other three
    // have one and stay.
    typeText(in, QStringLiteral("Ё中№€"));
    EXPECT_EQ(in->text(), QStringLiteral("Ё№€"));
    // Three characters are in the entry already, so 97 of these 101 fit and the last four are
    // refused: 3 + 97 = 100.
    typeText(in, QString(101, QLatin1Char('x')));
    EXPECT_EQ(in->text().size(), 100) << "@s100";
    child<QPushButton>(form, "?OK")->click();
  }));
  const auto records = stored();
  ASSERT_EQ(records.size(), 1u);
  // A8, B9 and 88 are Ё, № and € in code page 1251. With the 97 letters they fill the field to its
  // last byte.
  EXPECT_EQ(records[0].text(NAS::PUT_IN), QByteArray("\xa8\xb9\x88") + QByteArray(97, 'x'));
}

TEST_F(SettingsWindowsTest, ControlsCarryTheirTextsMessagesAndTips) {
  ListWindow l = openList();
  // What a control is expected to show. The text is compared for push buttons only, so it is left
  // empty for other controls; an empty message or tip means that the control must have none.
  struct Control {
    const char* label;
    QString text;
    QString message;
    QString tip;
  };
  const QString inputTip = QStringLiteral("ПУТЬ К ВХОДНОМУ КАТАЛОГУ С ФАЙЛАМИ ДЛЯ ЗАГРУЗКИ");
  const std::vector<Control> list = {
      {"?BROWSE:1", {}, QStringLiteral("Список записей таблицы NASTR"), {}},
      {"?INSERT:3", QStringLiteral("&Добавить"), QStringLiteral("Добавить запись"), QStringLiteral("Добавить запись")},
      {"?CHANGE:3", QStringLiteral("&Изменить"), QStringLiteral("Изменить запись"), QStringLiteral("Изменить запись")},
      {"?DELETE:3", QStringLiteral("&Удалить"), QStringLiteral("Удалить запись"), QStringLiteral("Удалить запись")},
      {"?CLOSE", QStringLiteral("&Закрыть"), QStringLiteral("Закрыть окно"), QStringLiteral("Закрыть окно")},
  };
  const std::vector<Control> form = {
      {"?NAS:PUT_IN", {}, inputTip, inputTip},
      {"?NAS:PUT_PROT", {}, {}, {}},
      {"?OK", QStringLiteral("&OK"), QStringLiteral("Принять данные и закрыть окно"),
       QStringLiteral("Принять данные и закрыть окно")},
      {"?CANCEL", QStringLiteral("&Отменить"), QStringLiteral("Отменить операцию"), QStringLiteral("Отменить операцию")},
  };
  auto check = [](QWidget* window, const std::vector<Control>& controls) {
    for (const Control& c : controls) {
      SCOPED_TRACE(c.label);
      QWidget* w = child(window, c.label);
      // child() has already recorded the failure; going on lets the remaining controls be checked
      // too.
      if (!w) continue;
      if (auto* b = qobject_cast<QPushButton*>(w)) {
        EXPECT_EQ(b->text(), c.text);
        EXPECT_FALSE(b->icon().isNull());
      }
      EXPECT_EQ(statusMessage(w), c.message);
      EXPECT_EQ(w->toolTip(), c.tip);
    }
  };
  check(l.window, list);
  EXPECT_TRUE(l.change->isDefault());
  EXPECT_EQ(l.list->headerItem()->text(0), QStringLiteral("ПУТЬ"));
  EXPECT_EQ(l.list->columnCount(), 1);
  EXPECT_EQ(child<QTabWidget>(l.window, "?CURRENTTAB")->tabText(0), QStringLiteral("&1) "));

  ASSERT_TRUE(withForm([&] { l.insert->click(); }, [&](QWidget* f) {
    check(f, form);
    EXPECT_TRUE(child<QPushButton>(f, "?OK")->isDefault());
    EXPECT_EQ(child<QTabWidget>(f, "?CURRENTTAB")->tabText(0), QStringLiteral("&1)"));
    EXPECT_EQ(child<QRadioButton>(f, "?OPTION1:RADIO1")->text(), QStringLiteral("Да"));
    EXPECT_EQ(child<QRadioButton>(f, "?OPTION1:RADIO2")->text(), QStringLiteral("Нет"));
    // The focus starts in the first entry, although the tab sheet comes before it in the Tab
    // order.
    EXPECT_EQ(f->focusWidget(), child(f, "?NAS:PUT_IN"));
    child<QPushButton>(f, "?CANCEL")->click();
  }));
}

TEST_F(SettingsWindowsTest, TheListKeepsItsDesignedSizeAndTabOrder) {
  ListWindow l = openList();
  // The designed sizes are in dialog units, which depend on the font. Converting with the window's
  // own font keeps the expected pixels right whatever font is installed.
  const DialogUnits du(l.window->font());
  EXPECT_EQ(l.window->minimumSize(), du.toPixels(QSize(200, 124)));
  EXPECT_EQ(l.window->size(), du.toPixels(QSize(200, 124)));
  EXPECT_EQ(l.change->geometry(), du.toPixels(QRect(73, 76, 57, 14)));
  EXPECT_EQ(l.list->geometry(), du.toPixels(QRect(8, 30, 171, 37)));
  EXPECT_EQ(l.list->columnWidth(0), du.toPixelsX(80));

  // Wider and taller: the list stretches, the buttons keep their size.
  l.window->resize(l.window->size() + QSize(100, 60));
  // The extra 100 by 60 is in pixels and is added after the conversion. All of it has to go to the
  // list.
  EXPECT_EQ(l.list->size(), du.toPixels(QSize(171, 37)) + QSize(100, 60));
  EXPECT_EQ(l.change->size(), du.toPixels(QRect(73, 76, 57, 14)).size());

  QStringList order;
  QWidget* w = l.list;
  // The focus chain is a ring, so the walk ends when it is back at the list. Inner widgets of Qt's
  // controls are in the chain too, so only those that take Tab and have a label starting with a
  // question mark are noted.
  do {
    if ((w->focusPolicy() & Qt::TabFocus) && w->objectName().startsWith('?')) order << w->objectName();
    w = w->nextInFocusChain();
  } while (w != l.list);
  EXPECT_EQ(order, QStringList({"?BROWSE:1", "?INSERT:3", "?CHANGE:3", "?DELETE:3", "?CURRENTTAB", "?CLOSE"}));
}

TEST_F(SettingsWindowsTest, TheFormKeepsItsDesignedSizeAndTabOrder) {
  ListWindow l = openList();
  ASSERT_TRUE(withForm([&] { l.insert->click(); }, [&](QWidget* form) {
    const DialogUnits du(form->font());
    EXPECT_EQ(form->size(), du.toPixels(QSize(358, 116)));
    EXPECT_EQ(form->minimumSize(), du.toPixels(QSize(358, 116)));
    struct Placed {
      const char* label;
      QRect du;
    };
    // Positions in window coordinates, whatever the control lies on.
    for (const Placed& p : {Placed{"?CURRENTTAB", {4, 4, 350, 87}}, Placed{"?NAS:PUT_IN", {149, 20, 201, 10}},
                            Placed{"?NAS:PUT_PROT", {149, 36, 201, 10}}, Placed{"?NAS:PR_MESSAG", {63, 52, 221, 30}},
                            Placed{"?OK", {196, 100, 60, 14}}, Placed{"?CANCEL", {289, 101, 60, 14}}}) {
      SCOPED_TRACE(p.label);
      QWidget* w = child(form, p.label);
      // A control's own geometry is relative to its parent, which may be a tab page or a group.
      // mapTo turns it into window coordinates, the ones used in the table.
      EXPECT_EQ(QRect(w->mapTo(form, QPoint(0, 0)), w->size()), du.toPixels(p.du));
    }
    QStringList order;
    QWidget* w = child(form, "?CURRENTTAB");
    // Stops when a label comes round a second time; the limit of 40 steps keeps a broken chain
    // from looping forever.
    for (int i = 0; i < 40 && !order.contains(w->objectName()); ++i, w = w->nextInFocusChain())
      if ((w->focusPolicy() & Qt::TabFocus) && w->objectName().startsWith('?')) order << w->objectName();
    EXPECT_EQ(order, QStringList({"?CURRENTTAB", "?NAS:PUT_IN", "?NAS:PUT_PROT", "?OPTION1:RADIO1",
                                  "?OPTION1:RADIO2", "?OK", "?CANCEL"}));
    child<QPushButton>(form, "?CANCEL")->click();
  }));
}

TEST_F(SettingsWindowsTest, PlacementsAreKeptUnderTheirProcedureNames) {
  ListWindow l = openList();
  EXPECT_EQ(process_.errors().currentProcedure(l.context.get()), QStringLiteral("Browse_Nastr"));
  ASSERT_TRUE(withForm([&] { l.insert->click(); }, [&](QWidget* f) {
    // The form runs in the list's context, so the current procedure changes to the form's name
    // while it is open and returns to the list's name afterwards.
    EXPECT_EQ(process_.errors().currentProcedure(l.context.get()), QStringLiteral("UPDATE_NASTR"));
    child<QPushButton>(f, "?CANCEL")->click();
  }));
  EXPECT_EQ(process_.errors().currentProcedure(l.context.get()), QStringLiteral("Browse_Nastr"));
  child<QPushButton>(l.window, "?CLOSE")->click();
  // The window is to be fully gone before the checks. The context outlives it through l and then
  // has no current procedure.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(process_.errors().currentProcedure(l.context.get()), QString());
  // Each window's placement is kept in a section named after its procedure. Neither window was
  // maximized, so both entries read No.
  EXPECT_EQ(process_.ini().value(QStringLiteral("Browse_Nastr"), QStringLiteral("Maximize")), QStringLiteral("No"));
  EXPECT_EQ(process_.ini().value(QStringLiteral("UPDATE_NASTR"), QStringLiteral("Maximize")), QStringLiteral("No"));
}

}  // namespace
}  // namespace qor
