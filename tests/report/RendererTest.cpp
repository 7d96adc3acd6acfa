#include "platform/report/PageRenderer.h"

#include "platform/report/ReportFonts.h"

#include <QFontMetricsF>
#include <QImage>

#include <gtest/gtest.h>

namespace qor {
namespace {

// A page drawn at 200 dpi: one pixel is 5 thousandths of an inch.
QImage render(const PageItem& item) {
  QImage img(1700, 400, QImage::Format_RGB32);
  img.setDotsPerMeterX(7874);
  img.setDotsPerMeterY(7874);
  img.fill(Qt::white);
  Page page;
  page.items.push_back(item);
  QPainter p(&img);
  PageRenderer::beginPage(p);
  PageRenderer::draw(p, page);
  return img;
}

// The extent of the ink: the last column and the last row that are not white.
QPoint inkEnd(const QImage& img) {
  QPoint end(-1, -1);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 128) end = QPoint(std::max(end.x(), x), std::max(end.y(), y));
  return end;
}

PageItem text(const QString& s, int w, int h) {
  PageItem it;
  it.kind = PageItem::Kind::Text;
  it.rect = QRect(500, 200, w, h);
  it.text = s;
  it.font = {QStringLiteral("Times New Roman Cyr"), 12, false};
  return it;
}

TEST(PageRenderer, CutsATextAtTheRightEdgeOfItsBox) {
  const QString longText = QStringLiteral("Константинопольская-Задунайская");
  const QPoint cut = inkEnd(render(text(longText, 1000, 170)));
  const QPoint whole = inkEnd(render(text(longText, 0, 0)));
  EXPECT_LE(cut.x(), (500 + 1000) / 5);
  EXPECT_GT(whole.x(), (500 + 1000) / 5 + 50);
}

TEST(PageRenderer, CutsExactlyTheTextsWiderThanTheirBox) {
  // Box widths just below and above each text's own width, and well above
  // it: letters of several scripts, digits, and letters beyond Cyrillic.
  const ReportFont font{QStringLiteral("Times New Roman Cyr"), 12, false};
  const QFontMetricsF metrics(reportQFont(font));
  const QString texts[] = {QStringLiteral("Иванов Иван Иванович"), QStringLiteral("0040001000003"),
                           QStringLiteral("Wolfgang Ötzi-Müller"), QStringLiteral("№ 12 — Ёлкин")};
  const struct {
    int extra;  // thousandths of an inch beside the text's own width
    bool cut;
  } widths[] = {{-40, true}, {40, false}, {int(3 * metrics.averageCharWidth()), false}};
  for (const QString& t : texts) {
    const double own = metrics.horizontalAdvance(t);
    const QPoint whole = inkEnd(render(text(t, 0, 0)));
    for (const auto& w : widths) {
      SCOPED_TRACE(t.toStdString() + " " + std::to_string(w.extra));
      const int box = int(own) + w.extra;
      const QPoint ink = inkEnd(render(text(t, box, 170)));
      if (w.cut) {
        EXPECT_LE(ink.x(), (500 + box) / 5);
        EXPECT_LT(ink.x(), whole.x());
      } else {
        EXPECT_EQ(ink, whole);  // the same place, not only the same width
      }
    }
  }
}

TEST(PageRenderer, KeepsTheDescendersBelowAShortBox) {
  // "у" and "д" reach below the 170 of the layout's box at 12 points.
  const QPoint ink = inkEnd(render(text(QStringLiteral("уду"), 1000, 120)));
  EXPECT_GT(ink.y(), (200 + 120) / 5);
}

TEST(PageRenderer, DrawsLinesWhereTheyRun) {
  PageItem line;
  line.kind = PageItem::Kind::Line;
  line.rect = QRect(500, 1000, 6000, 0);
  const QImage drawn = render(line);
  EXPECT_LT(qGray(drawn.pixel(100, 200)), 128);   // (500, 1000) is pixel (100, 200)
  EXPECT_LT(qGray(drawn.pixel(1299, 200)), 128);  // (6500, 1000)
  EXPECT_EQ(qGray(drawn.pixel(1320, 200)), 255);
  EXPECT_EQ(qGray(drawn.pixel(100, 210)), 255);
}

}  // namespace
}  // namespace qor
