// The edges of a load where records could be lost without a word: a file
// still being written while it is loaded, a protocol that stops taking
// lines, an input file that fails half-way, a table that swallows what it
// is given, a server that refuses or goes away. In each the file stays, a
// protocol line and the box say why, and a later load stores every record.

#include "LoadFixture.h"

#include "loading/FullNameFill.h"
#include "loading/LoadRecord.h"
#include "loading/LoadTexts.h"
#include "loading/WriteWait.h"
#include "platform/storage/Sqlite.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace qor::test {
namespace {

void appendRecord(const QString& path, const Record& r) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
  ASSERT_EQ(f.write(r.bytes()), r.size());
}

// The same size, a byte of the first record changed in place, and
// a modification time that a coarse clock could not have left unchanged.
void rewriteInPlace(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  ASSERT_EQ(::pwrite(fd, "9", 1, 30), 1);
  const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 2, st.st_mtim.tv_nsec}};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

QString decoded(const QByteArray& line) { return cp1251::decode(line); }

// Loads with the hooks of a test, and a fresh root and, on the server, a
// fresh database for each case of a table.
template <class Base>
class EdgeFixture : public Base {
protected:
  void fresh() {
    this->process.reset();
    this->serverDb.drop();
    QDir(this->root.file("db")).removeRecursively();
    QDir(this->input).removeRecursively();
    ASSERT_TRUE(this->root.mkdir("in"));
    QFile::remove(this->protocolDir + "protokol.txt");
    QOR_ENGINE_DATABASE(this->engine(), this->serverDb);
    this->process = std::make_unique<Process>(this->root.path(), this->serverDb.conninfo());
  }
  Loader::Outcome load(const Loader::Hooks& hooks = {}) {
    Context c(*this->process);
    LogOperator op(this->boxes, this->redisplays);
    Loader loader(c, op);
    loader.setHooks(hooks);
    const Loader::Outcome o = loader.run();
    this->counts = loader.counts();
    this->complete = loader.complete();
    warning = loader.warning();
    return o;
  }
  // Records the key holds already, as an earlier month left them.
  void loadEarlier(const std::vector<Record>& records) {
    this->writeFile("EARLIER.DAT", records);
    ASSERT_EQ(load(), Loader::Outcome::Loaded);
    ASSERT_TRUE(this->complete);
    this->boxes.clear();
  }
  QString notLoadedLine(const QString& name, const QString& why) const {
    return loadtext::notLoaded(this->input + name, why);
  }
  // The number of stored records whose account is `ls`.
  int storedWith(const QByteArray& ls) {
    int n = 0;
    for (const Record& r : this->stored()) n += r.clipped(BAZ::LS) == ls;
    return n;
  }

  QString warning;  // of the last load()
};

class LoadEdgeTest : public EdgeFixture<EngineLoadFixture> {};

// A transfer still appending to a payment file when the load reads it, or
// anything else writing to it: the load must not delete what it did not
// read. Written to before the commit, nothing of it is stored; after, its
// records are stored and it stays, and the next load takes the rest and
// rejects what it had. A file after it is loaded as usual.
TEST_P(LoadEdgeTest, AFileWrittenToWhileItIsLoadedIsKept) {
  const Record a1 = payment("1", "МАЙ 2015", 1), a2 = payment("2", "МАЙ 2015", 2), late = payment("3", "МАЙ 2015", 3);
  const QString a = input + "A.DAT";
  struct Case {
    const char* label;
    bool beforeCommit;
    std::function<void()> change;
    int storedAfterFirst;     // of A's records, after the load that met the change
    bool lateRecordInFile;
  } cases[] = {
      {"appended to before the commit", true, [&] { appendRecord(a, late); }, 0, true},
      {"appended to after the commit", false, [&] { appendRecord(a, late); }, 2, true},
      {"rewritten in place after the commit", false, [&] { rewriteInPlace(a); }, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    if (HasFatalFailure()) return;
    setSettings();
    writeFile("A.DAT", {a1, a2});
    writeFile("B.DAT", {payment("4", "МАЙ 2015", 4)});
    Loader::Hooks hooks;
    bool changed = false;
    auto change = [&](const QString& path) {
      if (path != a || changed) return;
      changed = true;
      c.change();
    };
    (c.beforeCommit ? hooks.afterRead : hooks.afterCommit) = change;
    ASSERT_EQ(load(hooks), Loader::Outcome::Loaded);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(complete) << "the exit status says a file was kept";
    EXPECT_EQ(inputEntries(), QStringList{"A.DAT"});
    EXPECT_EQ(storedWith("1") + storedWith("2"), c.storedAfterFirst);
    EXPECT_EQ(storedWith("4"), 1) << "the file after it is loaded";
    const QList<QByteArray> lines = protocolLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(decoded(lines[2]), c.beforeCommit ? notLoadedLine("A.DAT", loadtext::entryProblem(EntryProblem::Changed, 0))
                                                : loadtext::changedAfterLoad(a));
    EXPECT_TRUE(boxes.texts().last().contains(c.beforeCommit ? loadtext::filesLeft(1, input)
                                                             : loadtext::filesKept(1, input)))
        << boxes.texts().last().toStdString();

    // The next load finds the file as it now is and stores each record once.
    boxes.clear();
    ASSERT_EQ(load(), Loader::Outcome::Loaded);
    EXPECT_TRUE(complete);
    EXPECT_TRUE(inputEntries().isEmpty());
    EXPECT_EQ(storedWith("1") + storedWith("2"), 2);
    EXPECT_EQ(storedWith("3"), c.lateRecordInFile ? 1 : 0);
    EXPECT_EQ(counts.rejected, c.storedAfterFirst);
  }
}

// A file that fails half-way through its read, after a run of its records
// went to the table: nothing of it is committed, it stays, its line says
// why. A shrunk file and a disk that answers EIO.
TEST_P(LoadEdgeTest, AReadFailingHalfWayCommitsNothingOfTheFileAndKeepsIt) {
  constexpr int kRecords = 1100;  // more than a run of adds, more than two reads
  std::vector<Record> records;
  for (int i = 0; i < kRecords; ++i) records.push_back(payment(QString::number(i), "МАЙ 2015", i, i));
  const QString a = input + "A.DAT";
  struct Case {
    const char* label;
    qint64 shrinkTo;  // bytes the file is cut to before its read; -1 leaves it
    int failingRead;  // the read that fails with EIO; 0 for none
    EntryProblem told;
  } cases[] = {
      {"cut at a record's end", 1050LL * kPaymentSize, 0, EntryProblem::Changed},
      {"cut inside a record", 1050LL * kPaymentSize + 100, 0, EntryProblem::Changed},
      {"EIO on its third read", -1, 3, EntryProblem::ReadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    if (HasFatalFailure()) return;
    setSettings();
    writeFile("A.DAT", records);
    // The file is cut once it is open, at its first read.
    Loader::Hooks hooks;
    int reads = 0;
    hooks.inputRead = [&](int fd, void* data, size_t size) -> ssize_t {
      ++reads;
      if (reads == 1 && c.shrinkTo >= 0) {
        EXPECT_EQ(::truncate(QFile::encodeName(a).constData(), c.shrinkTo), 0);
      }
      if (reads == c.failingRead) {
        errno = EIO;
        return -1;
      }
      return ::read(fd, data, size);
    };
    ASSERT_EQ(load(hooks), Loader::Outcome::Loaded);
    EXPECT_GE(reads, 3);
    EXPECT_FALSE(complete);
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(inputEntries(), QStringList{"A.DAT"});
    const QList<QByteArray> lines = protocolLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(decoded(lines[2]), notLoadedLine("A.DAT", loadtext::entryProblem(c.told, 0)));
  }
}

// A disk that takes only `room` bytes more, then refuses with `error`; a
// write that reaches the end of the room is cut short, as a full disk cuts it.
struct FillingDisk {
  qint64 room = 0;
  int error = ENOSPC;
  ssize_t operator()(int fd, const void* data, size_t size) {
    if (room <= 0) {
      errno = error;
      return -1;
    }
    const ssize_t n = ::write(fd, data, static_cast<size_t>(std::min<qint64>(room, qint64(size))));
    if (n > 0) room -= n;
    return n;
  }
};

// Once a protocol line cannot be written, a file deleted afterwards would
// take its rejections nowhere: the file whose lines failed stays
// uncommitted, no further file is read or deleted, and the box and the
// warning (a command's standard error) say why.
TEST_P(LoadEdgeTest, AProtocolThatStopsTakingLinesStopsTheLoad) {
  const Record dupA = payment("1", "МАЙ 2015", 1), newA = payment("2", "МАЙ 2015", 2);
  const Record dupB = payment("3", "МАЙ 2015", 3), newB = payment("4", "МАЙ 2015", 4);
  const qint64 header = LoadProtocol::headerLine(QDateTime::currentDateTime()).size() + 2 + 4;
  const qint64 lineA = rejectionText(DuplicateKey, dupA).size() + 2;
  struct Case {
    const char* label;
    qint64 room;  // after the header
    int error;
    QStringList kept;
    int storedNew;  // of newA and newB
    int protocolLines;
  } cases[] = {
      {"full inside A's line", 50, ENOSPC, {"A.DAT", "B.DAT"}, 0, 2},
      {"full right after A's line", lineA, ENOSPC, {"B.DAT"}, 1, 3},
      {"an I/O error inside B's line", lineA + 40, EIO, {"B.DAT"}, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    if (HasFatalFailure()) return;
    setSettings();
    loadEarlier({dupA, dupB});
    writeFile("A.DAT", {dupA, newA});
    writeFile("B.DAT", {dupB, newB});
    auto disk = std::make_shared<FillingDisk>(FillingDisk{header + c.room, c.error});
    Loader::Hooks hooks;
    hooks.protocolWrite = [disk](int fd, const void* data, size_t size) { return (*disk)(fd, data, size); };
    ASSERT_EQ(load(hooks), Loader::Outcome::Loaded);
    EXPECT_FALSE(complete);
    EXPECT_EQ(inputEntries(), c.kept);
    EXPECT_EQ(storedWith("2") + storedWith("4"), c.storedNew);
    EXPECT_EQ(storedWith("1") + storedWith("3"), 2);
    const QString why = loadtext::loadStopped(loadtext::protocolFailed(QString::fromLocal8Bit(std::strerror(c.error))));
    EXPECT_EQ(warning, why);
    EXPECT_TRUE(boxes.texts().last().contains(why)) << boxes.texts().last().toStdString();
    EXPECT_EQ(counts.left, c.kept.size());
    // What the protocol holds ends with the last file deleted: a cut line
    // of the file that stayed is taken back.
    EXPECT_EQ(protocolLines().size(), c.protocolLines);
    EXPECT_TRUE(protocolBytes().endsWith("\r\n"));

    // With room on the disk again, the next load takes what stayed.
    ASSERT_EQ(load(), Loader::Outcome::Loaded);
    EXPECT_TRUE(complete);
    EXPECT_TRUE(inputEntries().isEmpty());
    EXPECT_EQ(storedWith("2") + storedWith("4"), 2);
  }
}

// Statements that say they stored records the table does not hold (a
// trigger that swallows them, one that deletes them again). The open refuses
// a table with such an object, so here it arrives while the load runs, after
// the first file's commit: the second file is not deleted and nothing of it
// is committed.
TEST_P(LoadEdgeTest, RecordsTheTableDidNotReallyStoreKeepTheirFile) {
  struct Trigger {
    const char* label;
    QByteArray create;
    QByteArray drop;
  };
  const std::vector<Trigger> triggers =
      onServer()
          ? std::vector<Trigger>{{"deleted again after the insert",
                                  "CREATE FUNCTION swallow() RETURNS trigger LANGUAGE plpgsql AS "
                                  "$$BEGIN DELETE FROM baza01 WHERE pos = NEW.pos; RETURN NULL; END$$; "
                                  "CREATE TRIGGER swallow AFTER INSERT ON baza01 FOR EACH ROW EXECUTE FUNCTION swallow()",
                                  "DROP TRIGGER swallow ON baza01; DROP FUNCTION swallow()"}}
          : std::vector<Trigger>{
                {"ignored before the insert",
                 "CREATE TRIGGER swallow BEFORE INSERT ON records BEGIN SELECT RAISE(IGNORE); END",
                 "DROP TRIGGER swallow"},
                {"deleted again after the insert",
                 "CREATE TRIGGER swallow AFTER INSERT ON records BEGIN DELETE FROM records WHERE pos = NEW.pos; END",
                 "DROP TRIGGER swallow"}};
  const auto administer = [&](const QByteArray& statement) {
    if (onServer()) {
      QString out;
      ASSERT_TRUE(serverDb.psql(QString::fromUtf8(statement), &out)) << out.toStdString();
    } else {
      sql::Database db;
      ASSERT_EQ(db.open(root.file("db/BAZA01.DB"), 0x00000002 /* SQLITE_OPEN_READWRITE */), 0);
      db.exec("PRAGMA key = 'testpwd'");
      db.exec("PRAGMA cipher_page_size = 4096");
      ASSERT_EQ(db.exec(statement.constData()), 0) << db.errorMessage().toStdString();
    }
  };
  for (const Trigger& t : triggers) {
    SCOPED_TRACE(t.label);
    fresh();
    if (HasFatalFailure()) return;
    setSettings();
    loadEarlier({payment("0", "МАЙ 2015", 0)});
    writeFile("A.DAT", {payment("1", "МАЙ 2015", 1), payment("2", "МАЙ 2015", 2)});
    writeFile("B.DAT", {payment("3", "МАЙ 2015", 3), payment("4", "МАЙ 2015", 4)});
    QString first;
    Loader::Hooks hooks;
    hooks.afterCommit = [&](const QString& path) {
      if (first.isEmpty()) {
        first = QFileInfo(path).fileName();
        administer(t.create);
      }
    };
    const Loader::Outcome o = load(hooks);
    ASSERT_FALSE(first.isEmpty());
    const QString second = first == "A.DAT" ? "B.DAT" : "A.DAT";
    EXPECT_EQ(o, Loader::Outcome::Loaded);
    EXPECT_FALSE(complete);
    EXPECT_EQ(inputEntries(), QStringList{second});
    const QList<QByteArray> lines = protocolLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(decoded(lines[2]), notLoadedLine(second, loadtext::countMismatch(0, 2)));
    administer(t.drop);
    EXPECT_EQ(stored().size(), 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, LoadEdgeTest, kBothEngines, engineName);

class LoadOnServerTest : public EdgeFixture<LoadFixture> {
protected:
  Engine engine() const override { return Engine::PostgreSQL; }
};

// A server that refuses the records says why, in the file's protocol line
// and in the box: a role that may only read, a database that only reads.
TEST_F(LoadOnServerTest, ARefusedLoadSaysTheServersReason) {
  struct Case {
    const char* label;
    std::function<QByteArray()> arrange;  // the connection string of the load
    QString reason;
  } cases[] = {
      {"a role that may only read",
       [&] {
         const QString role = QStringLiteral("reader_") + serverDb.name();
         QString out;
         EXPECT_TRUE(serverDb.psql(QStringLiteral("CREATE ROLE %1 LOGIN; GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1")
                                       .arg(role),
                                   &out))
             << out.toStdString();
         return serverDb.conninfo() + " user=" + role.toUtf8();
       },
       QStringLiteral("permission denied for table")},
      {"a database that only reads",
       [&] {
         QString out;
         EXPECT_TRUE(serverDb.psql(
             QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = on").arg(serverDb.name()), &out))
             << out.toStdString();
         return serverDb.conninfo();
       },
       QStringLiteral("read-only transaction")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    if (HasFatalFailure()) return;
    setSettings();
    writeFile("EARLIER.DAT", {payment("0", "МАЙ 2015", 0)});
    ASSERT_EQ(load(), Loader::Outcome::Loaded);
    process = std::make_unique<Process>(root.path(), c.arrange());
    writeFile("A.DAT", {payment("1", "МАЙ 2015", 1)});
    boxes.clear();
    const Loader::Outcome o = load();
    EXPECT_FALSE(o == Loader::Outcome::Loaded && complete);
    EXPECT_EQ(inputEntries(), QStringList{"A.DAT"});
    ASSERT_FALSE(boxes.texts().isEmpty());
    EXPECT_TRUE(boxes.texts().last().contains(c.reason)) << boxes.texts().last().toStdString();
    if (o == Loader::Outcome::Loaded) {
      const QString line = decoded(protocolLines().value(2));
      EXPECT_TRUE(line.startsWith(QStringLiteral("ФАЙЛ %1A.DAT НЕ ЗАГРУЖЕН: ОШИБКА ЗАПИСИ В BAZA01, КОД ").arg(input)))
          << line.toStdString();
      EXPECT_TRUE(line.contains(c.reason)) << line.toStdString();
    }
  }
}

// The server ends the load's connections while it reads the first of two
// files: that file stays uncommitted with the reason in its line, and the
// second is not tried, only counted as left; the box says the load stopped.
TEST_F(LoadOnServerTest, ALostConnectionStopsTheLoad) {
  setSettings();
  writeFile("A.DAT", {payment("1", "МАЙ 2015", 1), payment("2", "МАЙ 2015", 2), payment("3", "МАЙ 2015", 3)});
  writeFile("B.DAT", {payment("4", "МАЙ 2015", 4)});
  // At the first read of A its transaction is framed on the server: then
  // every connection of the database is ended. A is read in one read (no
  // more than its size is asked for); a read of B would be a second.
  bool ended = false;
  int reads = 0;
  Loader::Hooks hooks;
  hooks.inputRead = [&](int fd, void* data, size_t size) -> ssize_t {
    if (++reads == 1) {
      QString out;
      ended = serverDb.psql(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                           "WHERE datname = current_database() AND pid <> pg_backend_pid()"),
                            &out);
      EXPECT_TRUE(ended) << out.toStdString();
    }
    return ::read(fd, data, size);
  };
  const Loader::Outcome o = load(hooks);
  ASSERT_TRUE(ended);
  ASSERT_EQ(o, Loader::Outcome::Loaded);
  EXPECT_FALSE(complete);
  EXPECT_EQ(reads, 1) << "B was not read";
  EXPECT_EQ(counts.left, 2);
  EXPECT_EQ(inputEntries(), QStringList({"A.DAT", "B.DAT"}));
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(warning, loadtext::loadStopped(loadtext::connectionLost()));
  EXPECT_TRUE(boxes.texts().last().contains(warning)) << boxes.texts().last().toStdString();
  EXPECT_TRUE(boxes.texts().last().contains(QStringLiteral("was lost"))) << boxes.texts().last().toStdString();
  const QList<QByteArray> lines = protocolLines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(decoded(lines[2]).startsWith(QStringLiteral("ФАЙЛ %1A.DAT НЕ ЗАГРУЖЕН: ОШИБКА ЗАПИСИ В BAZA01").arg(input)))
      << decoded(lines[2]).toStdString();
  EXPECT_TRUE(decoded(lines[2]).contains(QStringLiteral("was lost"))) << decoded(lines[2]).toStdString();
}

// A load that holds BAZA01 while it stores a file: here a frame of another
// connection, as the load's is, over a table of one record.
template <class Base>
class HeldFixture : public Base {
protected:
  void SetUp() override {
    Base::SetUp();
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    holder = std::make_unique<Context>(*this->process);
    TableFile& f = held();
    ASSERT_TRUE(f.create());
    ASSERT_TRUE(f.open(OpenMode::Shared));
    buildPensionerRecord(payment("1", "МАЙ 2015", 1), f.record());
    ASSERT_TRUE(f.add());
    ASSERT_TRUE(f.beginTransaction());
  }
  void TearDown() override { holder.reset(); }
  TableFile& held() { return holder->dictionary().file(TableId::BAZA01); }
  std::unique_ptr<Context> holder;
};

class FillWaitTest : public HeldFixture<EngineLoadFixture> {};

// The fill says at once, in its window, that it waits for the load: its
// counter counts down the seconds it waits at most, then counts records.
TEST_P(FillWaitTest, AFillWaitingForALoadSaysSoAtOnceAndCountsDownItsBound) {
  const QByteArray waitText = cp(loadtext::fillWaitsForLoad());
  std::mutex m;
  std::condition_variable changed;
  std::vector<std::pair<QByteArray, qint64>> seen;
  auto told = [&] {
    return std::any_of(seen.begin(), seen.end(), [&](const auto& s) { return s.first == waitText; });
  };
  PresenterOperator op(boxes, [&](const QByteArray& message, qint64 count) {
    std::lock_guard l(m);
    seen.emplace_back(message, count);
    changed.notify_all();
  });
  bool filled = false;
  std::thread fill([&] {
    Context c(*process);
    filled = FullNameFill(c, op).run();
  });
  bool toldWhileHeld = false;
  {
    std::unique_lock l(m);
    toldWhileHeld = changed.wait_for(l, std::chrono::seconds(60), told);
  }
  held().rollback();  // the load's file is done
  fill.join();
  EXPECT_TRUE(toldWhileHeld);
  EXPECT_TRUE(filled);
  const auto first = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == waitText; });
  ASSERT_NE(first, seen.end());
  EXPECT_LE(first->second, kWriteWaitMs / 1000);
  EXPECT_GT(first->second, kWriteWaitMs / 1000 - 60);
  EXPECT_EQ(seen.back(), std::make_pair(cp(loadtext::fillProgress()), qint64(1)));
}

INSTANTIATE_TEST_SUITE_P(Engines, FillWaitTest, kBothEngines, engineName);

class FillFioWaitTest : public HeldFixture<LoadFixture> {};

// From a script, without a terminal to draw its line on, qor fill-fio says
// on standard error at once that it waits, and how long at most.
TEST_F(FillFioWaitTest, WithoutATerminalItSaysOnStandardErrorThatItWaits) {
  QProcess p;
  p.setReadChannel(QProcess::StandardError);
  p.start(QString::fromLocal8Bit(qgetenv("QOR_BIN_DIR")) + QStringLiteral("/qor"),
          {"--root", root.path(), "fill-fio"});
  QByteArray err;
  QElapsedTimer t;
  t.start();
  while (!err.contains(" s at most") && t.elapsed() < 60000 && p.state() != QProcess::NotRunning) {
    p.waitForReadyRead(1000);
    err += p.readAllStandardError();
  }
  held().rollback();  // the load's file is done
  ASSERT_TRUE(p.waitForFinished(60000));
  err += p.readAllStandardError();
  EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
  EXPECT_TRUE(err.startsWith("qor fill-fio: waiting for the load that holds BAZA01, ")) << err.toStdString();
  EXPECT_TRUE(err.contains(" s at most\n")) << err.toStdString();
  EXPECT_EQ(p.readAllStandardOutput(), cp1251::decode(cp(loadtext::fillDone())).toUtf8() + "\n");
}

class ProtocolModeTest : public LoadFixture {};

// The protocol folder an office's workstations share as one group: the
// protocol is made so the group can write it, whoever loads first and
// whatever the umask; any other folder keeps it the owner's alone.
TEST_F(ProtocolModeTest, TheProtocolInAGroupsFolderIsTheGroupsToWrite) {
  struct Case {
    mode_t folder;
    mode_t umask;
    int before;  // the mode of a protocol there already, -1 for none
    mode_t protocol;
  } cases[] = {
      {02770, 022, -1, 0660}, {0770, 077, -1, 0660}, {02770, 0, -1, 0660}, {02770, 022, 0600, 0660},
      {0700, 0, -1, 0600},    {0750, 0, -1, 0600},   {02775, 022, -1, 0600}, {0777, 0, -1, 0600},
  };
  const QByteArray protocol = QFile::encodeName(protocolDir + "protokol.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("folder %1, umask %2, before %3")
                     .arg(c.folder, 0, 8)
                     .arg(c.umask, 0, 8)
                     .arg(c.before, 0, 8)
                     .toStdString());
    QFile::remove(protocolDir + "protokol.txt");
    if (c.before >= 0) {
      const int fd = ::open(protocol.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::fchmod(fd, mode_t(c.before)), 0);
      ::close(fd);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(protocolDir).constData(), c.folder), 0);
    setSettings();
    writeFile("A.DAT", {payment("1", "МАЙ 2015", 1)});
    const mode_t old = ::umask(c.umask);
    const Loader::Outcome o = load();
    ::umask(old);
    ASSERT_EQ(o, Loader::Outcome::Loaded);
    struct stat st {};
    ASSERT_EQ(::stat(protocol.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.protocol);
  }
  ::chmod(QFile::encodeName(protocolDir).constData(), 0700);
}

}  // namespace
}  // namespace qor::test
