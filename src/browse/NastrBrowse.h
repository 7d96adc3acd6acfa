#pragma once

#include "process/Context.h"
#include "browse/NastrUpdate.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace qor {

// One row of the settings list: the input directory and where its record
// lies in file order.
struct NastrRow {
  qint64 position = 0;
  QByteArray putIn;  // NAS:PUT_IN, 100 bytes of code page 1251

  QString text() const;  // decoded, trailing blanks removed
};

// What BROWSE_NASTR's browse does with NASTR, apart from its widgets: it
// opens the table for the window, lists every record in file order, and
// loads the record buffer for an update (cleared for an insert, the row's
// record for a change or a delete). It also keeps the form's history, which
// lives as long as the list window.
class NastrBrowse {
public:
  explicit NastrBrowse(Context& context);
  ~NastrBrowse();

  NastrBrowse(const NastrBrowse&) = delete;
  NastrBrowse& operator=(const NastrBrowse&) = delete;

  bool open();
  void close();

  // Reads the table again; the rows come in file order.
  void refresh();
  const std::vector<NastrRow>& rows() const { return rows_; }
  bool hasRows() const { return !rows_.empty(); }
  // The row of a record position, or -1.
  int rowOf(qint64 position) const;

  // Before the form is called: false when the row's record cannot be read
  // (deleted meanwhile by another window), and the request then ends.
  bool prime(quint8 request, int row);

  NastrHistory& history() { return history_; }

private:
  Context& context_;
  NastrHistory history_;
  std::vector<NastrRow> rows_;
  bool opened_ = false;
};

}  // namespace qor
