/*
 * Walks BAZA01 in key order and hands the account, period and name of each record to a callback,
 * which either adds up their lengths or draws them as a ruled row in a PDF. Both entry points
 * share the one reader, so the gap between their times is the cost of drawing. The page drawer
 * starts a page only when a row needs it and closes a full one only when another row arrives. The
 * last footer therefore waits for finish(), which has to run while the painter is still active.
 */
#include "ListFloor.h"

#include "data/Dictionary.h"
#include "data/Tables.h"
#include "process/Context.h"
#include "process/Process.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <vector>

namespace qor::bench {

namespace {

// What MS Sans Serif and Arial become on this machine, 8 points in
// thousandths of an inch, unhinted and unkerned as report texts are drawn.
QFont listFont() {
  QFont f(QStringLiteral("Liberation Sans"));
  // 8 points are 8/72 inch, or 111 thousandths.
  f.setPixelSize(111);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(false);
  return f;
}

// 38 rows of 250 starting at 850 end at 10350, just above the footer at 10552.
constexpr int kLinesPerPage = 38;
constexpr int kBatch = 2048;

// The list's pages one after another, each begun at its first line and
// ended (its footer drawn) when full or when the records end.
class Pages {
public:
  Pages(QPdfWriter& writer, QPainter& p) : writer_(writer), p_(p), font_(listFont()) {
    const QFontMetricsF m(font_);
    ascent_ = m.ascent();
    height_ = m.height();
    const QDateTime now = QDateTime::currentDateTime();
    date_ = QLocale::system().toString(now.date(), QLocale::ShortFormat);
    time_ = QLocale::system().toString(now.time(), QLocale::ShortFormat);
    QPen pen(Qt::black);
    pen.setWidthF(7);
    pen_ = pen;
  }

  void line(qint64 number, const QString& account, const QString& period, const QString& name) {
    // The order matters: endPage() sets onPage_ to 0, so the next test opens a page for this same
    // row. Row 39 finds onPage_ at 38 and lands at y = 850 on page two.
    if (onPage_ == kLinesPerPage) endPage();
    if (onPage_ == 0) beginPage();
    const int y = 850 + onPage_ * 250;
    for (int x : {250, 4250, 8250}) p_.drawLine(QPointF(x, y), QPointF(x, y + 250));
    text(365, y + 52, QStringLiteral("%1").arg(number, 10));
    text(1177, y + 52, account);
    text(2760, y + 63, period);
    text(4300, y + 50, name);
    p_.drawLine(QPointF(250, y + 250), QPointF(8250, y + 250));
    ++onPage_;
  }

  int finish() {
    if (onPage_ > 0) endPage();
    return pages_;
  }

private:
  // drawText() places the baseline, so the ascent is added to let callers give the top of the
  // text.
  void text(int x, int y, const QString& s) {
    if (!s.isEmpty()) p_.drawText(QPointF(x, y + ascent_), s);
  }

  void beginPage() {
    // The painter begins with the first page already open; only later ones are asked for.
    if (pages_ > 0) writer_.newPage();
    // Without the reset the scales would multiply, giving 1.44 on page two.
    p_.resetTransform();
    p_.scale(1.2, 1.2);  // 1200 dots an inch, positions in thousandths
    p_.setPen(pen_);
    p_.setFont(font_);
    p_.drawText(QRectF(250, 270, 8000, std::max(220.0, height_)), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                QStringLiteral("Report BAZA01 file"));
    p_.drawRect(QRectF(250, 600, 8000, 250));
    p_.drawLine(QPointF(4250, 600), QPointF(4250, 850));
    text(677, 656, QStringLiteral("nn"));
    text(1167, 656, QStringLiteral("Лицевой счет"));
    text(2771, 656, QStringLiteral("Выплатной период"));
    text(4302, 656, QStringLiteral("ФИО"));
  }

  void endPage() {
    // Counted before the footer is drawn, so numbering starts at 1.
    ++pages_;
    text(365, 10552, QStringLiteral("Date:"));
    text(740, 10552, date_);
    // "Time:" is wider than its 271 thousandths: cut at that edge, as on
    // the program's page.
    p_.save();
    p_.setClipRect(QRectF(1875, 10552, 271, std::max(135.0, height_)), Qt::IntersectClip);
    p_.drawText(QRectF(1875, 10552, 271, std::max(135.0, height_)), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                QStringLiteral("Time:"));
    p_.restore();
    text(2177, 10552, time_);
    text(7200, 10552, QStringLiteral("Page %1").arg(pages_, 3));
    onPage_ = 0;
  }

  QPdfWriter& writer_;
  QPainter& p_;
  QFont font_;
  QPen pen_;
  double ascent_ = 0, height_ = 0;
  QString date_, time_;
  int onPage_ = 0;
  int pages_ = 0;
};

}  // namespace

namespace {

// Every record of BAZA01 in BAZ:KEY_FIO order, its account, period and name
// as text, handed to `line` batch by batch; false when a read fails.
template <typename Line>
bool readList(const QString& root, const QByteArray& database, Line line) {
  Process process(root, database);
  Context context(process);
  TableFile& table = context.dictionary().file(TableId::BAZA01);
  if (!table.open(OpenMode::Shared)) return false;
  const int key = keyIndex(tableDef(TableId::BAZA01), "BAZ:KEY_FIO");
  Record record(baza01Layout());
  std::vector<StoredRecord> batch;
  KeyPosition from;
  bool started = false;
  qint64 number = 0;
  do {
    if (!table.readByKey(key, started ? &from : nullptr, true, false, kBatch, batch)) return false;
    for (const StoredRecord& r : batch) {
      record.assign(r.bytes);
      line(++number, record.string(BAZ::LS), record.string(BAZ::GM), record.string(BAZ::FIO));
    }
    // Names can repeat, so the resume point is the last record's key together with its position.
    // An empty batch has no last record: 4096 records give two full batches, then an empty third
    // that ends the loop.
    if (!batch.empty()) from = {batch.back().key, batch.back().position};
    started = true;
  } while (batch.size() == size_t(kBatch));
  return table.close();
}

}  // namespace

qint64 readListAlone(const QString& root, const QByteArray& database) {
  qint64 characters = 0;
  const bool read = readList(root, database, [&](qint64, const QString& ls, const QString& gm, const QString& fio) {
    characters += ls.size() + gm.size() + fio.size();
  });
  return read ? characters : -1;
}

int writeListFloor(const QString& root, const QByteArray& database, const QString& pdf) {
  QPdfWriter writer(pdf);
  writer.setTitle(QStringLiteral("Отчёт BAZA01"));
  writer.setCreator(QStringLiteral("QOR"));
  // With no margins, coordinates count from the paper's edge.
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()));
  // beginPage()'s scale of 1.2 depends on this resolution.
  writer.setResolution(1200);
  QPainter painter(&writer);
  Pages pages(writer, painter);

  const bool read = readList(root, database, [&](qint64 n, const QString& ls, const QString& gm, const QString& fio) {
    pages.line(n, ls, gm, fio);
  });
  // Runs after a failed read too, closing the page in progress before -1 is returned.
  const int count = pages.finish();
  painter.end();
  return read ? count : -1;
}

}  // namespace qor::bench
