#include "platform/widgets/ui/WindowPlacement.h"

#include "platform/widgets/ui/DialogUnits.h"

#include <QEvent>
#include <QMdiSubWindow>

namespace qor {

WindowPlacement::WindowPlacement(QWidget* window, IniManager& ini, const QString& section, bool resizable)
    : QObject(window), window_(window), ini_(ini), section_(section), resizable_(resizable) {
  window->installEventFilter(this);
}

WindowPlacement* WindowPlacement::attach(QWidget* window, IniManager& ini, const QString& section,
                                         bool resizable) {
  auto* p = new WindowPlacement(window, ini, section, resizable);
  if (window->isVisible()) p->restore();
  else p->restorePending_ = true;
  return p;
}

QWidget* WindowPlacement::content() const {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(window_.data()))
    if (sub->widget()) return sub->widget();
  return window_;
}

Placement WindowPlacement::current() const {
  Placement p;
  if (!window_) return p;
  const DialogUnits du(content()->font());
  p.maximized = window_->isMaximized();
  p.minimized = window_->isMinimized();
  p.position = du.toUnits(window_->pos());
  p.size = du.toUnits(content()->size());
  return p;
}

void WindowPlacement::restore() {
  const std::optional<Placement> stored = ini_.restorePlacement(section_);
  if (!stored || !window_) return;
  const DialogUnits du(content()->font());
  if (stored->position) window_->move(du.toPixels(*stored->position));
  if (resizable_ && stored->size) {
    // The window's own frame (an MDI child's title bar) comes on top of the
    // stored client size.
    const QSize frame = window_->size() - content()->size();
    window_->resize(du.toPixels(*stored->size).expandedTo(content()->minimumSize()) + frame);
  }
  if (stored->maximized) window_->showMaximized();
  else if (stored->minimized) window_->showMinimized();
}

void WindowPlacement::save() {
  // Saved only for a window that was opened.
  if (saved_ || restorePending_ || !window_) return;
  saved_ = true;
  ini_.savePlacement(section_, current(), resizable_);
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
  // A window that closes is hidden by Qt before it goes; a minimised top-level
  // window is hidden by the window system (a spontaneous hide) and stays.
  if (watched == window_ && event->type() == QEvent::Hide && !event->spontaneous()) save();
  if (watched == window_ && event->type() == QEvent::Show) {
    saved_ = false;
    if (restorePending_) {
      restorePending_ = false;
      restore();
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace qor
