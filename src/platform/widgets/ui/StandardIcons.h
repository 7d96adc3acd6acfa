#pragma once

#include <QIcon>
#include <QString>

namespace qor {

// The standard icons the windows are designed with ("WAFRAME.ICO",
// "WACLOSE.ICO", "WAOK.ICO", "WACANCEL.ICO", "WAINSERT.ICO", "WACHANGE.ICO",
// "WADELETE.ICO"), taken from the desktop theme when it has a fitting one,
// else from Qt's standard pixmaps. No icon file ships with the program.
// An unknown name gives a null icon.
//
//   closeButton->setIcon(standardIcon("WACLOSE.ICO"));
QIcon standardIcon(const QString& name);

// A printer for print actions: the theme's "document-print", else one drawn
// here (Qt's standard pixmaps have none).
QIcon printerIcon();

}  // namespace qor
