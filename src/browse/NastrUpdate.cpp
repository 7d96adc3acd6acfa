#include "browse/NastrUpdate.h"

#include "process/Process.h"
#include "data/Dictionary.h"
#include "data/OfficeFolders.h"
#include "data/FileManager.h"
#include "platform/core/ErrorManager.h"

namespace qor {

NastrHistory::NastrHistory() : record_(nastrLayout()) {}

NastrUpdate::NastrUpdate(Context& context, NastrHistory& history)
    : context_(context), history_(history) {}

NastrUpdate::~NastrUpdate() {
  if (entered_) close();
}

FileManager& NastrUpdate::access() { return context_.dictionary().access(TableId::NASTR); }
RelationManager& NastrUpdate::relate() { return context_.dictionary().relate(TableId::NASTR); }
Record& NastrUpdate::record() { return access().record(); }

bool NastrUpdate::open() {
  const BoxOwner owner(&context_);  // its boxes belong to the form's window (the list's for a delete)
  context_.enterProcedure("UPDATE_NASTR");
  entered_ = true;
  request_ = context_.globalRequest;
  context_.globalRequest = 0;
  context_.globalResponse = 0;
  response_ = RequestCancelled;

  if (request_ != InsertRecord && request_ != ChangeRecord && request_ != DeleteRecord) return false;
  if (!relate().open()) return false;
  opened_ = true;

  // The list has cleared the buffer (insert) or loaded the highlighted record
  // into it, which leaves the file positioned on that record (change, delete).
  atOpen_ = record().bytes();
  loaded_ = atOpen_;
  position_ = access().file().position();

  if (request_ == DeleteRecord) {
    if (context_.errors().throwMessage(Msg::ConfirmDelete) == Answer::Yes && relate().deleteRecord())
      response_ = RequestCompleted;
    return false;
  }
  return true;
}

void NastrUpdate::close() {
  if (!entered_) return;
  if (opened_) relate().close();
  opened_ = false;
  context_.globalResponse = response_;
  context_.leaveProcedure();
  entered_ = false;
}

QString NastrUpdate::caption() const {
  switch (request_) {
    case InsertRecord: return QStringLiteral("Запись будет добавлена");
    case ChangeRecord: return QStringLiteral("Запись будет изменена");
    default: return {};
  }
}

bool NastrUpdate::changed() { return record().bytes() != atOpen_; }

void NastrUpdate::restoreFromHistory(int field) {
  record().setRaw(field, history_.record().raw(field));
}

bool NastrUpdate::accept() {
  const BoxOwner owner(&context_);  // its boxes belong to the form's window (the list's for a delete)
  history_.record().assign(record().bytes());
  if ((request_ == InsertRecord || request_ == ChangeRecord) && !foldersFit()) return false;
  if (request_ == InsertRecord) {
    if (!access().insert()) return false;
    response_ = RequestCompleted;
    return true;
  }
  if (request_ != ChangeRecord) return true;
  if (!changed()) {
    response_ = RequestCancelled;
    return true;
  }
  if (!write()) return false;
  response_ = RequestCompleted;
  return true;
}

// Reads the stored record again before writing over it: the loaded record
// may have been changed or deleted by another list window while this form
// was open. The edited values stay in the buffer whatever happens.
bool NastrUpdate::write() {
  const QByteArray edited = record().bytes();
  const bool found = access().fetch(position_);
  const QByteArray stored = found ? record().bytes() : QByteArray();
  record().assign(edited);
  if (!found) {
    reportChangeFailed(QStringLiteral("the record was deleted by another window"));
    return false;
  }
  if (stored != loaded_) {
    // Told once; a second OK deliberately writes over the other change.
    loaded_ = stored;
    reportChangeFailed(
        QStringLiteral("the record was changed by another window; press OK again to overwrite it"));
    return false;
  }
  return relate().update();
}

// The one check the form makes: on a server, no relative folder (see
// officeFolderFits). Reported as the add or change it stops.
bool NastrUpdate::foldersFit() {
  for (const auto& [field, what] : {std::pair{NAS::PUT_IN, "the input folder"}, {NAS::PUT_PROT, "the protocol folder"}}) {
    const QString folder = record().string(field);
    if (officeFolderFits(context_.process(), folder)) continue;
    context_.errors().throwMessage(request_ == InsertRecord ? Msg::AddFailed : Msg::ChangeFailed, access().name(),
                                   relativeOfficeFolder(QLatin1String(what), folder));
    return false;
  }
  return true;
}

void NastrUpdate::reportChangeFailed(const QString& why) {
  context_.errors().throwMessage(Msg::ChangeFailed, access().name(), why);
}

bool NastrUpdate::mayDiscard() {
  const BoxOwner owner(&context_);  // its boxes belong to the form's window (the list's for a delete)
  const bool editing = request_ == InsertRecord || request_ == ChangeRecord;
  return !(editing && changed() && context_.errors().throwMessage(Msg::ConfirmCancel) != Answer::Yes);
}

void NastrUpdate::discard() { response_ = RequestCancelled; }

bool NastrUpdate::cancel() {
  if (!mayDiscard()) return false;
  discard();
  return true;
}

}  // namespace qor
