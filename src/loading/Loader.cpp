#include "loading/Loader.h"

#include "process/Context.h"
#include "process/Process.h"
#include "data/AdminFiles.h"
#include "data/Dictionary.h"
#include "data/Tables.h"
#include "platform/storage/StorageEngine.h"
#include "platform/storage/LoadLock.h"
#include "platform/storage/KeySpec.h"
#include "loading/LoadRecord.h"
#include "loading/LoadTexts.h"
#include "loading/WriteWait.h"
#include "platform/core/Cp1251.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <deque>
#include <sys/stat.h>

namespace qor {

namespace {

// Whether the file at `path` is really not there; a file the system cannot
// even look at (a folder without access, a file where a folder should be,
// an I/O error) is something else, with `why` saying what.
bool missing(const QString& path, QString& why) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) == 0) return false;
  if (errno == ENOENT) return true;
  why = QString::fromLocal8Bit(std::strerror(errno));
  return false;
}

// Entry names come from the file system in its own encoding.
QString decodedName(const QByteArray& name) { return QFile::decodeName(name); }

}  // namespace

Loader::Loader(Context& context, LoadOperator& op)
    : context_(context), op_(op), programFiles_(context.process().root()) {}

bool Loader::complete() const {
  return counts_.left == 0 && counts_.undeleted == 0 && !protocol_.failed();
}

Loader::Outcome Loader::run() {
  const std::unique_ptr<LoadLock> lock = context_.process().engine().loadLock();
  if (!lock->tryLock()) {
    notStarted(lock->failure().isEmpty() ? lock->refusal() : loadtext::baza01NotOpened(lock->failure()));
    return Outcome::NotStarted;
  }
  op_.open();
  const Outcome outcome = load();
  op_.close();
  return outcome;
}

void Loader::notStarted(const QString& text) {
  reason_ = text;
  op_.showMessage(text);
}

void Loader::redisplay(bool force) {
  ProcessGlobals& g = context_.process().globals();
  g.setNP1(count_);
  if (force || throttle_.due()) {
    g.setMessag01(message_);
    op_.redisplay(message_, count_);
  }
}

Loader::Outcome Loader::load() {
  ProcessGlobals& g = context_.process().globals();
  message_ = cp1251::encode(loadtext::loadProgress()).left(ProcessGlobals::kMessag01Width);
  redisplay(true);

  QString protocolDir;
  if (!readLoadSettings(protocolDir, false)) return Outcome::NotStarted;
  g.setPathProt(cp1251::encode(protocolPath_));
  g.setFileToEdit(cp1251::encode(settings_.inputPrefix + QStringLiteral("*.*")));

  if (!openInput()) return Outcome::NotStarted;
  // The protocol, should it live in the input directory, is no input file.
  const std::vector<QByteArray> names = dir_.list(protocolPath_);
  counts_.found = static_cast<int>(names.size());
  if (names.empty()) {
    op_.showMessage(loadtext::noFiles());
    return Outcome::NoFiles;
  }
  op_.showMessage(loadtext::filesFound(counts_.found));

  TableFile& baz = context_.dictionary().file(TableId::BAZA01);
  if (!openPensioners(baz)) return Outcome::NotStarted;
  basePosition_ = baz.lastPosition();
  if (basePosition_ < 0) {
    notStarted(loadtext::baza01NotOpened(baz.error().text));
    baz.close();
    return Outcome::NotStarted;
  }
  if (!openProtocol()) {
    baz.close();
    return Outcome::NotStarted;
  }

  for (const QByteArray& name : names) {
    if (stopped_.isEmpty()) {
      loadEntry(baz, name);
    } else {
      ++counts_.left;
      step(QStringLiteral("left %1%2: the load stopped").arg(settings_.inputPrefix, decodedName(name)));
    }
  }

  baz.close();
  rebuildKeys(baz);
  protocol_.close();
  dir_.close();

  redisplay(true);
  op_.showMessage(endMessage(protocolDir));
  return Outcome::Loaded;
}

bool Loader::readLoadSettings(QString& protocolDir, bool readOnly) {
  QString why;
  switch (readSettings(settings_, why, readOnly)) {
    case SettingsRead::Found: break;
    case SettingsRead::Missing: notStarted(loadtext::noInputDirectory()); return false;
    case SettingsRead::Unreadable: notStarted(loadtext::settingsNotRead(why)); return false;
  }
  protocolDir = settings_.protocolPrefix.isEmpty() ? directoryPrefix(context_.process().root())
                                                   : settings_.protocolPrefix;
  protocolPath_ = protocolDir + QStringLiteral("protokol.txt");
  return true;
}

bool Loader::openInput() {
  if (!dir_.open(settings_.inputPrefix)) {
    notStarted(loadtext::inputDirectoryMissing(settings_.inputPrefix));
    return false;
  }
  // Pointed at the root or db/ (under any name), a load would take the
  // tables themselves for payment files: refused before anything is read.
  if (programFiles_.isProgramDirectory(dir_.handle())) {
    notStarted(loadtext::programDirectory(settings_.inputPrefix));
    return false;
  }
  return true;
}

// Without a protocol the month's rejections would be recorded nowhere once
// their files are deleted: no file is read until it is there.
bool Loader::openProtocol() {
  if (!protocol_.open(protocolPath_)) {
    notStarted(loadtext::protocolNotOpened(protocolPath_, protocol_.errorString()));
    return false;
  }
  programFiles_.add(protocol_.id());
  protocol_.writeHeader(QDateTime::currentDateTime());
  if (!protocol_.flush()) {
    notStarted(loadtext::protocolNotOpened(protocolPath_, protocol_.errorString()));
    protocol_.close();
    return false;
  }
  return true;
}

void Loader::setHooks(Hooks hooks) {
  hooks_ = std::move(hooks);
  protocol_.setWrite(hooks_.protocolWrite);
  dir_.setReadFunction(hooks_.inputRead);
}

QString Loader::warning() const {
  if (!stopped_.isEmpty()) return loadtext::loadStopped(stopped_);
  if (protocol_.failed()) return loadtext::protocolNotWritten(protocol_.errorString());
  return {};
}

QString Loader::endMessage(const QString& protocolDir) const {
  QString end = loadtext::endOfLoad(counts_.found, protocolDir);
  auto add = [&end](const QString& text) {
    if (!end.endsWith(u' ')) end += u' ';
    end += text;
  };
  if (counts_.left > 0)
    end += loadtext::filesLeft(counts_.left, settings_.inputPrefix) +
           (leftBecause_.isEmpty() ? QString() : loadtext::becauseOf(leftBecause_));
  if (counts_.undeleted > 0) add(loadtext::filesKept(counts_.undeleted, settings_.inputPrefix));
  if (!warning().isEmpty()) add(warning());
  return end;
}

Loader::SettingsRead Loader::readSettings(Settings& s, QString& why, bool readOnly) {
  TableFile& nastr = context_.dictionary().file(TableId::NASTR);
  const bool onServer = !context_.process().engine().keepsTablesInFiles();
  if (!onServer) {
    if (missing(nastr.path(), why)) return SettingsRead::Missing;
    if (!why.isEmpty()) return SettingsRead::Unreadable;
  }
  if (!readOnly) return readSettingsFrom(nastr, s, why, false);
  // A dry run leaves the data folder as it was: no lock, no -wal beside it.
  SettingsRead read = SettingsRead::Missing;
  readUntouched(nastr, nastr.path(), [&] { read = readSettingsFrom(nastr, s, why, true); });
  return read;
}

Loader::SettingsRead Loader::readSettingsFrom(TableFile& nastr, Settings& s, QString& why, bool readOnly) {
  s = Settings{};
  why.clear();
  const bool onServer = !context_.process().engine().keepsTablesInFiles();
  // The settings are only read: when the shared open is refused (a read-only
  // db/ folder, another open that denies writing), a read-only open still
  // finds them, so the operator is not told they are missing.
  if (!(!readOnly && nastr.open(OpenMode::Shared)) && !nastr.open(OpenMode::ReadOnly)) {
    // A server tells a missing table apart from one it cannot give.
    if (onServer && nastr.errorCode() == FileNotFound) return SettingsRead::Missing;
    why = nastr.error().text;
    return SettingsRead::Unreadable;
  }
  const bool found = nastr.setStart() && nastr.next();
  if (!found && nastr.errorCode() != RecordNotAvailable) {
    why = nastr.error().text;
    nastr.close();
    return SettingsRead::Unreadable;
  }
  if (found) {
    const Record& r = nastr.record();
    // The settings record holds its directories in code page 1251, as typed.
    s.inputPrefix = directoryPrefix(r.string(NAS::PUT_IN));
    s.protocolPrefix = directoryPrefix(r.string(NAS::PUT_PROT));
    s.messages = r.byte(NAS::PR_MESSAG) == 1;
  }
  nastr.close();
  return found && !s.inputPrefix.isEmpty() ? SettingsRead::Found : SettingsRead::Missing;
}

// A write into a damaged page spreads the damage, and a file whose records
// cannot all be read is no place to put new ones; closed when it fails.
bool Loader::passesQuickCheck(TableFile& baz) {
  if (baz.quickCheck()) return true;
  notStarted(baz.errorCode() == InvalidFile ? loadtext::baza01Damaged(baz.error().text)
                                            : loadtext::baza01NotOpened(baz.error().text));
  baz.close();
  return false;
}

bool Loader::openPensioners(TableFile& baz) {
  if (!baz.createIfMissing()) {
    notStarted(loadtext::baza01NotOpened(baz.error().text));
    return false;
  }
  if (!baz.open(OpenMode::Shared)) {
    notStarted(loadtext::baza01NotOpened(baz.error().text));
    return false;
  }
  const bool keysDamaged = baz.errorCode() == KeyNeedsRebuild;
  return passesQuickCheck(baz) && (!keysDamaged || enforceKeys(baz));
}

// The unique key is what rejects a payment stored before: while its index is
// missing every add would succeed and a reload would store everything again.
// So the keys are rebuilt before the first add, with others denied writing,
// and a load that cannot have them whole does not start. A rebuild that
// meets records already repeating the unique key fails and changes nothing.
bool Loader::enforceKeys(TableFile& baz) {
  baz.close();
  QString refusal;
  if (!baz.open(OpenMode::DenyWrite)) {
    refusal = loadtext::keysNotRebuilt(baz.error().text);
  } else {
    if (baz.errorCode() == KeyNeedsRebuild && !baz.rebuildKeys())
      refusal = baz.errorCode() == DuplicateKey ? loadtext::baza01RepeatsKey()
                                                : loadtext::keysNotRebuilt(baz.error().text);
    baz.close();
  }
  if (refusal.isEmpty()) {
    if (baz.open(OpenMode::Shared) && baz.errorCode() == NoError) return true;
    refusal = loadtext::keysNotRebuilt(baz.error().text);
    baz.close();
  }
  notStarted(refusal);
  return false;
}

// Opens the entry `name` as a payment file; empty when it may be read, else
// why it stays (closed then). Opened, not yet read: the file itself, not its
// name, is what is compared with the program's own files.
QString Loader::openEntry(const QByteArray& name, InputFile& in) {
  EntryProblem problem = dir_.openFile(name, kPaymentSize, in);
  if ((problem == EntryProblem::None || problem == EntryProblem::BadLength) && programFiles_.owns(in.id()))
    problem = EntryProblem::ProgramFile;
  if (problem == EntryProblem::None) return {};
  in.close();
  return loadtext::entryProblem(problem, in.size());
}

void Loader::loadEntry(TableFile& baz, const QByteArray& name) {
  ProcessGlobals& g = context_.process().globals();
  currentPath_ = settings_.inputPrefix + decodedName(name);
  const QByteArray path1251 = cp1251::encode(currentPath_);
  g.setPuti(path1251);
  message_ = (cp1251::encode(loadtext::loadProgress()) + path1251).left(ProcessGlobals::kMessag01Width);
  count_ = 0;
  redisplay(true);

  InputFile in;
  if (const QString why = openEntry(name, in); !why.isEmpty()) return leave(why);
  step(QStringLiteral("opened %1 (%2 records)").arg(currentPath_).arg(in.recordCount()));
  QString why;
  const qint64 storedBefore = counts_.stored, rejectedBefore = counts_.rejected;
  const qint64 mark = protocol_.mark();
  if (!storeFile(baz, in, why)) {
    protocol_.rewind(mark);
    if (leftBecause_.isEmpty()) leftBecause_ = why;
    leave(why);
    // Without its server every further file would fail the same way, each
    // after its own wait: the rest stay for the next load.
    if (baz.connectionLost()) stop(loadtext::connectionLost());
    return;
  }
  ++counts_.loaded;
  step(QStringLiteral("committed %1: %2 records stored, %3 rejected")
           .arg(currentPath_)
           .arg(counts_.stored - storedBefore)
           .arg(counts_.rejected - rejectedBefore));
  if (hooks_.afterCommit) hooks_.afterCommit(currentPath_);
  // The file goes only while it is still what was read, its records in the
  // table and every line about it on disk: a record appended meanwhile
  // would be deleted unread.
  if (!in.unchangedSinceOpen()) {
    ++counts_.undeleted;
    protocol_.writeLine(cp1251::encode(loadtext::changedAfterLoad(currentPath_)));
    step(QStringLiteral("kept %1: it changed while it was loaded").arg(currentPath_));
  } else if (!dir_.remove(name, in.id())) {
    ++counts_.undeleted;
    protocol_.writeLine(cp1251::encode(loadtext::notDeleted(currentPath_)));
    step(QStringLiteral("kept %1: it could not be deleted").arg(currentPath_));
  } else {
    step(QStringLiteral("deleted %1").arg(currentPath_));
  }
  in.close();
  protocol_.flush();
  stopOnProtocolFailure();
}

void Loader::stop(const QString& why) {
  if (stopped_.isEmpty()) stopped_ = why;
}

// Once a line could not be written, a file deleted afterwards would take
// its rejections nowhere: the load ends, what it has not reached stays.
void Loader::stopOnProtocolFailure() {
  if (protocol_.failed()) stop(loadtext::protocolFailed(protocol_.errorString()));
}

bool Loader::storeFile(TableFile& baz, InputFile& in, QString& why) {
  if (!beginTransactionWithin(baz)) {
    why = loadtext::storeFailed(baz.errorCode(), baz.error().text);
    return false;
  }
  // The records go to the table in runs, which a server takes in one
  // exchange each, and works on while the next run is read and made: a run
  // is answered (its rejections written) once the one after it has been
  // handed over. With a box for every rejection the run is one record,
  // answered at once, so each box still comes right after its record, with
  // its count.
  const size_t runSize = settings_.messages ? 1 : kAddRun;
  const size_t ahead = settings_.messages ? 0 : kRunsAhead;
  Record payment(inptLayout());
  Record pensioner(baz.record().layout());
  Run run;
  std::deque<Run> started;
  auto freshRun = [&] {
    run.payments.reserve(qsizetype(runSize) * payment.size());
    run.pensioners.reserve(runSize);
  };
  freshRun();
  qint64 stored = 0, rejected = 0;
  // Hands the run over, then answers those more than `ahead` behind.
  auto startRun = [&](size_t keep) {
    if (!run.pensioners.empty()) {
      if (!baz.startBatch(run.pensioners)) return false;
      run.pensioners.clear();
      started.push_back(std::move(run));
      run = Run{};
      freshRun();
    }
    while (started.size() > keep) {
      if (!finishRun(baz, started.front(), stored, rejected)) return false;
      started.pop_front();
    }
    return true;
  };
  auto failed = [&](const QString& text) {
    why = text;
    baz.rollback();
    return false;
  };
  auto storeError = [&baz] { return loadtext::storeFailed(baz.errorCode(), baz.error().text); };
  while (in.next(payment)) {
    ++count_;
    redisplay(false);
    buildPensionerRecord(payment, pensioner);
    run.payments.append(payment.bytes());
    run.pensioners.push_back(pensioner.bytes());
    if (run.pensioners.size() == runSize && !startRun(ahead)) return failed(storeError());
  }
  if (in.problem() != EntryProblem::None) return failed(loadtext::entryProblem(in.problem(), in.size()));
  if (!startRun(0)) return failed(storeError());
  if (hooks_.afterRead) hooks_.afterRead(currentPath_);
  // A transfer still writing the file: nothing of it is committed, the
  // next load takes it whole.
  if (!in.unchangedSinceOpen()) return failed(loadtext::entryProblem(EntryProblem::Changed, in.size()));
  // A statement that says it stored a record is believed only as far as
  // the table grew by as many: a trigger of somebody else's may have
  // swallowed them, and the file would then be deleted with its records
  // stored nowhere. New records stand above the last position before the
  // file, so only they are counted, however large the table.
  const qint64 count = baz.recordsAfter(basePosition_);
  if (count < 0) return failed(storeError());
  if (count != stored) return failed(loadtext::countMismatch(count, stored));
  // Where the next file's records will start: the load alone adds to the
  // table, so its own last position now is the one after the commit.
  const qint64 last = baz.lastPosition();
  if (last < 0) return failed(storeError());
  // Every line about the file on disk before it is committed, and so may
  // be deleted.
  if (!protocol_.sync()) return failed(loadtext::protocolFailed(protocol_.errorString()));
  redisplay(true);
  if (!baz.commit()) return failed(storeError());
  basePosition_ = last;
  counts_.stored += stored;
  counts_.rejected += rejected;
  return true;
}

// Takes the answer of a run handed over and writes its rejections, in the
// order of the file. false when BAZA01 failed otherwise.
bool Loader::finishRun(TableFile& baz, Run& run, qint64& stored, qint64& rejected) {
  if (!baz.finishBatch(run.codes)) return false;
  Record payment(inptLayout());
  for (size_t i = 0; i < run.codes.size(); ++i) {
    if (run.codes[i] != DuplicateKey) {
      ++stored;
      continue;
    }
    ++rejected;
    payment.assign(QByteArrayView(run.payments).sliced(qsizetype(i) * payment.size(), payment.size()));
    reject(payment, DuplicateKey);
  }
  return true;
}

void Loader::reject(const Record& payment, int code) {
  const QByteArray text = rejectionText(code, payment);
  if (settings_.messages) {
    redisplay(true);
    op_.showMessage(cp1251::decode(text));
  }
  protocol_.writeLine(text);
}

void Loader::leave(const QString& why) {
  ++counts_.left;
  step(QStringLiteral("left %1: %2").arg(currentPath_, why));
  protocol_.writeLine(cp1251::encode(loadtext::notLoaded(currentPath_, why)));
  protocol_.flush();
  stopOnProtocolFailure();
}

// The keys are checked with others denied writing and rebuilt when the open
// finds their storage damaged. Keys that are whole are not rebuilt: every
// add of this load entered its record in every key within the transaction
// that stored it, so a rebuild would change nothing and cost a sort of every
// key over the whole table, which grows with every month's load. A rebuild
// runs in one transaction of the storage layer, so an interrupted one leaves
// the table as it was. When another window keeps BAZA01 open so that the
// check cannot be had, it is skipped; the records are stored either way.
void Loader::rebuildKeys(TableFile& baz) {
  if (!baz.open(OpenMode::DenyWrite)) return;
  if (baz.errorCode() == KeyNeedsRebuild) baz.rebuildKeys();
  baz.close();
}

// The dry run walks the load's own steps up to the point where the load
// would write: the same settings, directory checks, listing, entry checks
// and records, and asks BAZA01 (opened read-only) through the unique keys'
// values whether a record would be refused. A record is a repeat within the
// run when a file before it, or an earlier record of its own file, brings
// the same value and would be stored; a file the load would leave stores
// nothing, so its records count for no later one.
Loader::Outcome Loader::dryRun(const Tell& tell) {
  QString protocolDir;
  if (!readLoadSettings(protocolDir, true)) return Outcome::NotStarted;
  if (!openInput()) return Outcome::NotStarted;
  // The protocol as it stands is one of the program's files, as the load's
  // own open of it would make it.
  struct stat st {};
  if (::stat(QFile::encodeName(protocolPath_).constData(), &st) == 0) programFiles_.add(fileIdOf(st));
  const std::vector<QByteArray> names = dir_.list(protocolPath_);
  counts_.found = static_cast<int>(names.size());
  if (names.empty()) {
    tell(loadtext::noFiles());
    return Outcome::NoFiles;
  }
  tell(loadtext::filesFound(counts_.found));

  // BAZA01 is read as an administrator's check reads it, leaving nothing
  // beside it; should a load commit meanwhile, the entries are gone through
  // again, so the listing is of one state of the table.
  TableFile& baz = context_.dictionary().file(TableId::BAZA01);
  QStringList lines;
  bool started = true;
  const int found = counts_.found;
  readUntouched(baz, baz.path(), [&] {
    lines.clear();
    counts_ = Counts{};
    counts_.found = found;
    leftBecause_.clear();
    started = previewEntries(baz, names, [&lines](const QString& line) { lines << line; });
  });
  if (!started) return Outcome::NotStarted;
  for (const QString& line : lines) tell(line);
  dir_.close();

  tell(QStringLiteral("dry run: %1 entries; %2 files would be loaded and deleted with %3 records stored and %4 "
                      "rejected into %5; %6 entries would be left. Nothing was changed.")
           .arg(counts_.found)
           .arg(counts_.loaded)
           .arg(counts_.stored)
           .arg(counts_.rejected)
           .arg(protocolPath_)
           .arg(counts_.left));
  return Outcome::Loaded;
}

// Opens BAZA01 read-only, as far as it exists, and tells what becomes of
// every entry; false (the reason shown) when the load could not start.
bool Loader::previewEntries(TableFile& baz, const std::vector<QByteArray>& names, const Tell& tell) {
  TableFile* stored = nullptr;  // none while BAZA01 does not exist yet
  const bool onServer = !context_.process().engine().keepsTablesInFiles();
  QString why;
  const QString willCreate = QStringLiteral("BAZA01 does not exist yet: the load would create it");
  if (!onServer && missing(baz.path(), why) && why.isEmpty()) {
    tell(willCreate);
  } else if (!why.isEmpty() || !baz.open(OpenMode::ReadOnly)) {
    if (!onServer || baz.errorCode() != FileNotFound) {
      notStarted(loadtext::baza01NotOpened(why.isEmpty() ? baz.error().text : why));
      return false;
    }
    tell(willCreate);
  } else {
    const bool keysDamaged = baz.errorCode() == KeyNeedsRebuild;
    if (!passesQuickCheck(baz)) return false;
    if (keysDamaged)
      tell(QStringLiteral("BAZA01's keys need a rebuild, which the load does before its first record; "
                          "until then a record stored already may not be found"));
    stored = &baz;
  }
  SeenKeys seen(baz.keys().size());
  for (const QByteArray& name : names) previewEntry(stored, name, seen, tell);
  if (stored) stored->close();
  return true;
}

void Loader::previewEntry(TableFile* baz, const QByteArray& name, SeenKeys& seen, const Tell& tell) {
  currentPath_ = settings_.inputPrefix + decodedName(name);
  auto left = [&](const QString& why) {
    ++counts_.left;
    tell(QStringLiteral("%1: would be left: %2").arg(currentPath_, why));
  };
  InputFile in;
  if (const QString why = openEntry(name, in); !why.isEmpty()) return left(why);
  TableFile& table = context_.dictionary().file(TableId::BAZA01);
  const std::vector<KeySpec>& keys = table.keys();
  Record payment(inptLayout());
  Record pensioner(table.record().layout());
  SeenKeys mine(keys.size());  // this file's, which count for later files once it would be stored
  QStringList rejections;
  qint64 number = 0, toStore = 0;
  QString why;
  while (in.next(payment)) {
    ++number;
    buildPensionerRecord(payment, pensioner);
    QString repeat;
    std::vector<QByteArray> values(keys.size());
    for (size_t k = 0; k < keys.size() && repeat.isEmpty(); ++k) {
      if (!keys[k].unique) continue;
      values[k] = sortkey::keyValue(keys[k], pensioner);
      for (const std::map<QByteArray, QString>* met : {&mine[k], &seen[k]})
        if (const auto it = met->find(values[k]); repeat.isEmpty() && it != met->end())
          repeat = QStringLiteral("a repeat of %1").arg(it->second);
      if (repeat.isEmpty() && baz && isStored(*baz, int(k), values[k], why))
        repeat = QStringLiteral("stored already");
      if (!why.isEmpty()) {
        in.close();
        if (leftBecause_.isEmpty()) leftBecause_ = why;
        return left(why);
      }
    }
    if (!repeat.isEmpty()) {
      rejections << QStringLiteral("  record %1: %2 (%3)")
                        .arg(number)
                        .arg(cp1251::decode(rejectionText(DuplicateKey, payment)), repeat);
      continue;
    }
    ++toStore;
    for (size_t k = 0; k < keys.size(); ++k)
      if (keys[k].unique) mine[k].emplace(values[k], QStringLiteral("record %1 of %2").arg(number).arg(currentPath_));
  }
  if (in.problem() != EntryProblem::None) {
    in.close();
    return left(loadtext::entryProblem(in.problem(), in.size()));
  }
  if (!in.unchangedSinceOpen()) {
    in.close();
    return left(loadtext::entryProblem(EntryProblem::Changed, in.size()));
  }
  in.close();
  for (size_t k = 0; k < keys.size(); ++k) seen[k].merge(mine[k]);
  ++counts_.loaded;
  counts_.stored += toStore;
  counts_.rejected += rejections.size();
  tell(QStringLiteral("%1: %2 records: %3 would be stored, %4 rejected")
           .arg(currentPath_)
           .arg(number)
           .arg(toStore)
           .arg(rejections.size()));
  for (const QString& line : rejections) tell(line);
}

// Whether BAZA01 holds a record whose key `key` has `value`: the first
// place at or after it in that key's order is it.
bool Loader::isStored(TableFile& baz, int key, const QByteArray& value, QString& why) {
  const KeyPosition from{value, 0};
  std::vector<KeyPosition> found;
  if (!baz.readKeysByKey(key, &from, true, true, 1, found)) {
    why = loadtext::baza01NotOpened(baz.error().text);
    return false;
  }
  return !found.empty() && found.front().key == value;
}

}  // namespace qor
