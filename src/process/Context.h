#pragma once

#include <QtGlobal>

#include <memory>

namespace qor {

class Process;
class Dictionary;  // data/Dictionary.h, which gives contexts their tables (ContextTables)
class ErrorManager;

// How a context gets its tables and managers: the tables are the floor
// above this one (data/), which hands its maker and its remover over once,
// as the program starts (Dictionary.cpp does, when it is linked in; nothing
// can use a context's tables without it). Make is DCTINIT, drop DCTKILL.
struct ContextTables {
  Dictionary* (*make)(Process& process) = nullptr;
  void (*drop)(Dictionary* tables) = nullptr;
};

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

  // Called once, before the first context is made (see ContextTables).
  static bool useTables(ContextTables tables);

  quint8 globalRequest = 0;
  quint8 globalResponse = 0;

  // The procedure's name with the error manager, for as long as it runs.
  void enterProcedure(const char* name);
  void leaveProcedure();

private:
  Process& process_;
  std::unique_ptr<Dictionary, void (*)(Dictionary*)> dictionary_;
};

using ContextPtr = std::shared_ptr<Context>;

// Request and response codes between a list and its update form.
enum Request : quint8 { InsertRecord = 1, ChangeRecord = 2, DeleteRecord = 3 };
enum Response : quint8 { RequestCompleted = 1, RequestCancelled = 2 };

}  // namespace qor
