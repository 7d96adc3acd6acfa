#include "platform/widgets/ui/StandardIcons.h"

#include <QApplication>
#include <QStyle>

namespace qor {

QIcon standardIcon(const QString& name) {
  struct Entry {
    const char* name;
    const char* theme;  // freedesktop icon naming
    QStyle::StandardPixmap pixmap;
  };
  static const Entry entries[] = {
      {"WAFRAME.ICO", "applications-office", QStyle::SP_DesktopIcon},
      {"WACLOSE.ICO", "window-close", QStyle::SP_DialogCloseButton},
      {"WAOK.ICO", "dialog-ok", QStyle::SP_DialogOkButton},
      {"WACANCEL.ICO", "dialog-cancel", QStyle::SP_DialogCancelButton},
      {"WAINSERT.ICO", "list-add", QStyle::SP_FileDialogNewFolder},
      {"WACHANGE.ICO", "document-edit", QStyle::SP_FileDialogDetailedView},
      {"WADELETE.ICO", "edit-delete", QStyle::SP_TrashIcon},
  };
  for (const Entry& e : entries) {
    if (name.compare(QLatin1String(e.name), Qt::CaseInsensitive) != 0) continue;
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(e.theme));
    if (!themed.isNull()) return themed;
    return QApplication::style()->standardIcon(e.pixmap);
  }
  return {};
}

}  // namespace qor
