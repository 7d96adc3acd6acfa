// The settings form's logic without its widgets: what a request does to the
// table, which boxes it asks, what it answers, and what Ctrl+H brings back.

#include "SettingsPresenter.h"
#include "TestRoot.h"

#include "process/Context.h"
#include "process/Process.h"
#include "browse/NastrBrowse.h"
#include "browse/NastrUpdate.h"
#include "data/Dictionary.h"
#include "data/FileManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qor {
namespace {

struct Settings {
  QByteArray in;
  QByteArray prot;
  quint8 messages = 0;
};

class NastrUpdateTest : public ::testing::Test {
protected:
  NastrUpdateTest() : process_(root_.path()) {
    root_.mkdir(QStringLiteral("db"));
    presenter_ = std::make_shared<test::SettingsPresenter>();
    process_.errors().setPresenter(presenter_);
  }

  // A settings list window: a context of its own with its list open, from
  // which the forms are opened. Two of them are two windows of the program.
  struct ListWindow {
    explicit ListWindow(Process& process) : context(process), browse(context) {}
    Context context;
    NastrBrowse browse;
  };
  std::unique_ptr<ListWindow> openWindow() {
    auto w = std::make_unique<ListWindow>(process_);
    EXPECT_TRUE(w->browse.open());
    return w;
  }

  static Record& nastr(ListWindow& w) { return w.context.dictionary().access(TableId::NASTR).record(); }

  void store(const Settings& s) {
    Context c(process_);
    FileManager& f = c.dictionary().access(TableId::NASTR);
    ASSERT_TRUE(f.open());
    f.record().clear();
    f.record().setText(NAS::PUT_IN, s.in);
    f.record().setText(NAS::PUT_PROT, s.prot);
    f.record().setByte(NAS::PR_MESSAG, s.messages);
    ASSERT_TRUE(f.insert());
    f.close();
  }

  // Every stored record, whole, in file order, as another window reads them.
  std::vector<QByteArray> stored() {
    Context c(process_);
    FileManager& f = c.dictionary().access(TableId::NASTR);
    std::vector<QByteArray> out;
    f.open();
    if (f.setStart())
      while (f.next()) out.push_back(f.record().bytes());
    f.close();
    return out;
  }

  // The list's side of a request: prime the buffer, hand the request over.
  std::unique_ptr<NastrUpdate> openForm(ListWindow& w, quint8 request, int row = 0) {
    w.browse.refresh();
    EXPECT_TRUE(w.browse.prime(request, row));
    w.context.globalRequest = request;
    auto form = std::make_unique<NastrUpdate>(w.context, w.browse.history());
    shown_ = form->open();
    return form;
  }

  test::TestRoot root_;
  Process process_;
  std::shared_ptr<test::SettingsPresenter> presenter_;
  bool shown_ = false;
};

Record settingsRecord(const Settings& s) {
  Record r(nastrLayout());
  r.setText(NAS::PUT_IN, s.in);
  r.setText(NAS::PUT_PROT, s.prot);
  r.setByte(NAS::PR_MESSAG, s.messages);
  return r;
}

TEST_F(NastrUpdateTest, InsertStartsBlankAndAddsWhatWasTyped) {
  auto c = openWindow();
  auto form = openForm(*c, InsertRecord);
  ASSERT_TRUE(shown_);
  EXPECT_EQ(form->caption(), QStringLiteral("Запись будет добавлена"));
  EXPECT_EQ(c->context.globalRequest, 0) << "the request is taken over and cleared";
  EXPECT_EQ(process_.errors().currentProcedure(&c->context), QStringLiteral("UPDATE_NASTR"));
  EXPECT_EQ(form->record().clipped(NAS::PUT_IN), QByteArray());
  EXPECT_EQ(form->record().clipped(NAS::PUT_PROT), QByteArray());
  EXPECT_EQ(form->record().byte(NAS::PR_MESSAG), 0);

  ASSERT_TRUE(form->record().setString(NAS::PUT_IN, QStringLiteral("C:\\ВХОД\\")));
  form->record().setByte(NAS::PR_MESSAG, 1);
  EXPECT_TRUE(form->accept());
  form->close();

  EXPECT_EQ(c->context.globalResponse, RequestCompleted);
  EXPECT_EQ(stored(), std::vector<QByteArray>{settingsRecord({"C:\\\xc2\xd5\xce\xc4\\", "", 1}).bytes()});
  EXPECT_TRUE(presenter_->count() == 0);
}

TEST_F(NastrUpdateTest, InsertLeftBlankAddsABlankRecord) {
  auto c = openWindow();
  auto form = openForm(*c, InsertRecord);
  EXPECT_TRUE(form->accept());
  form->close();
  EXPECT_EQ(c->context.globalResponse, RequestCompleted);
  EXPECT_EQ(stored(), std::vector<QByteArray>{settingsRecord({}).bytes()});
}

TEST_F(NastrUpdateTest, ChangeWritesOnlyWhenAByteDiffers) {
  store({"C:\\IN\\", "C:\\PROT\\", 0});
  auto c = openWindow();

  auto form = openForm(*c, ChangeRecord);
  ASSERT_TRUE(shown_);
  EXPECT_EQ(form->caption(), QStringLiteral("Запись будет изменена"));
  EXPECT_EQ(form->record().clipped(NAS::PUT_PROT), QByteArray("C:\\PROT\\"));
  form->record().setByte(NAS::PR_MESSAG, 1);  // the one-byte field alone
  EXPECT_TRUE(form->accept());
  form->close();
  EXPECT_EQ(c->context.globalResponse, RequestCompleted);
  EXPECT_EQ(stored(), std::vector<QByteArray>{settingsRecord({"C:\\IN\\", "C:\\PROT\\", 1}).bytes()});

  // Without an edit nothing is written, even over a change made meanwhile.
  form = openForm(*c, ChangeRecord);
  {
    auto other = openWindow();
    auto otherForm = openForm(*other, ChangeRecord);
    otherForm->record().setText(NAS::PUT_IN, "D:\\");
    ASSERT_TRUE(otherForm->accept());
  }
  EXPECT_TRUE(form->accept());
  form->close();
  EXPECT_EQ(c->context.globalResponse, RequestCancelled);
  EXPECT_EQ(stored(), std::vector<QByteArray>{settingsRecord({"D:\\", "C:\\PROT\\", 1}).bytes()});
  EXPECT_TRUE(presenter_->count() == 0);
}

TEST_F(NastrUpdateTest, ChangeComparesEveryByteOfTheRecord) {
  // Bytes a person could not have typed (a zero byte inside a directory, a
  // message option of 7) survive an OK without an edit, and count as a change
  // when they are edited away.
  Settings odd{QByteArray("C:\\IN\\\0X", 8), "P\\", 7};
  store(odd);
  auto c = openWindow();
  auto form = openForm(*c, ChangeRecord);
  EXPECT_TRUE(form->accept());
  form->close();
  EXPECT_EQ(c->context.globalResponse, RequestCancelled);
  EXPECT_EQ(stored(), std::vector<QByteArray>{settingsRecord(odd).bytes()});

  form = openForm(*c, ChangeRecord);
  form->record().setByte(NAS::PR_MESSAG, 0);
  EXPECT_TRUE(form->accept());
  form->close();
  EXPECT_EQ(c->context.globalResponse, RequestCompleted);
  odd.messages = 0;
  EXPECT_EQ(stored(), std::vector<QByteArray>{settingsRecord(odd).bytes()});
}

TEST_F(NastrUpdateTest, DeleteAsksAndNeverShowsTheForm) {
  store({"A\\", "", 0});
  store({"B\\", "", 0});
  struct Case {
    Answer answer;
    quint8 response;
    size_t left;
  };
  // No first: the second record is still there for Yes to delete.
  for (const Case& k : {Case{Answer::No, RequestCancelled, 2}, Case{Answer::Yes, RequestCompleted, 1}}) {
    SCOPED_TRACE(k.answer == Answer::Yes ? "yes" : "no");
    presenter_->clear();
    presenter_->script({k.answer});
    auto c = openWindow();
    auto form = openForm(*c, DeleteRecord, 1);
    EXPECT_FALSE(shown_);
    form->close();
    EXPECT_EQ(c->context.globalResponse, k.response);
    ASSERT_EQ(size_t(presenter_->count()), 1u);
    EXPECT_EQ(presenter_->at(0).title, QStringLiteral("Confirm Delete"));
    EXPECT_EQ(presenter_->at(0).text, QStringLiteral("Are you sure you want to delete the highlighted record?"));
    EXPECT_EQ(presenter_->at(0).buttons, Buttons::YesNo);
    const auto rows = stored();
    ASSERT_EQ(rows.size(), k.left);
    EXPECT_EQ(rows.front(), settingsRecord({"A\\", "", 0}).bytes()) << "the other record stays";
  }
}

TEST_F(NastrUpdateTest, CancelAsksOnlyAfterAChange) {
  store({"C:\\IN\\", "", 0});
  auto c = openWindow();

  for (quint8 request : {InsertRecord, ChangeRecord}) {
    SCOPED_TRACE(int(request));
    presenter_->clear();
    auto form = openForm(*c, request);
    EXPECT_TRUE(form->cancel()) << "right after opening: no question";
    form->close();
    EXPECT_TRUE(presenter_->count() == 0);
    EXPECT_EQ(c->context.globalResponse, RequestCancelled);

    form = openForm(*c, request);
    form->record().setText(NAS::PUT_PROT, "X\\");
    presenter_->script({Answer::No, Answer::Yes});
    EXPECT_FALSE(form->cancel()) << "No keeps the form open";
    EXPECT_TRUE(form->cancel());
    form->close();
    EXPECT_EQ(presenter_->titles(), QStringList({"Changes will be lost!", "Changes will be lost!"}));
    EXPECT_EQ(presenter_->at(0).text, QStringLiteral("Are you sure you want to cancel?"));
    EXPECT_EQ(c->context.globalResponse, RequestCancelled);
    EXPECT_EQ(stored(), std::vector<QByteArray>{settingsRecord({"C:\\IN\\", "", 0}).bytes()});
  }
}

TEST_F(NastrUpdateTest, HistoryHoldsTheLastOkOfItsListWindow) {
  auto c = openWindow();

  // The first use on a list window: blank directories and 0.
  auto form = openForm(*c, InsertRecord);
  form->record().setText(NAS::PUT_IN, "typed");
  form->record().setByte(NAS::PR_MESSAG, 1);
  for (int field : {NAS::PUT_IN, NAS::PUT_PROT, NAS::PR_MESSAG}) form->restoreFromHistory(field);
  EXPECT_EQ(form->record().bytes(), settingsRecord({}).bytes());

  form->record().setText(NAS::PUT_IN, "C:\\IN\\");
  form->record().setText(NAS::PUT_PROT, "C:\\PROT\\");
  form->record().setByte(NAS::PR_MESSAG, 1);
  ASSERT_TRUE(form->accept());
  form->close();
  store({"OTHER\\", "OTHERPROT\\", 0});

  // Another record, field by field.
  form = openForm(*c, ChangeRecord, 1);
  form->restoreFromHistory(NAS::PUT_PROT);
  EXPECT_EQ(form->record().clipped(NAS::PUT_IN), QByteArray("OTHER\\"));
  EXPECT_EQ(form->record().clipped(NAS::PUT_PROT), QByteArray("C:\\PROT\\"));
  form->restoreFromHistory(NAS::PR_MESSAG);
  form->restoreFromHistory(NAS::PUT_IN);
  EXPECT_EQ(form->record().bytes(), settingsRecord({"C:\\IN\\", "C:\\PROT\\", 1}).bytes());
  form->cancel();
  form->close();

  // A second list window has a history of its own.
  auto c2 = openWindow();
  form = openForm(*c2, ChangeRecord, 0);
  form->restoreFromHistory(NAS::PUT_IN);
  EXPECT_EQ(form->record().clipped(NAS::PUT_IN), QByteArray());
  form->close();
}

TEST_F(NastrUpdateTest, AChangeMadeMeanwhileIsReportedNotOverwritten) {
  store({"C:\\IN\\", "", 0});
  auto a = openWindow();
  auto formA = openForm(*a, ChangeRecord);
  nastr(*a).setText(NAS::PUT_IN, "FROM A\\");

  auto b = openWindow();
  auto formB = openForm(*b, ChangeRecord);
  nastr(*b).setText(NAS::PUT_PROT, "FROM B\\");
  ASSERT_TRUE(formB->accept());
  formB->close();

  EXPECT_FALSE(formA->accept()) << "the form stays open";
  ASSERT_EQ(presenter_->titles(), QStringList{"Record Not Changed"});
  EXPECT_TRUE(presenter_->at(0).text.contains("changed by another window")) << presenter_->at(0).text.toStdString();
  EXPECT_EQ(stored(), std::vector<QByteArray>{settingsRecord({"C:\\IN\\", "FROM B\\", 0}).bytes()});
  EXPECT_EQ(nastr(*a).clipped(NAS::PUT_IN), QByteArray("FROM A\\")) << "what was typed is still there";

  // Told once, a second OK writes over the other window's change on purpose.
  EXPECT_TRUE(formA->accept());
  formA->close();
  EXPECT_EQ(a->context.globalResponse, RequestCompleted);
  EXPECT_EQ(stored(), std::vector<QByteArray>{settingsRecord({"FROM A\\", "", 0}).bytes()});
}

TEST_F(NastrUpdateTest, AChangeOfARecordDeletedMeanwhileIsReported) {
  store({"C:\\IN\\", "", 0});
  auto a = openWindow();
  auto formA = openForm(*a, ChangeRecord);
  nastr(*a).setText(NAS::PUT_IN, "FROM A\\");

  auto b = openWindow();
  presenter_->script({Answer::Yes});
  openForm(*b, DeleteRecord)->close();
  ASSERT_TRUE(stored().empty());

  presenter_->clear();
  EXPECT_FALSE(formA->accept());
  EXPECT_FALSE(formA->accept()) << "never written as if it were there";
  EXPECT_EQ(presenter_->titles(), QStringList({"Record Not Changed", "Record Not Changed"}));
  EXPECT_TRUE(stored().empty());
  presenter_->script({Answer::Yes});
  EXPECT_TRUE(formA->cancel());
  formA->close();
  EXPECT_EQ(a->context.globalResponse, RequestCancelled);
}

TEST_F(NastrUpdateTest, AWriteThatFailsIsReportedAndCanBeRepeated) {
  store({"C:\\IN\\", "", 0});
  auto c = openWindow();
  auto form = openForm(*c, ChangeRecord);
  nastr(*c).setText(NAS::PUT_PROT, "P\\");

  // Another window holds the table for a change of its own.
  Context other(process_);
  FileManager& held = other.dictionary().access(TableId::NASTR);
  ASSERT_TRUE(held.useFile());
  ASSERT_TRUE(held.file().beginTransaction(0));
  EXPECT_FALSE(form->accept()) << "the form stays open";
  EXPECT_EQ(presenter_->titles(), QStringList{"Transaction cancelled"});
  EXPECT_EQ(nastr(*c).clipped(NAS::PUT_PROT), QByteArray("P\\")) << "nothing typed is lost";
  ASSERT_TRUE(held.file().rollback());

  EXPECT_TRUE(form->accept());
  form->close();
  EXPECT_EQ(c->context.globalResponse, RequestCompleted);
  EXPECT_EQ(stored(), std::vector<QByteArray>{settingsRecord({"C:\\IN\\", "P\\", 0}).bytes()});
}

TEST_F(NastrUpdateTest, TheProcedureNameIsGivenBack) {
  auto c = openWindow();
  c->context.enterProcedure("Browse_Nastr");
  auto form = openForm(*c, InsertRecord);
  EXPECT_EQ(process_.errors().currentProcedure(&c->context), QStringLiteral("UPDATE_NASTR"));
  form->close();
  EXPECT_EQ(process_.errors().currentProcedure(&c->context), QStringLiteral("Browse_Nastr"));
  c->context.leaveProcedure();
}

}  // namespace
}  // namespace qor
