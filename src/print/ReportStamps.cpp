/*
 * Builds the footer band and later fills in its date and time; the two functions are joined only
 * by the control names ?REPORTDATESTAMP and ?REPORTTIMESTAMP, so a name changed in just one of
 * them leaves the placeholder text standing.
 */
#include "print/ReportStamps.h"

namespace qor {

Band stampFooter(int x, int y, int w, int h, std::optional<ReportFont> font) {
  const ReportFont arial{QStringLiteral("Arial"), 8, false};
  // `font` goes to the band alone; the controls below each name Arial 8 themselves.
  Band b = makeBand(QStringLiteral("?FOOTER"), BandKind::Footer, x, y, w, h, std::move(font));
  b.controls = {
      textControl(QStringLiteral("?REPORTDATEPROMPT"), QStringLiteral("Date:"), 115, 52, 344, 135, arial),
      textControl(QStringLiteral("?REPORTDATESTAMP"), QStringLiteral("<-- Date Stamp -->"), 490, 52, 927, 135,
                  arial),
      textControl(QStringLiteral("?REPORTTIMEPROMPT"), QStringLiteral("Time:"), 1625, 52, 271, 135, arial),
      textControl(QStringLiteral("?REPORTTIMESTAMP"), QStringLiteral("<-- Time Stamp -->"), 1927, 52, 927, 135,
                  arial),
      valueControl(QStringLiteral("?PAGECOUNT"), QStringLiteral("PAGE"), QStringLiteral("pPage <<#p"), 6950, 52,
                   700, 135, arial),
  };
  return b;
}

void setStamps(ReportLayout& layout, const QDateTime& now) {
  // A layout without this control is left as it is, and the time stamp is still tried.
  if (Control* c = layout.control(QStringLiteral("?REPORTDATESTAMP")))
    c->text = Picture::parse(QStringLiteral("D17")).format(now.date());
  if (Control* c = layout.control(QStringLiteral("?REPORTTIMESTAMP")))
    c->text = Picture::parse(QStringLiteral("T7")).format(now.time());
}

}  // namespace qor
