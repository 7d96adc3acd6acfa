#pragma once

#include <QFont>
#include <QString>

namespace qor {

// The windows and reports are designed in Windows fonts. Each is mapped to an
// installed font with Cyrillic letters: "Times New Roman CYR", "Times New
// Roman Cyr" and "Times New Roman" to Liberation Serif (its metric twin),
// else DejaVu Serif; "MS Sans Serif" and "Arial" to Liberation Sans, else
// DejaVu Sans. Safe to call more than once and from any thread; the GUI start,
// the print command and the tests call it before the first font is used.
void installFontSubstitutions();

// The font of a window, control or report band as the design names it,
// e.g. designFont("Times New Roman CYR", 10, true) for the frame.
QFont designFont(const QString& family, int pointSize, bool bold = false);

}  // namespace qor
