#include "platform/widgets/ui/ProgramPrinter.h"

#include <QPushButton>
#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QPrinter>

namespace qor {

QPrinter& programPrinter() {
  static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
  return *printer;
}

bool runPrinterSetup(QWidget* parent) {
  QPrintDialog dialog(&programPrinter(), parent);
  dialog.setObjectName(QStringLiteral("printerSetup"));
  // The dialog chooses the printer; nothing is printed from it, so its
  // accept button must not read "Print".
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>())
    if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) ok->setText(QStringLiteral("OK"));
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace qor
