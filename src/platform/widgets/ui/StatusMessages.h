#pragma once

#include <QAction>
#include <QString>
#include <QWidget>

namespace qor {

// A control's status-bar message and tooltip. The message shows in the first
// zone of the frame's status bar while the control has the focus (for a menu
// item: while it is highlighted) and goes when the focus leaves; the tooltip
// shows as the mouse rests on the control. Either text may be empty.
//
//   setStatusMessage(button, QStringLiteral("Печать уведомления"), QStringLiteral("Печать"));
//   setStatusMessage(action, QStringLiteral("Выход из приложения"));
//
// The message travels as a QStatusTipEvent up the parent chain to the window
// that has a status bar (the frame, through its MDI area); a window without
// one simply does not show it.
void setStatusMessage(QWidget* control, const QString& message, const QString& toolTip = {});
void setStatusMessage(QAction* action, const QString& message, const QString& toolTip = {});

// The message given to `control`, or an empty string.
QString statusMessage(const QWidget* control);

}  // namespace qor
