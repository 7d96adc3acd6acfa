// qor dump TABLE --csv: the same values as the tab-separated dump, as RFC
// 4180 CSV under a header of the field names.

#include "AdminFixture.h"

namespace qor::test {
namespace {

// A reader of RFC 4180 as a spreadsheet reads it: records end in CRLF,
// quoted fields may hold commas, quotes (doubled) and line ends.
std::vector<QStringList> parseCsv(const QString& text, bool* wellFormed) {
  std::vector<QStringList> rows;
  QStringList row;
  QString field;
  bool quoted = false, afterQuote = false;
  *wellFormed = true;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c != u'"') field += c;
      else if (i + 1 < text.size() && text[i + 1] == u'"') field += text[++i];
      else quoted = false, afterQuote = true;
    } else if (c == u'"' && field.isEmpty() && !afterQuote) {
      quoted = true;
    } else if (c == u',') {
      row << field, field.clear(), afterQuote = false;
    } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      ++i;
      row << field, field.clear(), afterQuote = false;
      rows.push_back(row), row.clear();
    } else {
      if (afterQuote || c == u'\n' || c == u'\r' || c == u'"') *wellFormed = false;
      field += c;
    }
  }
  if (quoted || !field.isEmpty() || !row.isEmpty()) *wellFormed = false;
  return rows;
}

class DumpCsvTest : public AdminFixture {};

TEST_F(DumpCsvTest, HoldsTheTabSeparatedValuesUnderTheFieldNames) {
  populate(12);
  for (const char* table : {"BAZA01", "NASTR", "BAZA02"}) {
    SCOPED_TRACE(table);
    const Outcome tsv = qor({QStringLiteral("dump"), QLatin1String(table)});
    const Outcome csv = qor({QStringLiteral("dump"), QLatin1String(table), QStringLiteral("--csv")});
    ASSERT_EQ(csv.status, 0) << csv.err.toStdString();
    bool wellFormed = false;
    const std::vector<QStringList> rows = parseCsv(csv.text(), &wellFormed);
    EXPECT_TRUE(wellFormed) << csv.out.toStdString();

    const RecordLayout& layout = *tableByLabel(table)->layout;
    QStringList names;
    for (int f = 0; f < layout.fieldCount(); ++f) names << QLatin1String(layout.field(f).name);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], names);

    const QStringList lines = QString::fromUtf8(tsv.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), size_t(lines.size()) + 1);
    for (int i = 0; i < lines.size(); ++i) EXPECT_EQ(rows[i + 1], lines[i].split(u'\t')) << i;
  }
}

TEST_F(DumpCsvTest, QuotesOnlyWhatMustBeQuoted) {
  populate(1);  // pensioner 0: О"Коннор, 0
  const Outcome csv = qor({QStringLiteral("dump"), QStringLiteral("BAZA01"), QStringLiteral("--csv"), QStringLiteral("--order"),
                       QStringLiteral("BAZ:KEY_FIO")});
  ASSERT_EQ(csv.status, 0) << csv.err.toStdString();
  const QStringList lines = csv.text().split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 3);  // header, record, and the empty rest after the last CRLF
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("100000,\"О\"\"Коннор, 0\",Пётр,"))) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].isEmpty());
}

}  // namespace
}  // namespace qor::test
