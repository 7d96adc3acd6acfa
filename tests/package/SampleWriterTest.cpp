// qor-write-samples as an administrator meets it: its --help, its usage
// errors under its installed name, and its manual page held to its options.

#include "AdminFixture.h"

#include "SampleOptions.h"

#include <QRegularExpression>

namespace qor::test {
namespace {

using qor::samples::kSampleOptions;
using qor::samples::SampleOption;

// Built as qor-gen; every text says the name it is installed under.
Outcome writeSamples(const QStringList& args) { return runProgram(binary("qor-gen"), args); }

// An option as the help and the manual page show it: --out DIR with a value, the bare name where
// value is null. Both tests build their expected text from it, so they hold the two against one
// table.
QString optionLeft(const SampleOption& o) {
  return o.value ? QStringLiteral("%1 %2").arg(QLatin1String(o.name), QLatin1String(o.value))
                 : QString(QLatin1String(o.name));
}

TEST(SampleWriterTest, HelpGoesToStandardOutputWithEveryOptionAndWhatItCounts) {
  const Outcome r = writeSamples({QStringLiteral("--help")});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith("usage: qor-write-samples --out DIR --files K --records N")) << r.out.toStdString();
  EXPECT_FALSE(r.out.contains("qor-gen"));
  // Runs of spaces and line breaks become single spaces, so the wrapping and the columns of the
  // help do not matter to the comparison.
  const QString help = r.text().simplified();
  for (const SampleOption& o : kSampleOptions)
    EXPECT_TRUE(help.contains(optionLeft(o) + u' ' + QString::fromUtf8(o.help))) << o.name;
  EXPECT_TRUE(help.contains(QStringLiteral("--records N how many records each file holds (per file")));
}

TEST(SampleWriterTest, WrongUsageSaysWhatIsWrongUnderTheInstalledName) {
  struct Case {
    QStringList args;
    // The whole first line of standard error, not a part of it.
    const char* error;
  };
  // With several options missing the first in order is named, so no arguments at all give --out. A
  // value starting with a dash, such as -1, is still taken as the value and refused as such, not
  // read as an option.
  const Case cases[] = {
      {{}, "qor-write-samples: missing option --out DIR"},
      {{"--out", "x", "--files", "1"}, "qor-write-samples: missing option --records N"},
      {{"--out", "x", "--files", "1", "--records"}, "qor-write-samples: option --records needs a value"},
      {{"--out", "x", "--files", "-1", "--records", "3"}, "qor-write-samples: option --files does not take -1"},
      {{"--out", "x", "--files", "1", "--records", "3", "--duplicates", "2"},
       "qor-write-samples: option --duplicates does not take 2"},
      {{"--bogus", "1"}, "qor-write-samples: unknown option --bogus"},
      {{"stray"}, "qor-write-samples: unexpected argument stray"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const Outcome r = writeSamples(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.isEmpty());
    const QList<QByteArray> lines = r.err.split('\n');
    // Guards the two indexes below, which would be out of range on shorter output.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], QByteArray(c.error));
    EXPECT_TRUE(lines[1].startsWith("usage: qor-write-samples ")) << lines[1].toStdString();
  }
}

TEST(SampleWriterTest, RecordsCountPerFile) {
  TestRoot root;
  const QString out = root.file(QStringLiteral("in"));
  const Outcome r = writeSamples({"--out", out, "--files", "3", "--records", "7"});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  const QStringList files = QDir(out).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 3);
  // A record takes 289 bytes and nothing else is in a file, so each has 7 * 289 = 2023. Seven
  // records shared out among the three files would fail here.
  for (const QString& f : files) EXPECT_EQ(QFileInfo(out + u'/' + f).size(), 7 * 289) << f.toStdString();
}

// The manual page as text: roff's escapes and font changes taken out.
QString samplesManual() {
  QString text = QString::fromUtf8(readFile(QStringLiteral(QOR_SOURCE_DIR "/packaging/qor-write-samples.1")));
  // The page writes a hyphen as \-, so this has to come before the options are searched for by
  // their plain names.
  text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
  text.remove(QRegularExpression(QStringLiteral("\\\\f[BIR]")));
  return text;
}

// From the heading up to the next one. After the last heading the search gives -1 and the length
// turns negative, which mid() takes as everything to the end.
QString manSection(const QString& man, const char* name) {
  const qsizetype from = man.indexOf(QStringLiteral(".SH ") + QLatin1String(name));
  EXPECT_GE(from, 0) << name;
  return man.mid(from, man.indexOf(QStringLiteral("\n.SH "), from + 1) - from);
}

TEST(SampleWriterTest, TheManualPageDescribesExactlyTheOptions) {
  const QString man = samplesManual();
  ASSERT_FALSE(man.isEmpty());
  EXPECT_TRUE(man.startsWith(QStringLiteral(".TH QOR-WRITE-SAMPLES 1 ")));
  EXPECT_TRUE(man.contains(QStringLiteral("qor ") + QLatin1String(QOR_VERSION_TEXT)));
  const QString synopsis = manSection(man, "SYNOPSIS");
  const QString options = manSection(man, "OPTIONS");
  // Each entry of OPTIONS is a .TP followed by the option in bold.
  QStringList described;
  // An entry .BI --out " DIR" gives the two captures --out and DIR, joined below to --out DIR. An
  // option without a value leaves the second capture empty and stands alone.
  const QRegularExpression entry(QStringLiteral("\\.TP\\n\\.BI? (--[a-z-]+)(?: \" ([A-Z]+)\")?"));
  for (auto it = entry.globalMatch(options); it.hasNext();) {
    const auto m = it.next();
    described << (m.captured(2).isEmpty() ? m.captured(1) : m.captured(1) + u' ' + m.captured(2));
  }
  QStringList table;
  for (const SampleOption& o : kSampleOptions) {
    table << optionLeft(o);
    EXPECT_TRUE(synopsis.contains(QLatin1String(o.name))) << o.name;
  }
  // Compared as lists, so an option missing on either side, a different value name or another
  // order fails.
  EXPECT_EQ(described, table);
  EXPECT_TRUE(options.contains(QStringLiteral("per file")));
  for (const char* status : {"0", "1", "2"})
    EXPECT_TRUE(manSection(man, "EXIT STATUS").contains(QStringLiteral(".B %1\n").arg(QLatin1String(status))));
  // qor's own page points to it by the same name.
  EXPECT_TRUE(QString::fromUtf8(readFile(QStringLiteral(QOR_SOURCE_DIR "/packaging/qor.1")))
                  .contains(QStringLiteral(".BR qor\\-write\\-samples (1)")));
}

}  // namespace
}  // namespace qor::test
