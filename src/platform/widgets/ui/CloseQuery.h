#pragma once

#include <QEvent>

class QWidget;

namespace qor {

// Before the frame closes its windows it asks each whether it may, so that
// one "no" keeps every window open rather than some closed and some not. A
// window that would ask the operator as it closes (a form with changes) asks
// now, once, and handles the event: accepted when it may close. Its yes
// holds for the close that follows, which asks nothing again, until the
// frame withdraws it (another window said no). A window that ignores the
// event may close.
//
//   bool MyForm::event(QEvent* e) {
//     if (e->type() == CloseQuery::type()) { agreed_ = askOperator(); e->setAccepted(agreed_); return true; }
//     if (e->type() == CloseQuery::withdrawType()) { agreed_ = false; return true; }
//     ...
//   }
class CloseQuery {
public:
  static QEvent::Type type();
  static QEvent::Type withdrawType();
  // Whether `window` (or the widget inside a sub-window) may close now.
  static bool ask(QWidget* window);
  // The close did not happen: a yes given to ask() no longer holds.
  static void withdraw(QWidget* window);
};

}  // namespace qor
