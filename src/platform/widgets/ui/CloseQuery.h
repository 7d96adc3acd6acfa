#pragma once

#include <QEvent>

class QWidget;

namespace qor {

// Before the frame closes its windows it asks each whether it may, so that
// one "no" keeps every window open rather than some closed and some not. A
// window that would ask the operator as it closes (a form with changes) asks
// now, once, and handles the event: accepted when it may close. Its answer
// holds until the event loop next turns, so the close that follows at once
// asks nothing again. A window that ignores the event may close.
//
//   bool MyForm::event(QEvent* e) {
//     if (e->type() == CloseQuery::type()) { e->setAccepted(askOperator()); return true; }
//     ...
//   }
class CloseQuery {
public:
  static QEvent::Type type();
  // Whether `window` (or the widget inside a sub-window) may close now.
  static bool ask(QWidget* window);
};

}  // namespace qor
