#include "platform/core/IniManager.h"

#include "TestRoot.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

using namespace qor;

namespace {

QByteArray fileText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(IniManagerTest, MissingFileOrSectionKeepsTheDeclaredPlacement) {
  test::TestRoot root;
  IniManager ini(root.file("QOR_W.INI"));
  EXPECT_FALSE(ini.restorePlacement("Main").has_value());
  ini.setValue("Main", "XPos", "10");  // no Maximize entry: still no placement
  EXPECT_FALSE(ini.restorePlacement("Main").has_value());
}

TEST(IniManagerTest, SavedPlacementsComeBackByTheirRules) {
  struct Case {
    const char* name;
    Placement saved;
    bool resizable;
    const char* expectedSection;
  };
  Placement normal;
  normal.position = QPoint(12, 34);
  normal.size = QSize(450, 290);
  Placement maximized = normal;
  maximized.maximized = true;
  Placement minimized = normal;
  minimized.minimized = true;
  const Case cases[] = {
      {"normal resizable", normal, true,
       "[W]\r\nMaximize=No\r\nMinimize=No\r\nXPos=12\r\nYPos=34\r\nWidth=450\r\nHeight=290\r\n\r\n"},
      {"fixed size", normal, false, "[W]\r\nMaximize=No\r\nMinimize=No\r\nXPos=12\r\nYPos=34\r\n\r\n"},
      {"maximized", maximized, true, "[W]\r\nMaximize=Yes\r\nMinimize=No\r\n\r\n"},
      {"minimized", minimized, true, "[W]\r\nMaximize=No\r\nMinimize=Yes\r\n\r\n"},
  };
  for (const Case& c : cases) {
    test::TestRoot root;
    IniManager ini(root.file("QOR_W.INI"));
    // A normal save first, so the later save must remove entries it has no value for.
    ini.savePlacement("W", normal, true);
    ini.savePlacement("W", c.saved, c.resizable);
    EXPECT_EQ(fileText(ini.filePath()), QByteArray(c.expectedSection)) << c.name;
    const auto back = ini.restorePlacement("W");
    ASSERT_TRUE(back.has_value()) << c.name;
    EXPECT_EQ(back->maximized, c.saved.maximized) << c.name;
    EXPECT_EQ(back->minimized, c.saved.minimized) << c.name;
    const bool placed = !c.saved.maximized && !c.saved.minimized;
    EXPECT_EQ(back->position.has_value(), placed) << c.name;
    EXPECT_EQ(back->size.has_value(), placed && c.resizable) << c.name;
  }
}

TEST(IniManagerTest, SectionWithoutSizeRestoresOnlyThePosition) {
  test::TestRoot root;
  QFile f(root.file("QOR_W.INI"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[Browse_BAZA01]\nMaximize=No\nXPos=5\nYPos=6\n");
  f.close();
  IniManager ini(root.file("QOR_W.INI"));
  const auto p = ini.restorePlacement("Browse_BAZA01");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->position, QPoint(5, 6));
  EXPECT_FALSE(p->size.has_value());
  EXPECT_FALSE(p->maximized);
}

TEST(IniManagerTest, OtherSectionsSurviveASave) {
  test::TestRoot root;
  IniManager ini(root.file("QOR_W.INI"));
  Placement p;
  p.position = QPoint(1, 2);
  ini.savePlacement("Main", p, true);
  ini.savePlacement("Browse_Nastr", p, true);
  p.maximized = true;
  ini.savePlacement("Main", p, true);
  EXPECT_TRUE(ini.restorePlacement("Main")->maximized);
  EXPECT_EQ(ini.restorePlacement("Browse_Nastr")->position, QPoint(1, 2));
}

// A FIFO (or a folder) in the file's place would block every window that
// opens on reading it: it is neither read nor replaced, the windows take
// their designed placements, and the manager says which path is wrong.
TEST(IniManagerTest, SomethingOtherThanAFileInItsPlaceIsNeitherReadNorReplaced) {
  test::TestRoot root;
  const QString path = root.file("QOR_W.INI");
  for (const char* kind : {"FIFO", "directory"}) {
    SCOPED_TRACE(kind);
    const QByteArray native = QFile::encodeName(path);
    ASSERT_EQ(QByteArray(kind) == "FIFO" ? ::mkfifo(native.constData(), 0600) : ::mkdir(native.constData(), 0700), 0);
    IniManager ini(path);
    EXPECT_FALSE(ini.restorePlacement("Main").has_value());
    EXPECT_TRUE(ini.problem().startsWith(path + QStringLiteral(" is a"))) << ini.problem().toStdString();
    Placement p;
    p.position = QPoint(1, 2);
    ini.savePlacement("Main", p, false);
    ini.setValue("Main", "XPos", "10");
    struct stat st {};
    ASSERT_EQ(::lstat(native.constData(), &st), 0);
    EXPECT_EQ(QByteArray(kind) == "FIFO", S_ISFIFO(st.st_mode));
    EXPECT_EQ(QByteArray(kind) == "directory", S_ISDIR(st.st_mode));
    ASSERT_EQ(::remove(native.constData()), 0);
    // A regular file again: read as ever, the problem gone.
    ini.setValue("Main", "XPos", "10");
    EXPECT_EQ(ini.value("Main", "XPos"), QStringLiteral("10"));
    EXPECT_TRUE(ini.problem().isEmpty());
    ASSERT_TRUE(QFile::remove(path));
  }
}

// Two programs on one root (two workstations' sessions, the frame and a
// second start) save their windows into one QOR_W.INI at the same time:
// each save reads the file, changes its section and writes the file back,
// and no save may write back a file that lacks what the other just wrote.
TEST(IniManagerTest, TwoProgramsSavingAtOnceKeepEachOthersPlacements) {
  test::TestRoot root;
  const QString path = root.file("QOR_W.INI");
  const int count = 150;
  QProcess first, second;
  first.start(QStringLiteral(QOR_INI_WRITER), {path, QStringLiteral("First"), QString::number(count)});
  second.start(QStringLiteral(QOR_INI_WRITER), {path, QStringLiteral("Second"), QString::number(count)});
  ASSERT_TRUE(first.waitForFinished(120000));
  ASSERT_TRUE(second.waitForFinished(120000));
  ASSERT_EQ(first.exitCode(), 0);
  ASSERT_EQ(second.exitCode(), 0);
  IniManager ini(path);
  int lost = 0;
  for (const char* prefix : {"First", "Second"})
    for (int i = 0; i < count; ++i) {
      const auto p = ini.restorePlacement(QLatin1String(prefix) + QString::number(i));
      if (!p || p->position != QPoint(i, i + 1) || p->size != QSize(200, 100)) ++lost;
    }
  EXPECT_EQ(lost, 0) << "placements lost of " << 2 * count;
}
