/*
 * Opens a table at its first real use and reports storage failures through the process's error
 * manager. open() only counts users; useFile(), which the reads and changes here go through, opens
 * the file, and the close() that brings the count to zero closes it. Failed reads return false and
 * leave the file's error to the caller, while failed changes are also reported. Update and delete
 * each run in a transaction of their own.
 */
#include "data/FileManager.h"

#include "process/Process.h"

namespace qor {

FileManager::FileManager(Process& process, const TableDef& def, TableFile& file)
    : process_(process), def_(def), file_(file) {}

FileManager::~FileManager() {
  if (file_.isOpen() && !file_.close())
    process_.errors().throwMessage(Msg::CloseFailed, name(), file_.error().text);
}

QString FileManager::name() const {
  return setUp_ ? file_.path() : QString::fromLatin1(def_.label);
}

bool FileManager::setUp() {
  if (setUp_) return true;
  setUp_ = true;
  keys_.clear();
  for (const KeyDef& k : def_.keys) keys_ << QString::fromLatin1(k.label);
  return true;
}

bool FileManager::open() {
  ++opens_;
  return true;  // the file itself opens at the first real use
}

bool FileManager::close() {
  // An unmatched close is ignored, so the count stays at zero or above. After two opens, the first
  // close leaves 1 and the file open; the second reaches 0 and closes it.
  if (opens_ == 0) return true;
  if (--opens_ > 0 || !file_.isOpen()) return true;
  if (!file_.close()) {
    process_.errors().throwMessage(Msg::CloseFailed, name(), file_.error().text);
    return false;
  }
  return true;
}

bool FileManager::useFile() {
  setUp();
  // The count is not consulted: a file used without open() stays open until a later counted close
  // or the destructor.
  if (file_.isOpen()) return true;
  return openFile();
}

bool FileManager::openFile() {
  ErrorManager& errors = process_.errors();
  auto openShared = [this] {
    // Only a lock earns a second try, made after the Recover option is sent; other failures return
    // at once with their error code intact for the tests below.
    if (file_.open(OpenMode::Shared) || file_.errorCode() != IsLocked) return file_.isOpen();
    file_.sendOption(QByteArrayLiteral("Recover=") + QByteArray::number(kLockRecoverySeconds));
    return file_.open(OpenMode::Shared);
  };
  bool opened = openShared();
  if (!opened && (file_.errorCode() == FileNotFound || file_.errorCode() == PathNotFound) &&
      def_.createWhenMissing) {
    // Created only when really missing: create() refuses to replace a file,
    // and one that appeared meanwhile (another context won) is simply opened,
    // with the same wait for a lock as any open: the process that made it
    // may be holding it for a moment.
    if (!file_.createIfMissing()) {
      errors.throwMessage(Msg::CreateFailed, name(), file_.error().text);
      return false;
    }
    opened = openShared();
  }
  // A login the server refused is no matter of write access: it is reported
  // once, as it is, and not tried again read-only.
  if (!opened && file_.errorCode() == AccessDenied && !file_.error().loginRefused) {
    errors.throwMessage(Msg::AccessDenied, name());
    opened = file_.open(OpenMode::ReadOnly);
  }
  if (!opened) {
    errors.throwMessage(Msg::OpenFailed, name(), file_.error().text);
    return false;
  }
  // This code can accompany a successful open. A failed rebuild is reported, yet the table stays
  // open and usable to the caller.
  if (file_.errorCode() == KeyNeedsRebuild) {
    errors.throwMessage(Msg::InvalidKey, name());
    if (!file_.rebuildKeys()) errors.throwMessage(Msg::KeyNotBuilt, name(), file_.error().text);
  }
  return true;
}

bool FileManager::setStart() { return useFile() && file_.setStart(); }
bool FileManager::next() { return useFile() && file_.next(); }
bool FileManager::fetch(qint64 position) { return useFile() && file_.fetch(position); }

bool FileManager::readByKey(int key, const KeyPosition* from, bool forward, bool inclusive,
                            int limit, std::vector<StoredRecord>& out) {
  // Cleared before the open is tried, so a failure cannot leave the previous page in the caller's
  // hands.
  out.clear();
  return useFile() && file_.readByKey(key, from, forward, inclusive, limit, out);
}

bool FileManager::readKeysByKey(int key, const KeyPosition* from, bool forward, bool inclusive,
                                int limit, std::vector<KeyPosition>& out) {
  out.clear();
  return useFile() && file_.readKeysByKey(key, from, forward, inclusive, limit, out);
}

bool FileManager::insert() {
  if (!useFile()) return false;
  if (file_.add()) return true;
  process_.errors().throwMessage(Msg::AddFailed, name(), file_.error().text);
  return false;
}

// The change is passed as a member pointer, so rewrite and erase share one begin, commit and
// rollback path.
bool FileManager::framed(bool (TableFile::*change)(), Msg failure) {
  if (!useFile()) return false;
  ErrorManager& errors = process_.errors();
  if (!file_.beginTransaction(kTransactionWaitMs)) {
    errors.throwMessage(Msg::TransactionCancelled, name(), file_.error().text);
    return false;
  }
  if (!(file_.*change)()) {
    // Copied before rollback(), which may replace the file's error with its own.
    const StorageError why = file_.error();
    file_.rollback();
    errors.throwMessage(failure, name(), why.text);
    return false;
  }
  if (!file_.commit()) {
    const StorageError why = file_.error();
    file_.rollback();
    errors.throwMessage(failure, name(), why.text);
    return false;
  }
  return true;
}

bool FileManager::update() { return framed(&TableFile::rewrite, Msg::ChangeFailed); }
bool FileManager::deleteRecord() { return framed(&TableFile::erase, Msg::DeleteFailed); }

}  // namespace qor
