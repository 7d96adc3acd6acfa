#pragma once

#include <QString>

namespace qor {

enum class MessageOrigin {
  Program,  // the program's own Russian boxes: text alone, OK
  Library,  // the standard messages of the table managers, forms and reports
};

enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

struct MessageBoxRequest {
  MessageOrigin origin = MessageOrigin::Program;
  QString title;  // empty for the program's boxes
  QString text;
  Buttons buttons = Buttons::Ok;
  Answer defaultAnswer = Answer::Ok;
  // The context of the procedure that asks (opaque; nullptr: not known). A
  // box in the program is modal to that procedure's window only.
  const void* owner = nullptr;
};

// Names the procedure on whose behalf the current thread asks, for as long as
// the scope lasts: every box asked meanwhile on this thread carries it as its
// owner. Scopes nest (a box may run other handlers that ask boxes of their
// own, and those end first), so a scope on the GUI thread is as sound as one
// around a worker's whole run.
//
//   BoxOwner owner(&context);
//   context.errors().throwMessage(Msg::ConfirmDelete);   // owner: &context
class BoxOwner {
public:
  explicit BoxOwner(const void* owner);
  ~BoxOwner();
  BoxOwner(const BoxOwner&) = delete;
  BoxOwner& operator=(const BoxOwner&) = delete;

  // The innermost owner named on this thread (nullptr: none).
  static const void* current();

private:
  const void* previous_;
};

// How a message reaches a person: a modal box in the program, a line on a
// stream for a command, a recorded call in a test. show() may be called from
// any thread and returns the answer once the person has given it.
class MessagePresenter {
public:
  virtual ~MessagePresenter() = default;
  virtual Answer show(const MessageBoxRequest& request) = 0;
};

}  // namespace qor
