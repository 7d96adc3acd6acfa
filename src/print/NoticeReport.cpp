/*
 * Builds the pension notice: one large band with a ruled table of amounts and an announcement
 * below it, printed once per record. takeRecord() works out the two notes beside the amounts
 * first, then prints the band, whose values come through value(): TEK1 and TEK2 from those notes,
 * the others from the record. A job can be made from records in memory or from the open table,
 * which is read whole and then goes the same way.
 */
#include "print/NoticeReport.h"

#include "data/Tables.h"
#include "platform/report/TableCursor.h"
#include "print/RecordValues.h"
#include "print/ReportStamps.h"

namespace qor {

namespace {

// The width of the s30 pictures that show TEK1 and TEK2; change them together.
const int kNoteWidth = 30;
const QString kIndexed = QStringLiteral("С учетом индексации ");

ReportFont times(double points, bool bold = false) { return {QStringLiteral("Times New Roman Cyr"), points, bold}; }

Band noticeDetail() {
  Band b = makeBand(QStringLiteral("?DETAIL"), BandKind::Detail, 21, 10, 7708, 4771);
  auto line = [](const char* name, int x, int y, int w, int h) { return lineControl(QString::fromLatin1(name), x, y, w, h); };
  // The rules of the table, the horizontal ones 250 apart from 1320 down to 3820. The middle
  // upright at 4229 runs from 1570 to 3330, so it divides the rows of amounts but not the totals
  // row between 3570 and 3820.
  b.controls = {
      line("?LINE4", 400, 510, 6400, 0),    line("?LINE7", 400, 521, 0, 3320),
      line("?DETAILLINE:3", 6792, 510, 0, 3320), line("?LINE15", 4229, 1570, 0, 1760),
      line("?LINE5", 396, 958, 6400, 0),    line("?LINE6", 400, 1320, 6400, 0),
      line("?LINE8", 400, 1570, 6400, 0),   line("?LINE9", 400, 1820, 6400, 0),
      line("?LINE10", 400, 2070, 6400, 0),  line("?LINE11", 400, 2320, 6400, 0),
      line("?LINE12", 400, 2570, 6400, 0),  line("?DETAILENDLINE", 396, 2820, 6400, 0),
      line("?LINE13", 400, 3070, 6400, 0),  line("?LINE14", 400, 3320, 6400, 0),
      line("?LINE16", 400, 3570, 6400, 0),  line("?LINE17", 400, 3820, 6400, 0),
  };
  auto text = [&](const char* name, const QString& s, int x, int y, double pt, std::optional<int> w = {},
                  std::optional<int> h = {}, bool bold = false) {
    b.controls.push_back(textControl(QString::fromLatin1(name), s, x, y, w, h, times(pt, bold)));
  };
  auto value = [&](const char* name, const char* source, const char* picture, int x, int y,
                   std::optional<int> w = {}, std::optional<int> h = {}, bool bold = false) {
    b.controls.push_back(valueControl(QString::fromLatin1(name), QString::fromLatin1(source),
                                      QString::fromLatin1(picture), x, y, w, h, times(12, bold)));
  };
  text("?STRING10", QStringLiteral("Код района"), 479, 563, 10);
  text("?STRING11", QStringLiteral("Телефон"), 1531, 563, 10);
  text("?STRING12", QStringLiteral("№ Лицевого счета"), 2896, 563, 10);
  text("?STRING13", QStringLiteral("Банк"), 5104, 563, 10);
  value("?BA2:RN", "BA2:RN", "s3", 604, 729);
  value("?BA2:TEL", "BA2:TEL", "s10", 1438, 729);
  value("?BA2:OS", "BA2:OS", "s10", 4813, 729, 885, 229);
  value("?BA2:LS", "BA2:LS", "s24", 2531, 740, 2073, 167);
  value("?BA2:FM", "BA2:FM", "s24", 521, 1063, 1900, 170, true);
  value("?BA2:IM", "BA2:IM", "s24", 2552, 1063, 2083, 167, true);
  value("?BA2:OT", "BA2:OT", "s24", 4688, 1063, 2073, 167, true);
  text("?STRING17", QStringLiteral("Расчетный листок за"), 2010, 1354, 12);
  value("?BA2:GM", "BA2:GM", "s20", 3583, 1354, 1656, 188);
  text("?STRING27", QStringLiteral("г."), 5260, 1365, 12, 156, 188);
  text("?STRING19", QStringLiteral("Трудовая пенсия"), 521, 1604, 12);
  value("?TEK1", "TEK1", "s30", 4323, 1615, 2396, 229);
  value("?BA2:SCH:2", "BA2:SCH", "n_10.2", 3292, 1625, 844, 188);
  text("?STRING21", QStringLiteral("Госпенсия"), 521, 1833, 12);
  value("?BA2:GP", "BA2:GP", "n_10.2", 3260, 1854);
  value("?TEK2", "TEK2", "s30", 4323, 1865);
  text("?STRING22", QStringLiteral("Доплата"), 521, 2083, 12);
  value("?BA2:DOP", "BA2:DOP", "n_10.2", 3260, 2135);
  text("?STRING23", QStringLiteral("ЕДВ (РФ)"), 521, 2344, 12);
  text("?STRING47", QStringLiteral("Удержано"), 4323, 2354, 12);
  value("?BA2:EDV", "BA2:EDV", "n_10.2", 3260, 2365);
  value("?BA2:YD", "BA2:YD", "n_10.2", 5052, 2365);
  text("?STRING24", QStringLiteral("ДМО к 60-летию Победы"), 521, 2594, 12);
  value("?BA2:DMO", "BA2:DMO", "n_10.2", 3260, 2615);
  text("?STRING44", QStringLiteral("Компенсация на уход (РФ)"), 521, 2844, 12);
  value("?BA2:KU", "BA2:KU", "n_10.2", 3260, 2865);
  text("?STRING45", QStringLiteral("Федеральная соцдоплата (ФСД)"), 521, 3104, 12);
  value("?BA2:BCH", "BA2:BCH", "n_10.2", 3260, 3104);
  text("?STRING25", QStringLiteral("Начислено всего:"), 521, 3615, 12);
  value("?BA2:VN", "BA2:VN", "n_10.2", 3260, 3615);
  text("?STRING26", QStringLiteral("К выдаче:"), 4333, 3615, 12);
  value("?BA2:VID", "BA2:VID", "n_10.2", 5760, 3615);
  text("?STRING43", QStringLiteral("Уважаемые получатели пенсии!"), 2406, 3948, 13, {}, {}, true);
  // One sentence cut by hand over three controls, so new wording has to be divided again. It is
  // fixed text, the same on each notice whatever the record holds.
  text("?STRING46",
       QStringLiteral("С 1 апреля 2015г увеличиваются размеры социальных (государственных) пенсий -"), 563, 4094,
       12);
  text("?STRING49", QStringLiteral("на 10,3%. Размеры страховых пенсий индексации не подлежат и остаются"), 583,
       4240, 12);
  text("?STRING50", QStringLiteral("в прежнем размере."), 573, 4438, 12);
  return b;
}

// Per record: the notes, then the notice.
class NoticeProcess : public ReportProcess {
public:
  NoticeProcess(const Record& record, QDateTime now) : values_(record), now_(std::move(now)) {}

  void openReport(ReportLayout& layout) override { setStamps(layout, now_); }

  void takeRecord(BandSink& out) override {
    const Record& r = values_.record();
    // Both notes are set before print(), since value() would otherwise give those of the record
    // before.
    tek1_ = labourPensionNote(r.number(BA2::SCH), r.number(BA2::PSCH));
    tek2_ = statePensionNote(r.number(BA2::GP), r.number(BA2::PBCH));
    out.print(QStringLiteral("?DETAIL"));
  }

  ReportValue value(const QString& source) const override {
    if (source == QLatin1String("TEK1")) return tek1_;
    if (source == QLatin1String("TEK2")) return tek2_;
    return values_.value(source);
  }

private:
  RecordValues values_;
  QDateTime now_;
  QString tek1_;
  QString tek2_;
};

}  // namespace

ReportLayout noticeLayout() {
  ReportLayout l;
  l.title = QStringLiteral("Отчёт BAZA02");
  l.paper = Paper::A4;
  l.areaX = 250;
  l.areaY = 500;
  l.areaW = 8000;
  // From 500, where the header ends, to 10500, where the footer begins. A notice is 4771 high, so
  // two fit a page (9542) and a third does not.
  l.areaH = 10000;
  l.font = times(10);
  const ReportFont sans{QStringLiteral("MS Sans Serif"), 8, false};
  l.header = makeBand(QStringLiteral("?HEADER"), BandKind::Header, 250, 250, 7677, 250, sans);
  l.details = {noticeDetail()};
  l.footer = stampFooter(250, 10500, 7677, 250, {});
  l.form = makeBand(QStringLiteral("?FORM"), BandKind::Form, 250, 250, 7677, 10500, sans);
  return l;
}

// The note stays blank unless both the amount and the percentage are non-zero. A psch of 99 is a
// marker, not a percentage: (5000, 99) gives the fixed recalculation text, (5000, 10.3) the
// indexation text with the figure, and (0, 10.3) just 30 spaces.
QString labourPensionNote(double sch, double psch) {
  QString note;
  if (sch != 0 && psch != 0) {
    if (psch != 99)
      note = kIndexed + Picture::parse(QStringLiteral("N_6.3")).format(psch) + QLatin1Char('%');
    else
      note = QStringLiteral("С учетом перерасч. по стр.взн.");
  }
  // Pads to 30 characters or cuts there, so a blank note becomes 30 spaces. The recalculation text
  // fills the 30 exactly: a longer wording would lose its end.
  return note.leftJustified(kNoteWidth, QLatin1Char(' '), true);
}

// As for the labour pension, but without a marker: a pbch of 99 is printed as a percentage like
// any other.
QString statePensionNote(double gp, double pbch) {
  QString note;
  if (gp != 0 && pbch != 0) note = kIndexed + Picture::parse(QStringLiteral("n_6.3")).format(pbch) + QStringLiteral(" %");
  return note.leftJustified(kNoteWidth, QLatin1Char(' '), true);
}

std::unique_ptr<ReportJob> makeNoticeJob(std::vector<QByteArray> records, const QDateTime& now) {
  auto job = std::make_unique<ReportJob>();
  // No table stands behind this cursor, so the job owns the record that the cursor and the process
  // share; it has to exist before both.
  job->buffer = std::make_unique<Record>(baza02Layout());
  job->cursor = std::make_unique<RecordListCursor>(*job->buffer, std::move(records));
  job->process = std::make_unique<NoticeProcess>(*job->buffer, now);
  job->report = std::make_unique<Report>(noticeLayout(), *job->cursor, *job->process);
  return job;
}

std::unique_ptr<ReportJob> makeNoticeJob(TableFile& baza02, const QDateTime& now, QString* error) {
  std::vector<QByteArray> records;
  // The records are all read out now and the run is given nothing else of `baza02`; the list job,
  // by contrast, needs its table open while pages are built. A null job means that the read
  // failed.
  if (!readAllByKey(baza02, keyIndex(tableDef(TableId::BAZA02), "BA2:KEY_LS"), records, error)) return nullptr;
  return makeNoticeJob(std::move(records), now);
}

}  // namespace qor
