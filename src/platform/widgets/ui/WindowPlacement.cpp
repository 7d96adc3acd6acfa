#include "platform/widgets/ui/WindowPlacement.h"

#include "platform/widgets/ui/DialogUnits.h"

#include <QApplication>
#include <QEvent>
#include <QMdiSubWindow>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace qor {
namespace {

// The rectangle `frame` (position and outer size) moved so that it lies
// within `area`: wholly where it is not larger than the area; a wider one
// keeps its left edge, where the window's own menu and caption begin, in the
// left half of the area, and a taller one its title area, `title` high.
QRect keepTitleIn(QRect frame, int title, const QRect& area) {
  const int maxLeft = area.right() + 1 - std::min(frame.width(), std::max(1, area.width() / 2));
  const int fitLeft = area.right() + 1 - frame.width();
  frame.moveLeft(std::clamp(frame.left(), area.left(), fitLeft >= area.left() ? fitLeft : maxLeft));
  const int fitTop = area.bottom() + 1 - frame.height();
  const int maxTop = fitTop >= area.top() ? fitTop : std::max(area.top(), area.bottom() + 1 - title);
  frame.moveTop(std::clamp(frame.top(), area.top(), maxTop));
  return frame;
}

// The available screen nearest to `r`: the one it overlaps most, else the
// primary one.
QRect nearestScreen(const QRect& r) {
  QRect best;
  qint64 bestArea = -1;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect overlap = s->availableGeometry() & r;
    const qint64 a = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
    if (a > bestArea) {
      bestArea = a;
      best = s->availableGeometry();
    }
  }
  if (bestArea <= 0 && QGuiApplication::primaryScreen()) best = QGuiApplication::primaryScreen()->availableGeometry();
  return best;
}

// Where a restored window must fit: a child window in its frame's visible
// area, a top-level window on the available part of the screen it lands on
// (`outer`: where the stored placement puts its outer frame).
QRect roomFor(QWidget* window, const QRect& outer) {
  if (!window->isWindow()) return window->parentWidget() ? window->parentWidget()->rect() : QRect();
  return nearestScreen(outer);
}

// The size a restored window takes: the stored one when the window, its own
// frame included, fits the room, else the declared one (the stored size may
// come from a larger monitor, or be nonsense). A declared size that does not
// fit either is cut to the room; the window's minimum size still holds.
QSize fittedSize(const QSize& stored, const QSize& declared, const QSize& decoration, const QRect& room) {
  if (room.isEmpty()) return stored;
  const QSize space = room.size() - decoration;
  if (stored.width() <= space.width() && stored.height() <= space.height()) return stored;
  return declared.boundedTo(space);
}

// A stored placement may lie off the screen (another monitor, a file edited
// by hand): the window is brought back so that it lies within its room, or
// where it is larger, so that its title can be grabbed.
void keepReachable(QWidget* window) {
  QWidget* parent = window->isWindow() ? nullptr : window->parentWidget();
  const int titleHeight =
      std::max(window->geometry().top() - window->frameGeometry().top(),
               window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window));
  if (parent) {
    const QRect area = parent->rect();
    if (area.isEmpty()) return;
    window->move(keepTitleIn(window->geometry(), titleHeight, area).topLeft());
    return;
  }
  const QRect screen = nearestScreen(window->frameGeometry());
  if (screen.isEmpty()) return;
  window->move(keepTitleIn(window->frameGeometry(), titleHeight, screen).topLeft());
}

}  // namespace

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
  const QSize declared = window_->size();
  if (stored->position) window_->move(du.toPixels(*stored->position));
  // The window's own frame (an MDI child's title bar) comes on top of the
  // stored client size, and a window system's title and borders on top of
  // that.
  const QSize frame = window_->size() - content()->size();
  const QSize decoration = window_->frameGeometry().size() - window_->size();
  QSize size = declared;
  if (resizable_ && stored->size) size = du.toPixels(*stored->size).expandedTo(content()->minimumSize()) + frame;
  const QRect room = roomFor(window_, QRect(window_->frameGeometry().topLeft(), size + decoration));
  window_->resize(fittedSize(size, declared, decoration, room));
  keepReachable(window_);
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
