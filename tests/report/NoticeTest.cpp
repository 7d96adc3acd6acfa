/*
 * Checks the two note functions against tables of cases, then the notice job built from BAZA02
 * records: how many notices a page takes, in what order they come and where each item sits. The
 * page tests share one path: records become bytes, makeNoticeJob builds a job from them, start()
 * and walkAll() must succeed, and only then are pages read. The jobs get a fixed time, so the
 * printed stamps do not depend on the clock.
 */
#include "print/NoticeReport.h"

#include "ReportFixtures.h"
#include "TestRoot.h"
#include "process/Context.h"
#include "process/Process.h"
#include "data/Dictionary.h"
#include "data/Tables.h"

#include "LocaleRun.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace qor {
namespace {

using test::countOf;
using test::pensioner;
using test::textOf;

// One row for either note function. The amount and the percentage go to the function in that
// order, while `what` only labels a failed text comparison.
struct NoteCase {
  const char* what;
  double amount;
  double percent;
  const char* note;  // without the padding to 30
};

// Two fixtures over one row type, because the rules differ: for a percentage of 99 with an amount
// the labour note gives the recalculation text, the state note an ordinary percentage.
class LabourNote : public ::testing::TestWithParam<NoteCase> {};
class StateNote : public ::testing::TestWithParam<NoteCase> {};

TEST_P(LabourNote, FollowsTheRules) {
  const NoteCase& c = GetParam();
  const QString note = labourPensionNote(c.amount, c.percent);
  // QString::size() counts UTF-16 units, one for each Cyrillic letter here, so 30 means characters
  // on the page and not UTF-8 bytes.
  EXPECT_EQ(note.size(), 30);
  // leftJustified() pads but does not cut, so an expected text longer than 30 would fail here
  // instead of being shortened to fit.
  EXPECT_EQ(note, QString::fromUtf8(c.note).leftJustified(30)) << c.what;
}

TEST_P(StateNote, FollowsTheRules) {
  const NoteCase& c = GetParam();
  const QString note = statePensionNote(c.amount, c.percent);
  EXPECT_EQ(note.size(), 30);
  EXPECT_EQ(note, QString::fromUtf8(c.note).leftJustified(30)) << c.what;
}

// The percentage takes six places with three decimals: 5 becomes " 5.000", hence the double space,
// while 100 would need the seven of "100.000" and shows as ######. The switch to the recalculation
// text is on exactly 99; 99.0000001 is still a percentage, although it prints as 99.000.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabourNote,
    ::testing::Values(NoteCase{"no amount", 0, 11.4, ""}, NoteCase{"no percentage", 500, 0, ""},
                      NoteCase{"indexed", 500, 11.4, "С учетом индексации 11.400%"},
                      NoteCase{"below ten", 500, 5, "С учетом индексации  5.000%"},
                      NoteCase{"recalculated", 500, 99, "С учетом перерасч. по стр.взн."},
                      NoteCase{"near 99 is a percentage", 500, 99.0000001, "С учетом индексации 99.000%"},
                      NoteCase{"negative amount counts", -1, 7, "С учетом индексации  7.000%"},
                      NoteCase{"too wide for the picture", 500, 100, "С учетом индексации ######%"}));

// Here a space stands before the percent sign. A zero amount leaves the note blank whatever the
// percentage, 99 included.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateNote,
    ::testing::Values(NoteCase{"no amount", 0, 10.3, ""}, NoteCase{"no amount, 99", 0, 99, ""},
                      NoteCase{"no percentage", 300, 0, ""},
                      NoteCase{"indexed", 300, 10.3, "С учетом индексации 10.300 %"},
                      NoteCase{"99 is only a percentage here", 300, 99, "С учетом индексации 99.000 %"}));

// The parameterised cases register under Cases/LabourNote, so this plain suite can have the same
// name without a clash of fixtures. Trimming takes off only the padding, as the texts begin with a
// letter: 27 with "11.400%", 28 with the space in "10.300 %", and a full 30 for the recalculation
// text.
TEST(LabourNote, LengthsAreThoseOfTheRules) {
  EXPECT_EQ(labourPensionNote(1, 11.4).trimmed().size(), 27);
  EXPECT_EQ(statePensionNote(1, 10.3).trimmed().size(), 28);
  EXPECT_EQ(labourPensionNote(1, 99).trimmed().size(), 30);
}

// Builds one BAZA02 record as raw bytes. The pensioner's bytes go in first and the four numbers
// are set over them; the other way round assign() would overwrite the numbers. The surname is the
// same in each record, so only the account tells notices apart.
QByteArray noticeRecord(const QString& ls, double sch, double psch, double gp, double pbch) {
  Record r(baza02Layout());
  r.assign(pensioner(ls, QStringLiteral("Иванов")));
  r.setNumber(BA2::SCH, sch);
  r.setNumber(BA2::PSCH, psch);
  r.setNumber(BA2::GP, gp);
  r.setNumber(BA2::PBCH, pbch);
  return r.bytes();
}

// Picked so that the formats differ visibly: day and month are different numbers, the hour is past
// noon (14:30 against 2:30 PM), and the seconds must not appear in a short time.
const QDateTime kNow(QDate(2015, 4, 7), QTime(14, 30, 15));

// The caller owns the job, and the report lives inside it, so a reference to the report is good
// only while the job is held.
std::unique_ptr<ReportJob> threeNotices() {
  return makeNoticeJob({noticeRecord(QStringLiteral("300"), 1, 1, 1, 1),
                        noticeRecord(QStringLiteral("100"), 1, 1, 1, 1),
                        noticeRecord(QStringLiteral("200"), 1, 1, 1, 1)},
                       kNow);
}

TEST(NoticeReport, ThreeRecordsGiveTwoPages) {
  auto job = threeNotices();
  Report& report = *job->report;
  ASSERT_TRUE(report.start());
  ASSERT_EQ(report.walkAll(), Report::Step::Done);
  // A page takes two notices, so three records fill the first page and leave one for the second.
  // The counts of ?BA2:LS below check that split.
  EXPECT_EQ(report.recordsWalked(), 3);
  ASSERT_EQ(report.pageCount(), 2);
  const Page p1 = report.page(0);
  const Page p2 = report.page(1);
  EXPECT_EQ(countOf(p1, "?BA2:LS"), 2);
  EXPECT_EQ(countOf(p2, "?BA2:LS"), 1);
  EXPECT_EQ(textOf(p1, "?PAGECOUNT"), QStringLiteral("Page   1"));
  EXPECT_EQ(textOf(p2, "?PAGECOUNT"), QStringLiteral("Page   2"));
  // The second notice sits one detail band (10 + 4771) below the first.
  EXPECT_EQ(p1.item(QStringLiteral("?BA2:LS"), 1)->rect.y() - p1.item(QStringLiteral("?BA2:LS"), 0)->rect.y(), 4781);
}

// Every page carries the date and time the run was started with (14:30:15),
// in the system's short formats: in a run of this case of its own for each
// locale, which prints what each page shows.
TEST(NoticeReport, EveryPageShowsTheRunsDateAndTimeInTheSystemsShortFormats) {
  // True only in the run started under a chosen locale. That run prints and returns; without the
  // return it would go on to start runs of its own.
  if (test::inLocaleRun()) {
    auto job = threeNotices();
    ASSERT_TRUE(job->report->start());
    ASSERT_EQ(job->report->walkAll(), Report::Step::Done);
    for (int i = 0; i < job->report->pageCount(); ++i) {
      const Page page = job->report->page(i);
      std::printf("<%s|%s>", qPrintable(textOf(page, "?REPORTDATESTAMP")), qPrintable(textOf(page, "?REPORTTIMESTAMP")));
    }
    std::printf("\n");
    return;
  }
  const struct {
    const char* locale;
    const char* shown;  // the two pages
  } cases[] = {{"ru_RU.UTF-8", "<07.04.2015|14:30><07.04.2015|14:30>\n"},
               {"en_US.UTF-8", "<4/7/15|2:30 PM><4/7/15|2:30 PM>\n"}};
  for (const auto& c : cases) {
    const QByteArray out = test::runUnderLocale(c.locale);
    // Searched for, not compared whole, because googletest writes its own progress lines to the
    // same output. The angle brackets mark off the part that counts.
    EXPECT_TRUE(out.contains(c.shown)) << c.locale << ": " << out.toStdString();
  }
}

// The hand-off file holds the records in the order they were written; the
// notices come in ascending BA2:LS all the same.
TEST(NoticeReport, ReadFromTheHandOffFileTheNoticesComeInAccountOrder) {
  // Destruction runs in reverse order: the context goes before the process it was built on, and
  // the directory with the tables goes last.
  test::TestRoot root;
  Process process(root.path());
  Context context(process);
  TableFile& f = context.dictionary().file(TableId::BAZA02);
  ASSERT_TRUE(f.create());
  ASSERT_TRUE(f.open(OpenMode::Shared));
  // Neither ascending nor descending, so neither the file's order nor its reverse could pass for a
  // sort. The accounts all have three digits, which makes text order and number order the same.
  for (const char* ls : {"300", "100", "250", "200", "120"}) {
    f.record().assign(noticeRecord(QString::fromLatin1(ls), 1, 1, 1, 1));
    ASSERT_TRUE(f.add());
  }
  auto job = makeNoticeJob(f, kNow);
  // The table is closed before the walk, so the notices have to come out without it being open.
  f.close();
  // The pointer is checked before its first use below; a null job ends the test here.
  ASSERT_NE(job, nullptr);
  ASSERT_TRUE(job->report->start());
  ASSERT_EQ(job->report->walkAll(), Report::Step::Done);
  QStringList accounts;
  for (int i = 0; i < job->report->pageCount(); ++i) {
    const Page page = job->report->page(i);
    // Accounts are gathered across pages, since five notices need three pages. Trimming keeps any
    // padding of the field out of the comparison.
    for (int n = 0; n < countOf(page, "?BA2:LS"); ++n) accounts << textOf(page, "?BA2:LS", n).trimmed();
  }
  EXPECT_EQ(accounts, (QStringList{"100", "120", "200", "250", "300"}));
}

TEST(NoticeReport, NotesDoNotCarryOverBetweenRecords) {
  // The second record keeps both percentages and only its amounts are zero, so blank notes there
  // must come from the amounts. Both notices share page 0, and the last argument of textOf picks
  // the first or the second.
  auto job = makeNoticeJob({noticeRecord(QStringLiteral("1"), 500, 11.4, 300, 10.3),
                            noticeRecord(QStringLiteral("2"), 0, 11.4, 0, 10.3)},
                           kNow);
  ASSERT_TRUE(job->report->start());
  ASSERT_EQ(job->report->walkAll(), Report::Step::Done);
  const Page p = job->report->page(0);
  EXPECT_EQ(textOf(p, "?TEK1", 0), QStringLiteral("С учетом индексации 11.400%").leftJustified(30));
  EXPECT_EQ(textOf(p, "?TEK2", 0), QStringLiteral("С учетом индексации 10.300 %").leftJustified(30));
  // A blank note is still 30 spaces, which trimming reduces to nothing; QString() compares equal
  // to any empty string.
  EXPECT_EQ(textOf(p, "?TEK1", 1).trimmed(), QString());
  EXPECT_EQ(textOf(p, "?TEK2", 1).trimmed(), QString());
}

TEST(NoticeReport, OneNoticeIsLaidOutAsDesigned) {
  Record r(baza02Layout());
  r.assign(pensioner(QStringLiteral("0123456789"), QStringLiteral("Петрова"), QStringLiteral("Анна"),
                     QStringLiteral("Сергеевна"), 12345.67));
  r.setString(BA2::RN, QStringLiteral("042"));
  r.setString(BA2::TEL, QStringLiteral("2-34-56"));
  r.setString(BA2::OS, QStringLiteral("Сбербанк"));
  r.setNumber(BA2::SCH, 10500.5);
  // With an amount set, 99 selects the recalculation text, which the ?TEK1 row below expects. GP
  // is not set here and is expected to print as 0.00.
  r.setNumber(BA2::PSCH, 99);
  r.setNumber(BA2::BCH, 1.25);
  auto job = makeNoticeJob({r.bytes()}, kNow);
  ASSERT_TRUE(job->report->start());
  ASSERT_EQ(job->report->walkAll(), Report::Step::Done);
  ASSERT_EQ(job->report->pageCount(), 1);
  const Page p = job->report->page(0);
  EXPECT_EQ(p.paper, Paper::A4);

  // The detail band prints at the detail area (250, 500) moved by its own (21, 10).
  const int bx = 250 + 21, by = 500 + 10;
  // x and y are offsets from the band's origin (271, 510): ?BA2:RN at (604, 729) is expected at
  // (875, 1239). Width and height are compared as they stand, so 0 is an expected size and not a
  // wildcard.
  struct Expect {
    const char* name;
    int x, y, w, h;
    const char* text;
    double points;
    bool bold;
  };
  const Expect cases[] = {
      {"?STRING10", 479, 563, 0, 0, "Код района", 10, false},
      {"?STRING12", 2896, 563, 0, 0, "№ Лицевого счета", 10, false},
      {"?BA2:RN", 604, 729, 0, 0, "042", 12, false},
      {"?BA2:TEL", 1438, 729, 0, 0, "2-34-56", 12, false},
      {"?BA2:OS", 4813, 729, 885, 229, "Сбербанк", 12, false},
      {"?BA2:LS", 2531, 740, 2073, 167, "0123456789", 12, false},
      {"?BA2:FM", 521, 1063, 1900, 170, "Петрова", 12, true},
      {"?BA2:IM", 2552, 1063, 2083, 167, "Анна", 12, true},
      {"?BA2:OT", 4688, 1063, 2073, 167, "Сергеевна", 12, true},
      {"?STRING17", 2010, 1354, 0, 0, "Расчетный листок за", 12, false},
      {"?BA2:GM", 3583, 1354, 1656, 188, "апрель 2015", 12, false},
      {"?STRING27", 5260, 1365, 156, 188, "г.", 12, false},
      {"?TEK1", 4323, 1615, 2396, 229, "С учетом перерасч. по стр.взн.", 12, false},
      {"?BA2:SCH:2", 3292, 1625, 844, 188, "  10500.50", 12, false},
      {"?BA2:GP", 3260, 1854, 0, 0, "      0.00", 12, false},
      {"?BA2:BCH", 3260, 3104, 0, 0, "      1.25", 12, false},
      {"?BA2:VID", 5760, 3615, 0, 0, "  12345.67", 12, false},
      {"?STRING43", 2406, 3948, 0, 0, "Уважаемые получатели пенсии!", 13, true},
      {"?STRING50", 573, 4438, 0, 0, "в прежнем размере.", 12, false},
  };
  for (const Expect& e : cases) {
    const PageItem* it = p.item(QString::fromLatin1(e.name));
    // An item that is not found ends the test here, before the pointer is used; a wrong place,
    // text or font is only recorded, and the loop goes on to the next item.
    ASSERT_NE(it, nullptr) << e.name;
    EXPECT_EQ(it->rect, QRect(bx + e.x, by + e.y, e.w, e.h)) << e.name;
    EXPECT_EQ(it->text, QString::fromUtf8(e.text)) << e.name;
    EXPECT_EQ(it->font, (ReportFont{QStringLiteral("Times New Roman Cyr"), e.points, e.bold})) << e.name;
  }
  const PageItem* top = p.item(QStringLiteral("?LINE4"));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->kind, PageItem::Kind::Line);
  // A line is a rectangle without thickness: this horizontal one has height 0, and the vertical
  // ?DETAILLINE:3 below has width 0.
  EXPECT_EQ(top->rect, QRect(bx + 400, by + 510, 6400, 0));
  EXPECT_EQ(p.item(QStringLiteral("?DETAILLINE:3"))->rect, QRect(bx + 6792, by + 510, 0, 3320));
  EXPECT_EQ(countOf(p, "?LINE17"), 1);

  const PageItem* pageNo = p.item(QStringLiteral("?PAGECOUNT"));
  ASSERT_NE(pageNo, nullptr);
  // The page number is measured from (250, 10500) and not from the detail band, so changes to the
  // band's offsets leave it where it is.
  EXPECT_EQ(pageNo->rect, QRect(250 + 6950, 10500 + 52, 700, 135));
  EXPECT_EQ(pageNo->font, (ReportFont{QStringLiteral("Arial"), 8, false}));
  EXPECT_EQ(textOf(p, "?REPORTDATEPROMPT"), QStringLiteral("Date:"));
  EXPECT_EQ(textOf(p, "?REPORTTIMEPROMPT"), QStringLiteral("Time:"));
}

}  // namespace
}  // namespace qor
