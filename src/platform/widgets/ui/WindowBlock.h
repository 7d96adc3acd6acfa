#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace qor {

// Keeps input away from one window while it waits (for its box to be
// answered, for a server to answer), as a modal box would, without blocking
// any other window: the window's own clicks, keys and closing are held
// back, and bring `front` (the box, when there is one) to the front
// instead. A window held so is never closed under the one who waits.
class WindowBlock : public QObject {
public:
  WindowBlock(QWidget* window, QWidget* front, QObject* parent = nullptr);
  // The window takes input again (the box is answered, it goes only later).
  void release() { window_ = nullptr; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  static bool blocked(int type);

  QPointer<QWidget> window_;
  QPointer<QWidget> front_;
};

}  // namespace qor
