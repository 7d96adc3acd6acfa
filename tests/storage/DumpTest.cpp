/*
 * Fills tables in this process through a Dictionary, then runs the qor program's dump command as a
 * child on the same root and checks its exit code, standard output and standard error. The two
 * sides share only the root folder and the environment, from which the child inherits the owner
 * password. Where a test stores records, an inner scope destroys its Dictionary before the dump
 * starts.
 */
#include "StorageFixture.h"

#include "platform/storage/OwnerKey.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace qor;
using namespace qor::test;

namespace {

class DumpTest : public StorageTest {
protected:
  void SetUp() override {
    StorageTest::SetUp();
    qputenv("QOR_OWNER_PASSWORD", "dumpkey");
  }

  struct Run {
    int code;
    QByteArray out, err;
  };
  Run dump(const QStringList& args) {
    QProcess p;
    p.start(QFile::decodeName(qgetenv("QOR_BIN_DIR")) + QStringLiteral("/qor"),
            QStringList{QStringLiteral("--root"), root.path(), QStringLiteral("dump")} + args);
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. After a timeout the run still returns what it has, and the QProcess
    // destructor kills the child.
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
  }
};

TEST_F(DumpTest, PrintsEveryFieldInItsForm) {
  {
    Dictionary dict(*process);
    FileManager& m = dict.access(TableId::BAZA01);
    Record& r = m.record();
    r.clear();
    r.setText(BAZ::LS, "12345");
    r.setText(BAZ::FM, cp("Ёлкина"));
    r.setText(BAZ::IM, cp("Анна"));
    r.setText(BAZ::GM, cp("март 2015"));
    r.setNumber(BAZ::BCH, 1234.5);
    r.setNumber(BAZ::PBCH, 0.1);
    // With 5e-7 below, this checks that very large and very small numbers print in plain decimals,
    // without an exponent.
    r.setNumber(BAZ::SCH, 1e21);
    r.setNumber(BAZ::PSCH, -2.25);
    r.setNumber(BAZ::GP, 5e-7);
    r.setText(BAZ::RN, "a\tb");
    // The literal is split so that the 7 isn't read as part of the hex escape. The five bytes
    // print as \x987 \\x: the high byte escaped, the backslash doubled.
    r.setText(BAZ::TEL, QByteArray("\x98" "7 \\x", 5));
    r.setNumber(BAZ::KU, 99);
    r.setRaw(BAZ::S1, QByteArray::fromHex("0001abcdefff"));
    r.setText(BAZ::S5, "x  ");
    r.setText(BAZ::FIO, cp("Ёлкина Анна"));
    ASSERT_TRUE(m.insert());
  }
  const Run run = dump({QStringLiteral("BAZA01")});
  EXPECT_EQ(run.code, 0) << run.err.toStdString();
  // Fields left cleared still take a column: empty for text, 0 for numbers, twelve zeros for six
  // raw bytes. The tab inside RN prints as \x09, so it can't pass for a separator, and S5 loses
  // its trailing spaces.
  const QByteArray expected =
      "12345\tЁлкина\tАнна\t\tмарт 2015\t1234.5\t0.1\t1000000000000000000000\t-2.25\t0.0000005"
      "\t0\t0\t0\t0\t0\t0\ta\\x09b\t\\x987 \\\\x\t\t99\t0001abcdefff\t000000000000\t000000000000"
      "\t000000000000\tx\t\tЁлкина Анна\n";
  EXPECT_EQ(run.out, expected);
}

TEST_F(DumpTest, WalksAKeyOrder) {
  {
    Dictionary dict(*process);
    FileManager& m = dict.access(TableId::BAZA01);
    int n = 0;
    // Mixed case tells the orders apart: ignoring case gives 2, 4, 1, 3, with the equal names 2
    // and 4 in the order added, while capitals first would give 2, 3, 4, 1.
    for (const char* fio : {"борисов", "Антонов", "ВАСИЛЬЕВ", "антонов"}) {
      ++n;
      setPayment(m.record(), QByteArray::number(n).constData(), "2015", n, cp(fio).constData());
      ASSERT_TRUE(m.insert());
    }
  }
  auto column = [](const QByteArray& out, int field) {
    QByteArrayList values;
    for (const QByteArray& l : out.split('\n'))
      if (!l.isEmpty()) values << l.split('\t').value(field);
    return values;
  };
  const Run byName = dump({QStringLiteral("BAZA01"), QStringLiteral("--order"), QStringLiteral("BAZ:KEY_FIO")});
  ASSERT_EQ(byName.code, 0) << byName.err.toStdString();
  EXPECT_EQ(column(byName.out, BAZ::LS), (QByteArrayList{"2", "4", "1", "3"}));
  const Run inFileOrder = dump({QStringLiteral("BAZA01")});
  EXPECT_EQ(column(inFileOrder.out, BAZ::LS), (QByteArrayList{"1", "2", "3", "4"}));
}

// A dump only reads: a table that is not there has no records, and neither
// it nor an owner password for it is made.
TEST_F(DumpTest, MissingTablesStayMissingAndFailuresExitOne) {
  qunsetenv("QOR_OWNER_PASSWORD");  // so that a creation of BAZA01 would make the password file
  for (const char* table : {"BAZA02", "BAZA01", "NASTR"}) {
    SCOPED_TRACE(table);
    const Run empty = dump({QLatin1String(table)});
    EXPECT_EQ(empty.code, 0);
    EXPECT_TRUE(empty.out.isEmpty());
    EXPECT_TRUE(empty.err.contains("does not exist yet")) << empty.err.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(dbPath(""))) << "db/ was made";
  EXPECT_FALSE(QFileInfo::exists(OwnerKey::passwordFile()));
  qputenv("QOR_OWNER_PASSWORD", "dumpkey");

  ASSERT_TRUE(QDir().mkpath(dbPath("")));

  QFile f(dbPath("NASTR.DB"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // A file that is there but is no database must fail with exit code 1, unlike a missing table,
  // which gives 0.
  f.write(QByteArray(4096, 'z'));
  f.close();
  const Run broken = dump({QStringLiteral("NASTR")});
  EXPECT_EQ(broken.code, 1);
  EXPECT_TRUE(broken.err.startsWith("File Access Error: File " + QFile::encodeName(dbPath("NASTR.DB")) +
                                    " could not be opened."))
      << broken.err.toStdString();
  EXPECT_TRUE(broken.out.isEmpty());
  // A key the table does not have is a usage error.
  EXPECT_EQ(dump({QStringLiteral("BAZA01"), QStringLiteral("--order"), QStringLiteral("NO:KEY")}).code, 2);
}

}  // namespace
