#pragma once

#include "process/Context.h"

#include <QValidator>

#include <functional>

class QWidget;

namespace qor {

class NastrHistory;

// UPDATE_NASTR, the settings form. Called, not started, by the settings list
// on the list's own context: it takes the request from GlobalRequest (1 insert,
// 2 change, 3 delete), edits the context's NASTR record buffer as the list
// primed it, and returns once the form has closed, with the response in
// GlobalResponse (1 completed, 2 cancelled). A delete only asks for the
// confirmation and never shows the form. While the form is open the rest of
// the program stays usable: the call waits in an event loop of its own.
//
// `closed` runs once, with the response, as soon as the form has closed (at
// once when it is not shown). The call itself may return later: when the
// forms of two lists are open, the waits nest, and the one opened first
// returns only after the other.
void UPDATE_NASTR(ContextPtr context, NastrHistory& history,
                  const std::function<void(quint8 response)>& closed = {});

// Closes the settings form open on `context`, as its close box would (it
// asks first when something was changed). False when the form stays open.
bool closeOpenForm(const Context& context);

// Closes a window opened by addChildWindow (its sub-window in the frame).
void closeChildWindow(QWidget* window);

// Accepts only text that code page 1251 can hold, so that what is typed is
// stored as typed: a character outside it is refused as it is typed or
// pasted, never stored as "?".
class Cp1251Validator : public QValidator {
public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

}  // namespace qor
