#pragma once

#include "browse/KeysetBrowse.h"

#include <QAbstractTableModel>

namespace qor {

// The pensioner list as an item model of the rows in view only: rowCount()
// is the page, never the table. Navigation goes through this model so that
// every change of the page reaches the view as row and data notifications
// (never a model reset, which would throw away the user's column widths).
class PensionerListModel : public QAbstractTableModel {
  Q_OBJECT

public:
  enum Column { LsColumn, FioColumn, GmColumn, VidColumn, ColumnCount };

  PensionerListModel(TableFile& baza01, QObject* parent = nullptr);

  KeysetBrowse& browse() { return browse_; }
  const KeysetBrowse& browse() const { return browse_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The column layout of the list: widths and indents in dialog units.
  static int columnWidth(int column);
  static int columnIndent(int column);
  static Qt::Alignment columnAlignment(int column);

  // The text of a cell as its picture shows it (@s24, @s72, @s20, @n_10.2).
  static QString cellText(const BrowseRow& row, int column);
  static QString amountText(double value);  // @n_10.2

  int currentRow() const { return browse_.current(); }

  // Each runs `change` on the browse, then tells the views what changed.
  void setOrder(int key);
  void setPageSize(int rows);
  void first();
  void last();
  void locate(const QString& text);
  void moveBy(int delta);
  void pageBy(int pages);
  void scrollBy(int rows);
  void setCurrent(int row);
  void thumbTo(int step);
  void refresh();
  // The whole highlighted record into `into`, as KeysetBrowse::loadCurrent,
  // reconnecting first when an earlier read failed.
  bool loadCurrent(Record& into);

  // Whether a change is under way (waiting for the server): the view's
  // events that arrive meanwhile ask for nothing.
  bool busy() const { return busy_; }

signals:
  // The page or its highlighted row changed.
  void pageChanged();
  // A change could not read the table: the page stays as it was shown, and
  // the next change reconnects first. `reopening`: the table could not be
  // opened again (its opener has said so); otherwise a read failed.
  void readFailed(const StorageError& error, bool reopening);

private:
  template <typename Change>
  void apply(Change change);

  bool ready();  // reconnected when a read failed before; false when it could not
  void reportFailure();

  KeysetBrowse browse_;
  int shownRows_ = 0;
  bool busy_ = false;
};

}  // namespace qor
