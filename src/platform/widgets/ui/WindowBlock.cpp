/*
 * Filters the whole application's events and swallows those that would give one window, or a
 * widget inside it, input or a close. A press, key or close meant for that window raises the front
 * window, when there is one. Once the window is released or destroyed, everything passes again.
 */
#include "platform/widgets/ui/WindowBlock.h"

#include "platform/widgets/ui/CloseQuery.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace qor {

WindowBlock::WindowBlock(QWidget* window, QWidget* front, QObject* parent)
    : QObject(parent), window_(window), front_(front) {
  qApp->installEventFilter(this);
}

bool WindowBlock::eventFilter(QObject* watched, QEvent* event) {
  if (!window_ || !watched->isWidgetType() || !blocked(event->type())) return false;
  auto* w = static_cast<QWidget*>(watched);
  // isAncestorOf stops at window borders, so a dialog owned by window_ still takes input.
  if (w != window_ && !window_->isAncestorOf(w)) return false;
  const QEvent::Type type = event->type();
  const bool closing = type == QEvent::Close || type == CloseQuery::type();
  if (front_ && (type == QEvent::MouseButtonPress || type == QEvent::KeyPress || closing)) {
    front_->raise();
    front_->activateWindow();
  }
  // A close event starts out accepted: swallowing it alone would still let the window close.
  if (closing) event->ignore();
  return true;
}

bool WindowBlock::blocked(int type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::Close: return true;
    default: return type == CloseQuery::type();
  }
}

}  // namespace qor
