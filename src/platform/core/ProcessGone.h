#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qor {

// Whether the process of this id has gone: what a file named after the
// process that made it (a temporary copy, a half-built table) is judged by
// before it is cleared away. This process and any id that cannot be one are
// never gone, nor is one that exists but may not be signalled.
bool processGone(qint64 pid);

// The entries of `dir` (of the kinds `filters` admits) named `prefix`, then
// the id of the process that made them, then what `rest` allows after it,
// whose process has gone: what a process that died left there. Only their
// names, in `dir`; one of a process that runs (this one's too) may be work
// in progress and is not among them.
enum class AfterId { Nothing, Dash, DashHex };
QStringList leftoversOfGoneProcesses(const QDir& dir, const QString& prefix, AfterId rest, QDir::Filters filters);

}  // namespace qor
