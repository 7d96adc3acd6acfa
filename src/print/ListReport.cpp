/*
 * Builds the list report: the fixed page layout, the process that numbers the rows, and the job
 * that ties them to the table. For each record the process raises its counter and prints the
 * detail band, whose values come through value(): KOL from the counter, the others from the
 * record. The job holds cursor, process and report together, since the report is built on the
 * other two.
 */
#include "print/ListReport.h"

#include "data/Tables.h"
#include "platform/report/TableCursor.h"
#include "print/RecordValues.h"
#include "print/ReportStamps.h"

namespace qor {

namespace {

const ReportFont kSans{QStringLiteral("MS Sans Serif"), 8, false};

Band listHeader() {
  Band b = makeBand(QStringLiteral("?HEADER"), BandKind::Header, 250, 250, 8000, 604, kSans);
  Control title = textControl(QStringLiteral("?REPORTTITLE"), QStringLiteral("Report BAZA01 file"), 0, 20, 8000, 220,
                              kSans);
  title.align = Align::Center;
  b.controls = {
      title,
      boxControl(QStringLiteral("?HEADERBOX"), 0, 350, 8000, 250),
      lineControl(QStringLiteral("?HEADERLINE:1"), 4000, 350, 0, 250),
      textControl(QStringLiteral("?HEADERTITLE:1"), QStringLiteral("nn"), 427, 406, 354, 167),
      textControl(QStringLiteral("?STRING12"), QStringLiteral("Лицевой счет"), 917, 406),
      textControl(QStringLiteral("?STRING14"), QStringLiteral("Выплатной период"), 2521, 406),
      textControl(QStringLiteral("?HEADERTITLE:2"), QStringLiteral("ФИО"), 4052, 406, 3900, 170),
  };
  return b;
}

// Draws its own piece of the grid: three uprights as high as the band and a rule along its foot,
// so that bands set one under another join into a table. The upright at 4000 continues the
// header's dividing line.
Band listDetail() {
  Band b = makeBand(QStringLiteral("?DETAIL"), BandKind::Detail, 0, 0, 8000, 250);
  b.controls = {
      lineControl(QStringLiteral("?DETAILLINE:0"), 0, 0, 0, 250),
      lineControl(QStringLiteral("?DETAILLINE:1"), 4000, 0, 0, 250),
      lineControl(QStringLiteral("?DETAILLINE:2"), 8000, 0, 0, 250),
      valueControl(QStringLiteral("?KOL"), QStringLiteral("KOL"), QStringLiteral("n_10.0"), 115, 52),
      valueControl(QStringLiteral("?BAZ:LS"), QStringLiteral("BAZ:LS"), QStringLiteral("s24"), 927, 52, 1635, 167),
      valueControl(QStringLiteral("?BAZ:GM"), QStringLiteral("BAZ:GM"), QStringLiteral("s20"), 2510, 63),
      valueControl(QStringLiteral("?BAZ:FIO"), QStringLiteral("BAZ:FIO"), QStringLiteral("s72"), 4050, 50, 3900, 170),
      lineControl(QStringLiteral("?DETAILENDLINE"), 0, 250, 8000, 0),
  };
  return b;
}

// Per record: the row number, then the line.
class ListProcess : public ReportProcess {
public:
  ListProcess(const Record& record, QDateTime now) : values_(record), now_(std::move(now)) {}

  void openReport(ReportLayout& layout) override {
    setStamps(layout, now_);
    kol_ = 0;
  }
  void takeRecord(BandSink& out) override {
    // Counted before printing, so the first row shows 1, not 0.
    ++kol_;
    out.print(QStringLiteral("?DETAIL"));
  }
  ReportValue value(const QString& source) const override {
    if (source == QLatin1String("KOL")) return double(kol_);
    return values_.value(source);
  }
  // One line a record whatever it holds, so the first pass needs only the
  // key order, not the records.
  bool passNeedsRecord() const override { return false; }
  // The counter is all that this class changes from record to record, so it is the whole state:
  // with 38 restored, the next record is row 39.
  QVariant state() const override { return kol_; }
  void restoreState(const QVariant& state) override { kol_ = state.toLongLong(); }

private:
  RecordValues values_;
  QDateTime now_;
  qint64 kol_ = 0;
};

}  // namespace

ReportLayout listLayout() {
  ReportLayout l;
  l.title = QStringLiteral("Отчёт BAZA01");
  l.paper = Paper::Letter;
  l.areaX = 250;
  // The rows start where the header's box ends: band at 250, box at 350 within it, 250 high, makes
  // 850.
  l.areaY = 850;
  l.areaW = 8000;
  // 9646 holds 38 whole rows of 250 (9500), and the area ends at 10496, just above the footer at
  // 10500.
  l.areaH = 9646;
  l.font = kSans;
  l.header = listHeader();
  l.details = {listDetail()};
  l.footer = stampFooter(250, 10500, 8000, 250, {});
  l.form = makeBand(QStringLiteral("?FORM"), BandKind::Form, 250, 250, 8000, 10500, kSans);
  return l;
}

std::unique_ptr<ReportJob> makeListJob(TableFile& baza01, const QDateTime& now) {
  auto job = std::make_unique<ReportJob>();
  const int key = keyIndex(tableDef(TableId::BAZA01), "BAZ:KEY_FIO");
  job->cursor = std::make_unique<TableCursor>(baza01, key);
  job->process = std::make_unique<ListProcess>(baza01.record(), now);
  job->report = std::make_unique<Report>(listLayout(), *job->cursor, *job->process);
  return job;
}

}  // namespace qor
