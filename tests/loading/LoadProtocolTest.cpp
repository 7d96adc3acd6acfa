/*
 * Compares what the load protocol leaves on disk, byte for byte, with what the calls should have
 * written. Where a file is involved, the test works in a temporary root of its own and reads the
 * file only after close(), as lines may wait in a buffer until then. Line endings, trimming,
 * rewinding to a mark and refusing links are covered.
 */
#include "loading/LoadProtocol.h"
#include "platform/core/Cp1251.h"

#include "TestRoot.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace qor {
namespace {

// A file that cannot be opened gives a marker text, so it is not mistaken for an empty one.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(LoadProtocol, BytesExactly) {
  test::TestRoot root;
  const QString path = root.file("protokol.txt");
  {
    QFile old(path);  // a previous load's protocol is emptied
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(5000, 'z'));
  }
  LoadProtocol p;
  ASSERT_TRUE(p.open(path));
  p.writeHeader(QDateTime(QDate(2015, 4, 7), QTime(9, 5, 3)));
  p.writeLine(cp1251::encode(QStringLiteral("СТРОКА   ")));
  p.writeLine("  leading kept");
  ASSERT_TRUE(p.close());
  // The header's second line is two blanks, which stay, while writeLine drops trailing blanks and
  // keeps leading ones.
  const QByteArray expected =
      cp1251::encode(QStringLiteral("  Протокол загрузки *.DAT файлов. начало - дата: 07/04/2015 время: 09:05:03")) +
      "\r\n  \r\n" + cp1251::encode(QStringLiteral("СТРОКА")) + "\r\n  leading kept\r\n";
  EXPECT_EQ(readAll(path), expected);
}

TEST(LoadProtocol, RewindTakesBackLinesWrittenAndBuffered) {
  test::TestRoot root;
  const QString path = root.file("protokol.txt");
  LoadProtocol p;
  ASSERT_TRUE(p.open(path));
  p.writeLine("kept");
  const qint64 mark = p.mark();
  // With CR LF each line takes 42 bytes, so 210000 bytes must go back.
  for (int i = 0; i < 5000; ++i) p.writeLine(QByteArray(40, 'r'));  // past the buffer: some reach the disk
  p.rewind(mark);
  p.writeLine("after");
  // This mark follows a rewind, so it must lie right behind "after".
  const qint64 small = p.mark();
  p.writeLine("buffered only");
  p.rewind(small);
  ASSERT_TRUE(p.close());
  EXPECT_EQ(readAll(path), QByteArray("kept\r\nafter\r\n"));
}

TEST(LoadProtocol, HeaderHasTwentyFourHourClock) {
  EXPECT_TRUE(cp1251::decode(LoadProtocol::headerLine(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))))
                  .endsWith(QStringLiteral("дата: 31/12/2026 время: 23:59:59")));
}

// Whatever kind of link stands in the protocol's place, the file it leads
// to keeps every byte.
TEST(LoadProtocol, RefusesToWriteThroughALink) {
  using MakeLink = int (*)(const char*, const char*);
  const struct {
    const char* label;
    MakeLink make;
  } cases[] = {{"symbolic", ::symlink}, {"hard", ::link}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TestRoot root;
    const QString victim = root.file("victim.txt");
    {
      QFile v(victim);
      ASSERT_TRUE(v.open(QIODevice::WriteOnly));
      v.write("keep me");
    }
    ASSERT_EQ(c.make(QFile::encodeName(victim).constData(), QFile::encodeName(root.file("protokol.txt")).constData()), 0);
    LoadProtocol p;
    EXPECT_FALSE(p.open(root.file("protokol.txt")));
    EXPECT_TRUE(p.failed());
    // Calls after a refused open must leave the victim alone too, so it is compared only after
    // them.
    p.writeHeader(QDateTime::currentDateTime());
    p.close();
    EXPECT_EQ(readAll(victim), QByteArray("keep me"));
  }
}

}  // namespace
}  // namespace qor
