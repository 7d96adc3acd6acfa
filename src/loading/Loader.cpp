#include "loading/Loader.h"

#include "app/Context.h"
#include "app/Process.h"
#include "data/Dictionary.h"
#include "data/Tables.h"
#include "loading/LoadLock.h"
#include "loading/LoadRecord.h"
#include "loading/LoadTexts.h"
#include "platform/core/Cp1251.h"

#include <QDateTime>
#include <QFile>
#include <QThread>

namespace qor {

namespace {

// How long a load waits for BAZA01 while another run (the full-name fill)
// holds it for writing, before it leaves the file for the next load.
constexpr int kLockWaitMs = 10 * 60 * 1000;
constexpr int kLockRetryMs = 100;

// Entry names come from the file system in its own encoding.
QString decodedName(const QByteArray& name) { return QFile::decodeName(name); }

}  // namespace

Loader::Loader(Context& context, LoadOperator& op) : context_(context), op_(op) {}

Loader::Outcome Loader::run() {
  LoadLock lock(context_.process().root());
  if (!lock.tryLock()) {
    notStarted(loadtext::loadRunning());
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

  if (!readSettings(settings_)) {
    notStarted(loadtext::noInputDirectory());
    return Outcome::NotStarted;
  }
  const QString protocolDir = settings_.protocolPrefix.isEmpty()
                                  ? directoryPrefix(context_.process().root())
                                  : settings_.protocolPrefix;
  protocolPath_ = protocolDir + QStringLiteral("protokol.txt");
  g.setPathProt(cp1251::encode(protocolPath_));
  g.setFileToEdit(cp1251::encode(settings_.inputPrefix + QStringLiteral("*.*")));

  if (!dir_.open(settings_.inputPrefix)) {
    notStarted(loadtext::inputDirectoryMissing(settings_.inputPrefix));
    return Outcome::NotStarted;
  }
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

  protocol_.open(protocolPath_);  // without a protocol the load goes on all the same
  protocol_.writeHeader(QDateTime::currentDateTime());
  protocol_.flush();

  for (const QByteArray& name : names) loadEntry(baz, name);

  baz.close();
  rebuildKeys(baz);
  protocol_.close();
  dir_.close();

  QString end = loadtext::endOfLoad(counts_.found, protocolDir);
  if (counts_.left > 0) end += loadtext::filesLeft(counts_.left, settings_.inputPrefix);
  if (protocol_.failed()) {
    if (!end.endsWith(u' ')) end += u' ';
    end += loadtext::protocolNotWritten(protocol_.errorString());
  }
  redisplay(true);
  op_.showMessage(end);
  return Outcome::Loaded;
}

bool Loader::readSettings(Settings& s) {
  TableFile& nastr = context_.dictionary().file(TableId::NASTR);
  // The settings are only read: when the shared open is refused (a read-only
  // db/ folder, another open that denies writing), a read-only open still
  // finds them, so the operator is not told they are missing.
  if (!nastr.exists()) return false;
  if (!nastr.open(OpenMode::Shared) && !nastr.open(OpenMode::ReadOnly)) return false;
  const bool found = nastr.setStart() && nastr.next();
  if (found) {
    const Record& r = nastr.record();
    // The settings record holds its directories in code page 1251, as typed.
    s.inputPrefix = directoryPrefix(r.string(NAS::PUT_IN));
    s.protocolPrefix = directoryPrefix(r.string(NAS::PUT_PROT));
    s.messages = r.byte(NAS::PR_MESSAG) == 1;
  }
  nastr.close();
  return found && !s.inputPrefix.isEmpty();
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
  return true;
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
  const EntryProblem problem = dir_.openFile(name, kPaymentSize, in);
  if (problem != EntryProblem::None) {
    leave(loadtext::entryProblem(problem, in.size()));
    return;
  }
  QString why;
  const qint64 mark = protocol_.mark();
  if (!storeFile(baz, in, why)) {
    protocol_.rewind(mark);
    leave(why);
    return;
  }
  in.close();
  ++counts_.loaded;
  if (!dir_.remove(name)) protocol_.writeLine(cp1251::encode(loadtext::notDeleted(currentPath_)));
  protocol_.flush();
}

bool Loader::storeFile(TableFile& baz, InputFile& in, QString& why) {
  for (int waited = 0; !baz.beginTransaction(); waited += kLockRetryMs) {
    if (baz.errorCode() != IsLocked || waited >= kLockWaitMs) {
      why = loadtext::storeFailed(baz.errorCode());
      return false;
    }
    QThread::msleep(kLockRetryMs);
  }
  Record payment(inptLayout());
  Record& pensioner = baz.record();
  qint64 stored = 0, rejected = 0;
  while (in.next(payment)) {
    ++count_;
    redisplay(false);
    buildPensionerRecord(payment, pensioner);
    if (baz.add()) {
      ++stored;
    } else if (baz.errorCode() == DuplicateKey) {
      ++rejected;
      reject(payment, DuplicateKey);
    } else {
      why = loadtext::storeFailed(baz.errorCode());
      baz.rollback();
      return false;
    }
  }
  if (in.problem() != EntryProblem::None) {
    why = loadtext::entryProblem(in.problem(), in.size());
    baz.rollback();
    return false;
  }
  redisplay(true);
  if (!baz.commit()) {
    why = loadtext::storeFailed(baz.errorCode());
    baz.rollback();
    return false;
  }
  counts_.stored += stored;
  counts_.rejected += rejected;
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
  protocol_.writeLine(cp1251::encode(loadtext::notLoaded(currentPath_, why)));
  protocol_.flush();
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

}  // namespace qor
