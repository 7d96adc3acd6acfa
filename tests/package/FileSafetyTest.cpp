// What `qor` does with the files around its tables, run as an office runs
// it: tables changed behind its back with the sqlcipher shell, something
// other than a regular file where a settings file is expected, several
// first `qor settings` at once, and the modes of what it makes under a
// careless umask.

#include "AdminFixture.h"
#include "EngineDatabase.h"
#include "PgServer.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace qor::test {
namespace {

// A program that waits for ever on a FIFO must not hold the suite: this
// bound only ends a hang, which the status then shows (-1).
constexpr int kGuardMs = 30000;

class FileSafetyTest : public AdminFixture {
protected:
  // `qor --root at args`, under umask 000 when asked, with QOR_CONFIG_DIR
  // as `config` when given.
  Outcome run(const QString& at, const QStringList& args, bool openUmask = false, const QString& config = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!config.isEmpty()) env.insert(QStringLiteral("QOR_CONFIG_DIR"), config);
    p.setProcessEnvironment(env);
    if (openUmask) p.setChildProcessModifier([] { ::umask(0); });
    p.start(binary("qor"), QStringList{QStringLiteral("--root"), at} + args);
    p.closeWriteChannel();
    if (!p.waitForFinished(kGuardMs)) p.kill();
    p.waitForFinished();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
  }

  // The sqlcipher shell on BAZA01 with the owner password, as an
  // administrator would run it.
  void shell(const QByteArray& sql) {
    const QString sqlcipher = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    ASSERT_FALSE(sqlcipher.isEmpty()) << "the sqlcipher shell is not installed (scripts/setup installs it)";
    const QByteArray password = readFile(configDir + QStringLiteral("/owner-password")).trimmed();
    QProcess p;
    p.start(sqlcipher, {data(QStringLiteral("db/BAZA01.DB"))});
    ASSERT_TRUE(p.waitForStarted());
    p.write("PRAGMA key = '" + password + "';\nPRAGMA cipher_page_size = 4096;\n" + sql + "\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(kGuardMs));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    ASSERT_TRUE(p.readAllStandardError().isEmpty());
  }

  static unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
  }
  static void makeFifo(const QString& path) {
    QFile::remove(path);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
  }
};

// A key column changed in place leaves the indexes whole, so the open is
// content; the check reads every record and says which keys no longer match.
// A trigger that drops every add is named, and refuses the table.
TEST_F(FileSafetyTest, TheCheckFindsKeysChangedInPlaceAndObjectsOfSomeoneElses) {
  populate();
  shell("UPDATE records SET BAZ_KEY_FAM = BAZ_KEY_FAM || x'01' WHERE pos = 7;");
  Outcome r = run(data(QString()), {QStringLiteral("check")});
  EXPECT_EQ(r.status, 1) << r.out.toStdString();
  QMap<QString, QString> lines = checkLines(r);
  EXPECT_TRUE(lines.value(QStringLiteral("BAZA01"))
                  .startsWith(QStringLiteral("1 record holds stored key values other than the record gives, the "
                                             "first BAZ:KEY_FAM of the record at position 7")))
      << r.out.toStdString();
  EXPECT_EQ(lines.value(QStringLiteral("NASTR")), QStringLiteral("ok"));

  shell("CREATE TRIGGER drop_all BEFORE INSERT ON records BEGIN SELECT RAISE(IGNORE); END;");
  r = run(data(QString()), {QStringLiteral("check")});
  EXPECT_EQ(r.status, 1);
  lines = checkLines(r);
  EXPECT_TRUE(lines.value(QStringLiteral("BAZA01")).contains(QStringLiteral("trigger drop_all"))) << r.out.toStdString();
}

// A FIFO where a settings file is expected is refused with its path, at
// once: none of these commands waits for someone to write into it. A backup
// copies only the regular files of the root: the window placements in a
// FIFO's place are skipped, said so, and the tables backed up.
TEST_F(FileSafetyTest, AFifoWhereAFileIsExpectedIsRefusedNotWaitedOn) {
  struct Case {
    const char* label;
    QString fifo;
    QStringList args;
    int status = 1;
    QString said = QStringLiteral(" is a FIFO");  // after the FIFO's path
  };
  populate();
  const QString backups = rootOf(QStringLiteral("backups"));
  const std::vector<Case> cases{
      {"the owner password", configDir + QStringLiteral("/owner-password"), {QStringLiteral("check")}},
      {"the server's address", configDir + QStringLiteral("/database"), {QStringLiteral("check")}},
      {"the window placements", data(QStringLiteral("QOR_W.INI")), {QStringLiteral("backup"), backups}, 0,
       QStringLiteral(": skipped, it is not a regular file")},
      {"the hand-off record", data(QStringLiteral("db/BAZA02.DAT")), {QStringLiteral("check")}},
      {"the load's lock", data(QStringLiteral("load.lock")), {QStringLiteral("load")}},
      {"a table's lock", data(QStringLiteral("db/NASTR.DB.lck")),
       {QStringLiteral("settings"), QStringLiteral("--messages"), QStringLiteral("no")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QString kept = c.fifo + QStringLiteral(".kept");
    const bool existed = QFile::exists(c.fifo);
    if (existed) {
      ASSERT_TRUE(QFile::rename(c.fifo, kept));
    }
    makeFifo(c.fifo);
    const Outcome r = run(data(QString()), c.args);
    EXPECT_EQ(r.status, c.status) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(r.out + r.err).contains(c.fifo + c.said))
        << r.out.toStdString() << r.err.toStdString();
    ASSERT_TRUE(QFile::remove(c.fifo));
    if (existed) {
      ASSERT_TRUE(QFile::rename(kept, c.fifo));
    }
  }
  // The one backup holds the tables, and nothing in the FIFO's place.
  const QStringList made = QDir(backups).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  ASSERT_EQ(made.size(), 1) << made.join(u' ').toStdString();
  const QDir backup(backups + u'/' + made.first());
  EXPECT_TRUE(backup.exists(QStringLiteral("BAZA01.DB")));
  EXPECT_FALSE(backup.exists(QStringLiteral("QOR_W.INI")));
  // Everything in place again, the root checks out.
  const Outcome r = run(data(QString()), {QStringLiteral("check")});
  EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
}

// Several first `qor settings --input` at once on a root without tables, or
// on a server's database without them, leave one settings record, not one
// each.
TEST_F(FileSafetyTest, ConcurrentFirstSettingsLeaveOneRecord) {
  QOR_REQUIRE_PG_SERVER(server);
  constexpr int kRounds = 4, kAtOnce = 8;
  for (const bool onServer : {false, true}) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(testing::Message() << (onServer ? "server" : "files") << " round " << round);
      const QString at = rootOf(QStringLiteral("fresh-%1-%2").arg(onServer).arg(round));
      ServerDatabase db;
      QString why;
      if (onServer) {
        ASSERT_TRUE(db.create(*server, &why)) << why.toStdString();
      }
      const QStringList where = onServer ? QStringList{QStringLiteral("--database"), QString::fromUtf8(db.uri())}
                                         : QStringList{};
      std::vector<std::unique_ptr<QProcess>> runs;
      for (int i = 0; i < kAtOnce; ++i) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->start(binary("qor"), QStringList{QStringLiteral("--root"), at} + where +
                                              QStringList{QStringLiteral("settings"), QStringLiteral("--input"),
                                                          root.file(QStringLiteral("in-%1").arg(i))});
      }
      for (auto& p : runs) {
        if (!p->waitForFinished(kGuardMs)) p->kill();
        p->waitForFinished();
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
      }
      Process process(at, db.uri());
      Context context(process);
      TableFile& nastr = context.dictionary().file(TableId::NASTR);
      ASSERT_TRUE(nastr.open(OpenMode::ReadOnly)) << nastr.error().text.toStdString();
      EXPECT_EQ(nastr.recordCount(), 1);
      nastr.close();
    }
  }
}

// Under umask 000 the PDFs (names and amounts) are their owner's alone, and
// so is every folder the program makes: the configuration folder with the
// folders above it, db/, a restored root.
TEST_F(FileSafetyTest, WhatTheProgramMakesIsOwnerOnlyWhateverTheUmask) {
  populate();
  const QString list = root.file(QStringLiteral("list.pdf")), notice = root.file(QStringLiteral("notice.pdf"));
  ASSERT_TRUE(writeFile(notice, "an older notice"));
  ASSERT_TRUE(QFile::setPermissions(notice, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
  for (const auto& [pdf, args] : {std::pair{list, QStringList{QStringLiteral("print"), QStringLiteral("list")}},
                                  std::pair{notice, QStringList{QStringLiteral("print"), QStringLiteral("notice")}}}) {
    SCOPED_TRACE(pdf.toStdString());
    const Outcome r = run(data(QString()), args + QStringList{QStringLiteral("--pdf"), pdf}, true);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(readFile(pdf).startsWith("%PDF"));
    EXPECT_EQ(modeOf(pdf), 0600u);
  }

  // The first settings make db/; the first creation of BAZA01 (by a load,
  // of a payment file without records), for the password it generates,
  // the configuration folder and the one above it.
  const QString fresh = rootOf(QStringLiteral("fresh")), config = root.file(QStringLiteral("new-config/qor"));
  const QString in = rootOf(QStringLiteral("fresh-in"));
  ASSERT_TRUE(writeFile(in + QStringLiteral("/EMPTY.DAT"), QByteArray()));
  Outcome r = run(fresh, {QStringLiteral("settings"), QStringLiteral("--input"), in, QStringLiteral("--protocol"), in},
                  true, config);
  ASSERT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
  r = run(fresh, {QStringLiteral("load")}, true, config);
  ASSERT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
  ASSERT_TRUE(QFile::exists(fresh + QStringLiteral("/db/BAZA01.DB")));
  for (const QString& folder : {fresh + QStringLiteral("/db"), config, root.file(QStringLiteral("new-config"))})
    EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
  EXPECT_EQ(modeOf(config + QStringLiteral("/owner-password")), 0600u);

  // A restore into a root that does not exist yet makes it and its db/.
  const QString backups = rootOf(QStringLiteral("backups"));
  r = run(data(QString()), {QStringLiteral("backup"), backups});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  const QString backup = r.text().trimmed().split(u'\n').last();
  const QString restored = root.file(QStringLiteral("restored/root"));
  r = run(restored, {QStringLiteral("restore"), backup}, true);
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  for (const QString& folder : {restored, restored + QStringLiteral("/db"), root.file(QStringLiteral("restored"))})
    EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
  EXPECT_EQ(modeOf(restored + QStringLiteral("/QOR_W.INI")), 0600u);
}

}  // namespace
}  // namespace qor::test
