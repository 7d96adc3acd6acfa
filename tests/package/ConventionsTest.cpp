// The conventions an administrator's scripts rely on: freedesktop.org's
// rules for configuration folders, a stderr that holds the
// program's own messages alone, and dump text whose escapes read back one
// way.

#include "AdminFixture.h"

#include <QProcessEnvironment>

namespace qor::test {
namespace {

using ConventionsTest = AdminFixture;

// `qor` run with `env` changed: a name set to a null QString is unset.
Outcome qorWith(const QString& workDir, const QList<QPair<QString, QString>>& env, const QStringList& args) {
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : env) {
    if (value.isNull()) e.remove(name);
    else e.insert(name, value);
  }
  QProcess p;
  p.setProcessEnvironment(e);
  p.setWorkingDirectory(workDir);
  p.start(binary("qor"), args);
  if (!p.waitForFinished(120000)) p.kill();
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
          p.readAllStandardError()};
}

TEST_F(ConventionsTest, ARelativeXdgConfigHomeIsIgnored) {
  const QString home = rootOf(QStringLiteral("home"));
  const QString work = rootOf(QStringLiteral("work"));
  struct Case {
    const char* what;
    QString xdg;
    QString passwordFile;
  };
  const Case cases[] = {
      {"relative", QStringLiteral("relative/config"), home + QStringLiteral("/.config/qor/owner-password")},
      {"dot", QStringLiteral("."), home + QStringLiteral("/.config/qor/owner-password")},
      {"absolute", root.file(QStringLiteral("xdg")), root.file(QStringLiteral("xdg/qor/owner-password"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString at = root.file(QStringLiteral("root-") + QLatin1String(c.what));
    // The first creation of BAZA01 (by a load, of a payment file without
    // records) stores a generated owner password where the configuration
    // directory is.
    const QString in = rootOf(QStringLiteral("in-") + QLatin1String(c.what));
    QFile empty(in + QStringLiteral("/EMPTY.DAT"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const QList<QPair<QString, QString>> env = {{QStringLiteral("QOR_CONFIG_DIR"), QString()},
                                                {QStringLiteral("HOME"), home},
                                                {QStringLiteral("XDG_CONFIG_HOME"), c.xdg}};
    ASSERT_EQ(qorWith(work, env, {QStringLiteral("--root"), at, QStringLiteral("settings"), QStringLiteral("--input"), in,
                                  QStringLiteral("--protocol"), in})
                  .status,
              0);
    const Outcome r = qorWith(work, env, {QStringLiteral("--root"), at, QStringLiteral("load")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(c.passwordFile)) << c.passwordFile.toStdString();
    EXPECT_FALSE(QFile::exists(work + QStringLiteral("/relative"))) << "nothing below the working directory";
    EXPECT_FALSE(QFile::exists(work + QStringLiteral("/qor")));
    QFile::remove(c.passwordFile);
  }
}

// As from cron: no session, so no XDG_RUNTIME_DIR.
TEST_F(ConventionsTest, CommandsWithoutASessionWriteNothingOfQtsToStderr) {
  populate(3);
  const QString pdf = root.file(QStringLiteral("list.pdf"));
  for (const QStringList& args : {QStringList{"print", "list", "--pdf", pdf}, QStringList{"dump", "BAZA01"}}) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    const Outcome r = qorWith(root.path(), {{QStringLiteral("XDG_RUNTIME_DIR"), QString()}},
                              QStringList{QStringLiteral("--root"), data(QString())} + args);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QByteArray());
  }
  EXPECT_TRUE(QFile::exists(pdf));
}

// A backslash is escaped too, so that "\x41" in the output can only be the
// byte 0x41's escape, never a backslash followed by "x41".
TEST_F(ConventionsTest, DumpEscapesReadBackOneWayInBothForms) {
  struct Case {
    QByteArray stored;  // BAZ:FM's bytes
    QByteArray shown;
  };
  const Case cases[] = {
      {QByteArray("a\\x41"), QByteArray("a\\\\x41")},
      {QByteArray("a\x01" "b", 3), QByteArray("a\\x01b")},
      {QByteArray("\\\\"), QByteArray("\\\\\\\\")},
      {QByteArray("C:\\in"), QByteArray("C:\\\\in")},
  };
  {
    Process process(data(QString()));
    Context context(process);
    TableFile& baz = context.dictionary().file(TableId::BAZA01);
    ASSERT_TRUE(baz.create());
    ASSERT_TRUE(baz.open(OpenMode::Shared));
    int n = 0;
    for (const Case& c : cases) {
      baz.record().clear();
      baz.record().setText(BAZ::LS, QByteArray::number(++n));
      baz.record().setText(BAZ::FM, c.stored);
      ASSERT_TRUE(baz.add());
    }
    baz.close();
  }
  const Outcome tab = qor({QStringLiteral("dump"), QStringLiteral("BAZA01")});
  const Outcome csv = qor({QStringLiteral("dump"), QStringLiteral("BAZA01"), QStringLiteral("--csv")});
  ASSERT_EQ(tab.status, 0) << tab.err.toStdString();
  ASSERT_EQ(csv.status, 0) << csv.err.toStdString();
  const QList<QByteArray> tabLines = tab.out.split('\n');
  const QList<QByteArray> csvLines = csv.out.split('\n');
  ASSERT_GE(tabLines.size(), 4);
  ASSERT_GE(csvLines.size(), 5);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].stored.toStdString());
    EXPECT_EQ(tabLines[i].split('\t').value(1), cases[i].shown);
    EXPECT_EQ(csvLines[i + 1].split(',').value(1), cases[i].shown);
  }
}

}  // namespace
}  // namespace qor::test
