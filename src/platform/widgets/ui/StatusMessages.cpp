#include "platform/widgets/ui/StatusMessages.h"

#include <QApplication>
#include <QEvent>
#include <QStatusTipEvent>
#include <QVariant>

namespace qor {
namespace {

const char* const kMessageProperty = "qorStatusMessage";

// One filter for all controls with a message: it shows the message when the
// control gets the focus and clears it when the focus goes.
class FocusMessages : public QObject {
public:
  static FocusMessages* instance() {
    static FocusMessages* filter = new FocusMessages;  // lives as long as the process
    return filter;
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      auto* w = static_cast<QWidget*>(watched);
      const QString text = event->type() == QEvent::FocusIn ? statusMessage(w) : QString();
      QStatusTipEvent tip(text);
      QCoreApplication::sendEvent(w, &tip);
    }
    return false;
  }
};

}  // namespace

void setStatusMessage(QWidget* control, const QString& message, const QString& toolTip) {
  control->setProperty(kMessageProperty, message);
  control->setToolTip(toolTip);
  control->removeEventFilter(FocusMessages::instance());
  if (!message.isEmpty()) control->installEventFilter(FocusMessages::instance());
}

void setStatusMessage(QAction* action, const QString& message, const QString& toolTip) {
  action->setStatusTip(message);
  if (!toolTip.isEmpty()) action->setToolTip(toolTip);
}

QString statusMessage(const QWidget* control) { return control->property(kMessageProperty).toString(); }

}  // namespace qor
