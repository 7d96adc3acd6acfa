#include "platform/widgets/ui/StandardIcons.h"

#include <QApplication>
#include <QImage>
#include <QStyle>
#include <gtest/gtest.h>

using namespace qor;

namespace {

// What each designed icon shows: the desktop theme's icon of that meaning,
// or where the theme has none, Qt's standard pixmap of it.
struct Designed {
  const char* name;
  const char* theme;
  QStyle::StandardPixmap pixmap;
};
const Designed kDesigned[] = {
    {"WAFRAME.ICO", "applications-office", QStyle::SP_DesktopIcon},
    {"WACLOSE.ICO", "window-close", QStyle::SP_DialogCloseButton},
    {"WAOK.ICO", "dialog-ok", QStyle::SP_DialogOkButton},
    {"WACANCEL.ICO", "dialog-cancel", QStyle::SP_DialogCancelButton},
    {"WAINSERT.ICO", "list-add", QStyle::SP_FileDialogNewFolder},
    {"WACHANGE.ICO", "document-edit", QStyle::SP_FileDialogDetailedView},
    {"WADELETE.ICO", "edit-delete", QStyle::SP_TrashIcon},
};

QIcon meaning(const Designed& d) {
  const QIcon themed = QIcon::fromTheme(QString::fromLatin1(d.theme));
  return themed.isNull() ? QApplication::style()->standardIcon(d.pixmap) : themed;
}

QImage picture(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

}  // namespace

// Each name shows the picture of its own meaning, so that two icons swapped
// (a cancel button showing OK's tick) fail here; the seven pictures differ,
// so that the comparison can tell them apart.
TEST(StandardIconsTest, EveryDesignedIconShowsItsOwnMeaningAndOthersNone) {
  std::vector<QImage> seen;
  for (const Designed& d : kDesigned) {
    SCOPED_TRACE(d.name);
    const QImage expected = picture(meaning(d));
    ASSERT_FALSE(expected.isNull());
    for (const QString& name : {QString::fromLatin1(d.name), QString::fromLatin1(d.name).toLower()}) {
      const QIcon icon = standardIcon(name);
      ASSERT_FALSE(icon.isNull()) << name.toStdString();
      EXPECT_EQ(picture(icon), expected) << name.toStdString();
    }
    for (const QImage& other : seen) EXPECT_NE(expected, other) << "two meanings share a picture";
    seen.push_back(expected);
  }
  EXPECT_TRUE(standardIcon(QStringLiteral("NOSUCH.ICO")).isNull());
}
