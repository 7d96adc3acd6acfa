/*
 * Turns message ids or ready texts into box requests and passes them to a replaceable presenter,
 * whose answer goes back to the caller. A standard message gets its title and text from two
 * switches, then joins the program's own boxes in one show(), which fills in the owner that the
 * innermost BoxOwner scope left for the thread. One mutex guards the presenter pointer and the
 * per-context procedure stacks, but is not held while a box is up. A stream presenter serves until
 * another is set.
 */
#include "platform/core/ErrorManager.h"

#include <QMutexLocker>

#include <cstdio>

namespace qor {
namespace {

// Per thread, so a scope opened on a worker never becomes the owner of a box that another thread
// asks.
thread_local const void* currentOwner = nullptr;

}  // namespace

// Saving the outer owner makes the scopes a stack without a container: with A open, then B, the
// end of B puts A back. Scopes must therefore end in reverse order, on the thread that opened
// them.
BoxOwner::BoxOwner(const void* owner) : previous_(currentOwner) { currentOwner = owner; }
BoxOwner::~BoxOwner() { currentOwner = previous_; }
const void* BoxOwner::current() { return currentOwner; }

ErrorManager::ErrorManager() : presenter_(std::make_shared<StreamPresenter>(stdout, stderr)) {}

void ErrorManager::setPresenter(std::shared_ptr<MessagePresenter> presenter) {
  QMutexLocker lock(&mutex_);
  presenter_ = std::move(presenter);
}

// Returns a counted copy, so a presenter in use stays alive even if setPresenter() replaces it
// meanwhile.
std::shared_ptr<MessagePresenter> ErrorManager::presenter() const {
  QMutexLocker lock(&mutex_);
  return presenter_;
}

QString ErrorManager::title(Msg id) {
  switch (id) {
    case Msg::OpenFailed:
    case Msg::CloseFailed:
    case Msg::ReadFailed: return QStringLiteral("File Access Error");
    case Msg::CreateFailed: return QStringLiteral("File Creation Error");
    case Msg::AccessDenied: return QStringLiteral("Access Denied");
    case Msg::InvalidKey: return QStringLiteral("Invalid Key");
    case Msg::KeyNotBuilt: return QStringLiteral("Key was not built");
    case Msg::TransactionCancelled: return QStringLiteral("Transaction cancelled");
    case Msg::AddFailed: return QStringLiteral("Record Not Added");
    case Msg::ChangeFailed: return QStringLiteral("Record Not Changed");
    case Msg::DeleteFailed: return QStringLiteral("Record Not Deleted");
    case Msg::ConfirmDelete: return QStringLiteral("Confirm Delete");
    case Msg::ConfirmCancel: return QStringLiteral("Changes will be lost!");
    case Msg::NoRecords: return QStringLiteral("No Records");
  }
  // Reached only for a value outside the enumerators; leaving out a default case lets compilers
  // warn when a new Msg has no title.
  return {};
}

QString ErrorManager::text(Msg id, const QString& file, const QString& errorText) {
  QString t;
  switch (id) {
    case Msg::OpenFailed: t = QStringLiteral("File %File could not be opened.  Error: %ErrorText."); break;
    case Msg::CloseFailed: t = QStringLiteral("File %File could not be closed.  Error: %ErrorText."); break;
    case Msg::ReadFailed: t = QStringLiteral("File %File could not be read.  Error: %ErrorText."); break;
    case Msg::CreateFailed: t = QStringLiteral("Error: (%ErrorText) creating %File."); break;
    case Msg::AccessDenied: t = QStringLiteral("Could not get write access to %File so trying read-only."); break;
    case Msg::InvalidKey: t = QStringLiteral("%File key file is invalid. Key must be rebuilt."); break;
    case Msg::KeyNotBuilt: t = QStringLiteral("Error: (%ErrorText) repairing key for %File."); break;
    case Msg::TransactionCancelled:
      t = QStringLiteral("Error: (%ErrorText) attempting to frame the transaction on %File.");
      break;
    case Msg::AddFailed: t = QStringLiteral("Error: (%ErrorText) adding a record to %File."); break;
    case Msg::ChangeFailed: t = QStringLiteral("Error: (%ErrorText) changing a record of %File."); break;
    case Msg::DeleteFailed: t = QStringLiteral("Error: (%ErrorText) deleting a record of %File."); break;
    case Msg::ConfirmDelete: t = QStringLiteral("Are you sure you want to delete the highlighted record?"); break;
    case Msg::ConfirmCancel: t = QStringLiteral("Are you sure you want to cancel?"); break;
    case Msg::NoRecords: t = QStringLiteral("There are no records available to process."); break;
  }
  // Replaces every occurrence and does nothing where a text lacks the placeholder, so the
  // confirmations ignore both arguments.
  t.replace(QStringLiteral("%File"), file);
  t.replace(QStringLiteral("%ErrorText"), errorText);
  return t;
}

Answer ErrorManager::throwMessage(Msg id, const QString& file, const QString& errorText) {
  MessageBoxRequest r;
  r.origin = MessageOrigin::Library;
  r.title = title(id);
  r.text = text(id, file, errorText);
  if (id == Msg::ConfirmDelete || id == Msg::ConfirmCancel) {
    r.buttons = Buttons::YesNo;
    // The default decides when nobody can be asked: a deletion then goes ahead (Yes), while a
    // cancel that would lose changes does not (No).
    r.defaultAnswer = id == Msg::ConfirmDelete ? Answer::Yes : Answer::No;
  }
  return show(r);
}

void ErrorManager::message(const QString& text) {
  // The request's defaults already describe this box: program origin, no title, an OK button.
  MessageBoxRequest r;
  r.text = text;
  show(r);
}

Answer ErrorManager::show(const MessageBoxRequest& request) {
  // presenter() releases the mutex before the box opens. Handlers that run during a modal box may
  // call this manager again, and holding the non-recursive mutex here would deadlock them.
  std::shared_ptr<MessagePresenter> p = presenter();
  if (!p) return request.defaultAnswer;
  MessageBoxRequest r = request;
  // An owner set by the caller wins; the thread's scope only fills an empty one.
  if (!r.owner) r.owner = BoxOwner::current();
  return p->show(r);
}

void ErrorManager::pushProcedure(const void* context, const QString& name) {
  QMutexLocker lock(&mutex_);
  procedures_[context].append(name);
}

void ErrorManager::popProcedure(const void* context) {
  QMutexLocker lock(&mutex_);
  auto it = procedures_.find(context);
  if (it == procedures_.end()) return;
  if (!it->isEmpty()) it->removeLast();
  // Dropping an emptied stack keeps the hash from growing with contexts that have finished. A pop
  // for an unknown context is ignored.
  if (it->isEmpty()) procedures_.erase(it);
}

QString ErrorManager::currentProcedure(const void* context) const {
  QMutexLocker lock(&mutex_);
  auto it = procedures_.constFind(context);
  return it == procedures_.constEnd() || it->isEmpty() ? QString() : it->last();
}

Answer StreamPresenter::show(const MessageBoxRequest& request) {
  // Keeps messages from several threads from mixing on the streams; this mutex is separate from
  // the manager's.
  QMutexLocker lock(&mutex_);
  if (request.origin == MessageOrigin::Program) {
    std::fprintf(out_, "%s\n", request.text.toUtf8().constData());
    std::fflush(out_);
  } else {
    std::fprintf(err_, "%s: %s\n", request.title.toUtf8().constData(), request.text.toUtf8().constData());
    std::fflush(err_);
  }
  return request.buttons == Buttons::Ok ? Answer::Ok : request.defaultAnswer;
}

}  // namespace qor
