#pragma once

#include "loading/InputDirectory.h"
#include "loading/LoadOperator.h"
#include "loading/LoadProtocol.h"
#include "loading/ProgramFiles.h"
#include "loading/ProgressThrottle.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace qor {

class Context;
class TableFile;

// The load of the incoming payment files (ZAGRUZKA01 without its window):
// every entry of the input directory into BAZA01, duplicates rejected into
// the protocol, each file deleted once its records are durable.
//
// Each file is one transaction, committed before the file is deleted, so a
// crash at any moment loses nothing and stores nothing twice: the next load
// finds the file again when its records were not committed, and rejects them
// as duplicates when they were.
class Loader {
public:
  enum class Outcome {
    Loaded,      // ran to its end message
    NoFiles,     // the input directory held nothing to load
    NotStarted,  // refused or could not begin; reason() says why
  };

  struct Counts {
    int found = 0;         // VS: the entries found
    int loaded = 0;        // files read to the end and deleted (or left undeletable)
    int undeleted = 0;     // of those, the files that could not be deleted
    int left = 0;          // entries not loaded and left in the directory
    qint64 stored = 0;     // records added
    qint64 rejected = 0;   // records refused as duplicates
  };

  Loader(Context& context, LoadOperator& op);

  Outcome run();
  // What run() would do, told a line at a time, with nothing written: the
  // same settings, listing, checks of each entry and records built from it,
  // and BAZA01 opened read-only to find the records it holds already. No
  // table is opened for writing, no protocol opened, nothing deleted, and
  // the load lock is not taken, so a load may run meanwhile (the listing
  // then tells what the directory held when it was read). counts() and
  // complete() say what the load would leave.
  using Tell = std::function<void(const QString& line)>;
  Outcome dryRun(const Tell& tell);
  const Counts& counts() const { return counts_; }
  // A load that ran to its end left nothing behind: every entry loaded and
  // deleted, every protocol line written.
  bool complete() const;
  QString reason() const { return reason_; }  // the box text of a load that did not start
  // Why a load that ran stopped before its last entry, or could not write
  // its protocol: what a command tells on standard error besides the box.
  // Empty when neither happened.
  QString warning() const;
  QString protocolPath() const { return protocolPath_; }

  // The moments a test cannot reach from outside: an input file read to its
  // end and not yet committed, and committed and not yet deleted (where a
  // transfer still writing it appends); the input files' reads (a disk that
  // fails) and the protocol's writes (a disk that fills up).
  struct Hooks {
    std::function<void(const QString& path)> afterRead;
    std::function<void(const QString& path)> afterCommit;
    ReadFunction inputRead;
    LoadProtocol::Write protocolWrite;
  };
  void setHooks(Hooks hooks);
  // Told each step of the load: each file as it is opened, committed,
  // deleted, kept or left (a command's -v).
  void setStepTeller(Tell tell) { step_ = std::move(tell); }

private:
  struct Settings {
    QString inputPrefix;     // with its separator; empty when not set
    QString protocolPrefix;  // with its separator; may be empty
    bool messages = false;
  };

  enum class SettingsRead { Found, Missing, Unreadable };

  Outcome load();
  // The settings read and the protocol's place known: what both a load and
  // its dry run begin with. false (the reason shown) when it cannot start.
  bool readLoadSettings(QString& protocolDir, bool readOnly);
  // The unique keys' values met so far, each with where it was met.
  using SeenKeys = std::vector<std::map<QByteArray, QString>>;
  bool previewEntries(TableFile& baz, const std::vector<QByteArray>& names, const Tell& tell);
  void previewEntry(TableFile* baz, const QByteArray& name, SeenKeys& seen, const Tell& tell);
  bool isStored(TableFile& baz, int key, const QByteArray& value, QString& why);
  // `readOnly`: NASTR opened only for reading, leaving nothing beside it.
  SettingsRead readSettings(Settings& s, QString& why, bool readOnly);
  SettingsRead readSettingsFrom(TableFile& nastr, Settings& s, QString& why, bool readOnly);
  bool openInput();
  bool openProtocol();
  QString endMessage(const QString& protocolDir) const;
  bool openPensioners(TableFile& baz);
  bool passesQuickCheck(TableFile& baz);
  bool enforceKeys(TableFile& baz);
  QString openEntry(const QByteArray& name, InputFile& in);
  void loadEntry(TableFile& baz, const QByteArray& name);
  // Stores every record of `in` in one transaction; false (nothing stored)
  // when the file or BAZA01 failed, with the reason in `why`.
  bool storeFile(TableFile& baz, InputFile& in, QString& why);
  // Records read but not yet answered: the payments as read, back to back
  // (for the protocol), and the pensioner records made of them until they
  // are handed to BAZA01.
  struct Run {
    QByteArray payments;
    std::vector<QByteArray> pensioners;
    std::vector<int> codes;
  };
  // A run long enough that a server's round trip is small beside the work
  // of storing it, short enough to hold in memory at no cost.
  static constexpr size_t kAddRun = 1000;
  // Runs handed over and not answered yet while the next is read: one keeps
  // a server busy with a run while the load reads and makes the next.
  static constexpr size_t kRunsAhead = 1;
  bool finishRun(TableFile& baz, Run& run, qint64& stored, qint64& rejected);
  void reject(const Record& payment, int code);
  void leave(const QString& why);
  // No further entry is read or deleted; those not reached yet are left.
  void stop(const QString& why);
  void stopOnProtocolFailure();
  void rebuildKeys(TableFile& baz);
  void notStarted(const QString& text);
  void redisplay(bool force);

  Context& context_;
  LoadOperator& op_;
  Settings settings_;
  InputDirectory dir_;
  ProgramFiles programFiles_;
  LoadProtocol protocol_;
  QString protocolPath_;
  QString currentPath_;
  QByteArray message_;  // this run's MESSAG01
  qint64 count_ = 0;    // this run's N_P1
  ProgressThrottle throttle_;
  Counts counts_;
  QString reason_;
  QString leftBecause_;  // why the table refused the first file it refused
  QString stopped_;      // why the load stopped early; empty while it goes on
  // BAZA01's records as this load's commits left them: a file's statements
  // must leave exactly as many more as they said they stored.
  qint64 basePosition_ = 0;  // BAZA01's last position before the file in hand
  Hooks hooks_;
  Tell step_;
  void step(const QString& what) const {
    if (step_) step_(what);
  }
};

}  // namespace qor
