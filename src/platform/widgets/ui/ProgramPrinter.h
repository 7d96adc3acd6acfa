#pragma once

class QPrinter;
class QWidget;

namespace qor {

// The program's one printer: "&ВЫБОР ПРИНТЕРА ..." sets it up, and every
// report prints on it (so the operator's choice holds for all of them).
// GUI thread only. Made at first use and kept to the end of the process: it
// is never destroyed, because a printer must not outlive the GUI platform
// that its print engine belongs to.
QPrinter& programPrinter();

// The standard printer set-up dialog on programPrinter(); true if the
// operator accepted it.
bool runPrinterSetup(QWidget* parent);

}  // namespace qor
