#pragma once

#include "platform/widgets/ResizeGeometry.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QWidget>

#include <vector>

namespace qor {

// Lays out a designed window's controls as the window is resized: the
// window cannot be made smaller than designed, has no maximum, and each
// control follows its container (a sheet, a group or option group, else the
// window) by its kind (see ResizeKind). Rectangles are given in dialog units
// of the window's font, in window coordinates, as designed; a control that
// lives on a tab page or inside a group box is still given in window
// coordinates and is placed within its parent widget.
//
//   auto* resizer = new Resizer(window, QSize(300, 200));   // owned by window
//   resizer->add(sheet, QRect(4, 4, 292, 170), ResizeKind::Stretch, true);
//   resizer->add(list, QRect(8, 20, 284, 150), ResizeKind::Stretch);
//   resizer->add(closeButton, QRect(250, 180, 45, 14), ResizeKind::Anchor);
//   resizer->apply();   // also runs on every resize of the window
class Resizer : public QObject {
  Q_OBJECT
public:
  // `window` is the widget whose client area holds the controls (for an MDI
  // child: the widget put into the sub-window); give it its font first, the
  // dialog units are that font's. Sets its size and minimum size to the
  // designed size.
  Resizer(QWidget* window, const QSize& designedDu);

  // `container`: sheets and (option) groups hold the controls that lie
  // within them.
  void add(QWidget* control, const QRect& designedDu, ResizeKind kind, bool container = false);

  // Places every control for the window's current size.
  void apply();

  QSize designedPixels() const { return designedPx_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct Control {
    QPointer<QWidget> widget;
    ResizeItem item;  // in pixels
  };

  void watchParent(QWidget* parent);

  QWidget* window_;
  QSize designedPx_;
  std::vector<Control> controls_;
  QSet<QObject*> watched_;
  bool applying_ = false;
  bool again_ = false;
};

}  // namespace qor
