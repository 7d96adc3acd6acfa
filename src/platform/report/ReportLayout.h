#pragma once

#include "platform/report/Picture.h"

#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace qor {

// A report described as data. Every position and size is in thousandths of
// an inch; a control's x and y are relative to its band, a band's to the
// paper (the detail band's to the place in the detail area where it prints).

enum class Paper { A4, Letter };
QSize paperSize(Paper paper);  // portrait, thousandths of an inch

struct ReportFont {
  QString family;  // as the layout names it ("Times New Roman Cyr")
  double points = 10;
  bool bold = false;

  bool operator==(const ReportFont&) const = default;
};

enum class ControlKind { Text, Value, Line, Box };
enum class Align { Left, Center, Right };

struct Control {
  QString name;  // the layout's label: "?BA2:LS"
  ControlKind kind = ControlKind::Text;
  QString text;     // Text: what it shows
  QString source;   // Value: the value's name, asked from the report ("BA2:LS", "PAGE")
  Picture picture;  // Value
  int x = 0;
  int y = 0;
  std::optional<int> w;  // empty: follows the content
  std::optional<int> h;
  std::optional<ReportFont> font;  // empty: the band's font
  Align align = Align::Left;
};

enum class BandKind { Header, Detail, Footer, Form };

struct Band {
  QString name;  // "?DETAIL"
  BandKind kind = BandKind::Detail;
  int x = 0;
  int y = 0;
  int w = 0;
  std::optional<int> h;  // empty: down to the lowest control
  std::optional<ReportFont> font;  // empty: the report's default font
  std::vector<Control> controls;

  int height() const;
};

Band makeBand(const QString& name, BandKind kind, int x = 0, int y = 0, int w = 0, std::optional<int> h = {},
              std::optional<ReportFont> font = {});

struct ReportLayout {
  QString title;
  Paper paper = Paper::A4;
  int areaX = 0, areaY = 0, areaW = 0, areaH = 0;  // the detail area
  ReportFont font;                                  // the default font
  Band header = makeBand(QStringLiteral("?HEADER"), BandKind::Header);
  std::vector<Band> details;  // the bands a record may print, by name
  Band footer = makeBand(QStringLiteral("?FOOTER"), BandKind::Footer);
  Band form = makeBand(QStringLiteral("?FORM"), BandKind::Form);

  const Band* detail(const QString& name) const;
  // The control of that label in any band, to change a text when the report
  // opens (the date and time stamps); nullptr if none.
  Control* control(const QString& name);
};

// Building helpers, so that a layout reads like the table it comes from.
Control textControl(const QString& name, const QString& text, int x, int y,
                    std::optional<int> w = {}, std::optional<int> h = {},
                    std::optional<ReportFont> font = {});
Control valueControl(const QString& name, const QString& source, const QString& picture, int x, int y,
                     std::optional<int> w = {}, std::optional<int> h = {},
                     std::optional<ReportFont> font = {});
Control lineControl(const QString& name, int x, int y, int w, int h);
Control boxControl(const QString& name, int x, int y, int w, int h);

}  // namespace qor
