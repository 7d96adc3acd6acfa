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
