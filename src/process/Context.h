#pragma once

#include <QtGlobal>

#include <memory>

namespace qor {

class Process;
class Dictionary;
class ErrorManager;

// What a started procedure owns for itself: the request and response codes,
// its own instance and record buffer of each of the four tables and its own
// table managers (made as the context is created, removed as it goes). Every
// started procedure gets a fresh one; contexts are passed explicitly and
// never shared between two procedures that run at the same time.
class Context {
public:
  explicit Context(Process& process);
  ~Context();

  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  Process& process() { return process_; }
  ErrorManager& errors();
  Dictionary& dictionary() { return *dictionary_; }

  quint8 globalRequest = 0;
  quint8 globalResponse = 0;

  // The procedure's name with the error manager, for as long as it runs.
  void enterProcedure(const char* name);
  void leaveProcedure();

private:
  Process& process_;
  std::unique_ptr<Dictionary> dictionary_;
};

using ContextPtr = std::shared_ptr<Context>;

// Request and response codes between a list and its update form.
enum Request : quint8 { InsertRecord = 1, ChangeRecord = 2, DeleteRecord = 3 };
enum Response : quint8 { RequestCompleted = 1, RequestCancelled = 2 };

}  // namespace qor
