#pragma once

#include "platform/core/MessagePresenter.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

namespace qor {

// The standard messages of the class library, with their titles and texts.
enum class Msg {
  OpenFailed,            // "File Access Error"
  CloseFailed,           // "File Access Error"
  ReadFailed,            // "File Access Error"
  CreateFailed,          // "File Creation Error"
  AccessDenied,          // "Access Denied"
  InvalidKey,            // "Invalid Key"
  KeyNotBuilt,           // "Key was not built"
  TransactionCancelled,  // "Transaction cancelled"
  AddFailed,             // "Record Not Added"
  ChangeFailed,          // "Record Not Changed"
  DeleteFailed,          // "Record Not Deleted"
  ConfirmDelete,         // "Confirm Delete" (yes/no)
  ConfirmCancel,         // "Changes will be lost!" (yes/no)
  NoRecords,             // "No Records"
};

// One error manager for the process. It keeps, for every context, the stack
// of procedure names that run there, and hands each message to the presenter.
class ErrorManager {
public:
  ErrorManager();

  void setPresenter(std::shared_ptr<MessagePresenter> presenter);
  std::shared_ptr<MessagePresenter> presenter() const;

  // A standard message; %File and %ErrorText are replaced.
  Answer throwMessage(Msg id, const QString& file = {}, const QString& errorText = {});
  // The program's own box: text alone, OK.
  void message(const QString& text);
  Answer show(const MessageBoxRequest& request);

  static QString title(Msg id);
  static QString text(Msg id, const QString& file, const QString& errorText);

  // Procedure names per context (contexts are identified by an opaque key).
  void pushProcedure(const void* context, const QString& name);
  void popProcedure(const void* context);
  QString currentProcedure(const void* context) const;

private:
  mutable QMutex mutex_;
  std::shared_ptr<MessagePresenter> presenter_;
  QHash<const void*, QStringList> procedures_;
};

// Writes every message as one line: the program's boxes to `out`, the
// library's to `err` ("Title: text"); yes/no questions take their default.
class StreamPresenter : public MessagePresenter {
public:
  StreamPresenter(FILE* out, FILE* err) : out_(out), err_(err) {}
  Answer show(const MessageBoxRequest& request) override;

private:
  QMutex mutex_;
  FILE* out_;
  FILE* err_;
};

}  // namespace qor
