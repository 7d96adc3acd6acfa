#include "platform/report/Picture.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace qor {

Picture Picture::parse(const QString& written) {
  Picture p;
  static const QRegularExpression text(QStringLiteral("^s(\\d+)$"));
  static const QRegularExpression number(QStringLiteral("^[nN]_(\\d+)(?:\\.(\\d+))?$"));
  // No field of a page is wider than 255 characters; a wider picture (or a
  // number too long to read) is a damaged one, never a string of gigabytes.
  constexpr int kMaxWidth = 255;
  bool widthOk = true, decimalsOk = true;
  if (auto m = text.match(written); m.hasMatch()) {
    p.kind_ = Kind::Text;
    p.width_ = m.captured(1).toInt(&widthOk);
    if (!widthOk || p.width_ > kMaxWidth) p.kind_ = Kind::Invalid;
  } else if (auto m = number.match(written); m.hasMatch()) {
    p.kind_ = Kind::Number;
    p.width_ = m.captured(1).toInt(&widthOk);
    if (m.hasCaptured(2)) p.decimals_ = m.captured(2).toInt(&decimalsOk);
    // The point takes one of the positions; a picture too narrow for it is no picture.
    if (!widthOk || !decimalsOk || p.width_ < 1 || p.width_ > kMaxWidth ||
        (p.decimals_ > 0 && p.decimals_ + 1 >= p.width_))
      p.kind_ = Kind::Invalid;
  } else if (written == QLatin1String("D17")) {
    p.kind_ = Kind::Date;
  } else if (written == QLatin1String("T7")) {
    p.kind_ = Kind::Time;
  } else if (written.size() >= 2 && written.startsWith(QLatin1Char('p')) && written.endsWith(QLatin1Char('p'))) {
    p.kind_ = Kind::Pattern;
    p.pattern_ = written.mid(1, written.size() - 2);
    p.width_ = p.pattern_.size();
  }
  return p;
}

QString Picture::format(double value) const {
  if (kind_ == Kind::Number) {
    if (!std::isfinite(value)) return overflow();
    QString digits = QString::number(std::fabs(value), 'f', decimals_);
    // A value that rounds to zero prints without a sign.
    const bool negative = value < 0 && digits.contains(QRegularExpression(QStringLiteral("[1-9]")));
    if (negative) digits.prepend(QLatin1Char('-'));
    if (digits.size() > width_) return overflow();
    return digits.rightJustified(width_, QLatin1Char(' '));
  }
  if (kind_ == Kind::Pattern) {
    const qint64 n = std::llround(std::fabs(value));
    QString digits = QString::number(n);
    const int positions = static_cast<int>(pattern_.count(QLatin1Char('<')) + pattern_.count(QLatin1Char('#')));
    if (value < 0) return overflow();
    // A page number is never lost to the picture: a list of a million
    // pensioners runs to tens of thousands of pages, so digits beyond the
    // pattern's positions are printed in front of its first position.
    const int extra = std::max(0, static_cast<int>(digits.size()) - positions);
    digits = digits.rightJustified(positions, QLatin1Char('0'));
    QString out;
    int d = 0;
    bool leading = true;
    for (QChar c : pattern_) {
      if (c != QLatin1Char('<') && c != QLatin1Char('#')) {
        out += c;
        continue;
      }
      if (d == 0 && extra > 0) {
        out += digits.left(extra);
        d = extra;
        leading = false;
      }
      const QChar digit = digits.at(d++);
      if (digit != QLatin1Char('0')) leading = false;
      out += (leading && c == QLatin1Char('<')) ? QChar(QLatin1Char(' ')) : digit;
    }
    return out;
  }
  return {};
}

QString Picture::format(const QString& text) const {
  if (kind_ != Kind::Text) return {};
  return text.left(width_);
}

QString Picture::format(const QDate& date) const {
  if (kind_ != Kind::Date) return {};
  return QLocale::system().toString(date, QLocale::ShortFormat);
}

QString Picture::format(const QTime& time) const {
  if (kind_ != Kind::Time) return {};
  return QLocale::system().toString(time, QLocale::ShortFormat);
}

}  // namespace qor
