/*
 * Builds the icon from an SVG in the Qt resources.
 */
#include "app/ui/ProgramIcon.h"

namespace qor {

QIcon programIcon() { return QIcon(QStringLiteral(":/qor/qor.svg")); }

}  // namespace qor
