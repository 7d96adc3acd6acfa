#pragma once

#include <QDate>
#include <QString>
#include <QTime>

namespace qor {

// A display picture of the reports, written as the layouts write it (without
// the surrounding "@"): "s24", "n_10.2", "N_6.3", "D17", "T7", "pPage <<#p".
//
//   sN        text, left-aligned, cut to N characters
//   n_W.D     number in W characters with D decimals after a point,
//   N_W.D     right-aligned, leading positions blank, no digit grouping
//             (n and N are the same picture)
//   D17, T7   the system's short date and short time
//   p...p     a pattern: '<' is a digit shown as a blank while it is a
//             leading zero, '#' a digit always shown, anything else literal
//
// A number that does not fit its picture (too many digits for the integer
// positions, a percentage of 100 or more in N_6.3) is shown as a row of "#"
// as wide as the picture, so a wrong amount is never printed cut down to a
// plausible-looking one. A pattern (the page number) instead grows to show
// every digit: page 1000 of a long list must still be numbered.
class Picture {
public:
  enum class Kind { Invalid, Text, Number, Date, Time, Pattern };

  Picture() = default;
  static Picture parse(const QString& written);

  Kind kind() const { return kind_; }
  bool isValid() const { return kind_ != Kind::Invalid; }
  bool isNumeric() const { return kind_ == Kind::Number || kind_ == Kind::Pattern; }
  // Characters the picture fills (for Date and Time: 0, they follow the locale).
  int width() const { return width_; }

  QString format(double value) const;          // Number, Pattern
  QString format(const QString& text) const;   // Text
  QString format(const QDate& date) const;     // Date
  QString format(const QTime& time) const;     // Time

private:
  QString overflow() const { return QString(width_, QLatin1Char('#')); }

  Kind kind_ = Kind::Invalid;
  int width_ = 0;
  int decimals_ = 0;
  QString pattern_;
};

}  // namespace qor
