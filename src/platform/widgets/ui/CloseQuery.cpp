/*
 * Asks a window by a synchronous event whether it may close, and takes a given yes back by a
 * second event; both also go to the widget inside a QMdiSubWindow.
 */
#include "platform/widgets/ui/CloseQuery.h"

#include <QCoreApplication>
#include <QMdiSubWindow>

namespace qor {

QEvent::Type CloseQuery::type() {
  // Registered once and kept, since each registration returns a new number and receivers compare
  // with this one.
  static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
  return t;
}

QEvent::Type CloseQuery::withdrawType() {
  static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
  return t;
}

void CloseQuery::withdraw(QWidget* window) {
  QEvent withdrawn(withdrawType());
  QCoreApplication::sendEvent(window, &withdrawn);
  if (auto* sub = qobject_cast<QMdiSubWindow*>(window); sub && sub->widget())
    QCoreApplication::sendEvent(sub->widget(), &withdrawn);
}

bool CloseQuery::ask(QWidget* window) {
  QEvent query(type());
  query.setAccepted(true);
  QCoreApplication::sendEvent(window, &query);
  if (!query.isAccepted()) return false;
  if (auto* sub = qobject_cast<QMdiSubWindow*>(window); sub && sub->widget()) {
    query.setAccepted(true);
    QCoreApplication::sendEvent(sub->widget(), &query);
  }
  return query.isAccepted();
}

}  // namespace qor
