#pragma once

#include <QByteArray>
#include <QString>

namespace qor::bench {

// The floor of `qor print list --pdf`: the same PDF drawn by a bare loop,
// with none of the program's report code. It opens BAZA01 of `root` (on the
// server `database` when not empty) through the same storage layer, under
// the same owner key, and reads every record in BAZ:KEY_FIO order through
// that layer's plainest read (readByKey in large batches, drawing as the
// batches come, so it holds no more of the table than a batch), and draws
// into a QPdfWriter exactly what the program's pages hold: the header's
// title, box, line and captions, per record the three frame lines, the row
// number, account, period and name and the line under them, and the footer's
// date, time and page number, in the same fonts at the same places.
//
// The generated names all fit their columns, so the loop cuts no text at a
// column's edge (the program would, for a longer one); the one text it cuts
// is the footer's "Time:", wider than its box on every page of the program's
// too. Returns the number of pages written, or -1 when the table could not
// be read.
int writeListFloor(const QString& root, const QByteArray& database, const QString& pdf);

// The same read alone, nothing drawn: what of the floor's time is the
// table's. Returns the characters read, or -1 when the table could not be read.
qint64 readListAlone(const QString& root, const QByteArray& database);

}  // namespace qor::bench
