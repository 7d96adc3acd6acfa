#include "platform/widgets/ui/Resizer.h"

#include "platform/widgets/ui/DialogUnits.h"

#include <QEvent>

namespace qor {

Resizer::Resizer(QWidget* window, const QSize& designedDu) : QObject(window), window_(window) {
  designedPx_ = DialogUnits(window->font()).toPixels(designedDu);
  window_->setMinimumSize(designedPx_);
  window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  window_->resize(designedPx_);  // a window opens at its designed size
  window_->installEventFilter(this);
}

void Resizer::add(QWidget* control, const QRect& designedDu, ResizeKind kind, bool container) {
  // Dialog units are those of the window's font, whatever the control's own.
  const QRect px = DialogUnits(window_->font()).toPixels(designedDu);
  controls_.push_back({control, {px, kind, container}});
  for (QWidget* p = control->parentWidget(); p && p != window_; p = p->parentWidget()) watchParent(p);
}

void Resizer::watchParent(QWidget* parent) {
  // A tab page gets its geometry only when its sheet lays it out (or when it
  // is first shown): its controls are placed again then.
  if (watched_.contains(parent)) return;
  watched_.insert(parent);
  parent->installEventFilter(this);
}

void Resizer::apply() {
  if (applying_) {
    again_ = true;
    return;
  }
  applying_ = true;
  for (int round = 0; round < 3; ++round) {
    again_ = false;
    QList<ResizeItem> items;
    items.reserve(qsizetype(controls_.size()));
    for (const Control& c : controls_) items.append(c.item);
    const QList<QRect> rects = resizeLayout(designedPx_, window_->size(), items);
    for (size_t i = 0; i < controls_.size(); ++i) {
      QWidget* w = controls_[i].widget;
      if (!w) continue;
      QWidget* parent = w->parentWidget();
      const QPoint origin = parent && parent != window_ ? parent->mapTo(window_, QPoint(0, 0)) : QPoint(0, 0);
      w->setGeometry(rects[qsizetype(i)].translated(-origin));
    }
    if (!again_) break;
  }
  applying_ = false;
}

bool Resizer::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
      if (event->type() != QEvent::Move || watched != window_) apply();
      break;
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace qor
