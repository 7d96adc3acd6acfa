#include "platform/widgets/ui/StandardIcons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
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

QIcon printerIcon() {
  const QIcon themed = QIcon::fromTheme(QStringLiteral("document-print"));
  if (!themed.isNull()) return themed;
  // Qt has no standard pixmap of a printer: a small one, drawn on a 16 x 16
  // grid at each size a tool bar asks for.
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    const QPen outline(QColor(60, 60, 60), 0.8);
    p.setPen(outline);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));  // the sheet going in
    p.setBrush(QColor(150, 150, 155));
    p.drawRoundedRect(QRectF(1.5, 5.5, 13, 6), 1.2, 1.2);  // the body
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 9.5, 7, 5));  // the printed sheet coming out
    p.setPen(QPen(QColor(90, 90, 90), 0.6));
    p.drawLine(QPointF(5.8, 11.5), QPointF(10.2, 11.5));
    p.drawLine(QPointF(5.8, 13), QPointF(9, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 170, 60));
    p.drawEllipse(QPointF(12.6, 7.4), 0.8, 0.8);  // the ready light
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace qor
