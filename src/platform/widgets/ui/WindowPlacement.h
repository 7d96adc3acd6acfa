#pragma once

#include "platform/core/IniManager.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace qor {

// Remembers a window's placement in the settings file, in the section named
// after its procedure ("Main", "Browse_BAZA01" ...): restored right after the
// window has opened, saved when it closes.
//
//   window->show();
//   WindowPlacement::attach(window, process.ini(), QStringLiteral("Browse_Nastr"), true);
//
// `window` is a top-level window or the QMdiSubWindow of a child window
// (addChildWindow does this for children). Attached to a window not yet
// shown (a modal dialog before exec()), it restores as the window first shows:
//
//   WindowPlacement::attach(&form, process.ini(), QStringLiteral("UPDATE_NASTR"), false);
//   form.exec(); A missing section keeps the
// declared placement; a window saved maximised (or minimised) comes back so,
// over its declared normal geometry.
//
// Units: XPos/YPos/Width/Height are dialog units of the window's content font
// (for a child: the font of the widget inside the sub-window), the units its
// declaration is written in. XPos/YPos are the window's position (a top-level
// window's frame position on the screen, a child's position in the frame's
// client area); Width/Height are the size of its client area, so a stored
// size means the same as a declared one.
//
// A restored window fits where it lands: a top-level window the available
// part of its screen, a child the frame's visible area. A stored size that
// does not fit there (saved on a larger monitor, or edited by hand) gives way
// to the declared size, and the window is moved wholly into that room (one
// larger than the room keeps its title in it).
//
// Only a window in its normal state has its position and size written (the
// removal rules drop them for a maximised or minimised window), so the normal
// geometry is read from the window as it closes, never from what Qt keeps
// for a maximised MDI child.
class WindowPlacement : public QObject {
  Q_OBJECT
public:
  static WindowPlacement* attach(QWidget* window, IniManager& ini, const QString& section, bool resizable);

  // The placement as it would be saved now, in dialog units.
  Placement current() const;
  void restore();
  void save();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  WindowPlacement(QWidget* window, IniManager& ini, const QString& section, bool resizable);
  QWidget* content() const;

  QPointer<QWidget> window_;
  IniManager& ini_;
  QString section_;
  bool resizable_;
  bool saved_ = false;
  bool restorePending_ = false;
};

}  // namespace qor
