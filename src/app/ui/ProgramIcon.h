#pragma once

#include <QIcon>

namespace qor {

// The program's own icon (packaging/qor.svg, built into the program): the
// frame's, the taskbar's and the desktop menu's, which the package installs
// as the hicolor icon "qor".
QIcon programIcon();

}  // namespace qor
