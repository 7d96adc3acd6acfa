#include "browse/PensionerListModel.h"

#include "platform/core/Cp1251.h"



namespace qor {
namespace {

struct ColumnSpec {
  const char16_t* header;
  int width;   // dialog units
  int indent;  // dialog units
  Qt::Alignment alignment;
  int picture;  // characters shown
};

// "87L(2)|M~Лицевой счет~@s24@190L(2)|M~ФИО~@s72@71L(2)|M~Выплатной период~@s20@40R(4)|M~Сумма~L(2)@n_10.2@"
constexpr ColumnSpec kColumns[] = {
    {u"Лицевой счет", 87, 2, Qt::AlignLeft, 24},
    {u"ФИО", 190, 2, Qt::AlignLeft, 72},
    {u"Выплатной период", 71, 2, Qt::AlignLeft, 20},
    {u"Сумма", 40, 4, Qt::AlignRight, 10},
};

}  // namespace

PensionerListModel::PensionerListModel(TableFile& baza01, QObject* parent)
    : QAbstractTableModel(parent), browse_(baza01, tableDef(TableId::BAZA01)) {}

int PensionerListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shownRows_;
}

int PensionerListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

int PensionerListModel::columnWidth(int column) { return kColumns[column].width; }
int PensionerListModel::columnIndent(int column) { return kColumns[column].indent; }
Qt::Alignment PensionerListModel::columnAlignment(int column) { return kColumns[column].alignment; }

QString PensionerListModel::amountText(double value) {
  // Ten positions with two decimals and no digit grouping, as the office's
  // other tools print amounts; a value too wide for the picture shows as #s.
  QString text = QString::number(value, 'f', 2);
  if (text == QLatin1String("-0.00")) text = QStringLiteral("0.00");
  if (text.size() > 10) text = QString(10, u'#');
  return text;
}

QString PensionerListModel::cellText(const BrowseRow& row, int column) {
  switch (column) {
    case LsColumn: return cp1251::decode(clip(row.ls));
    case FioColumn: return cp1251::decode(clip(row.fio));
    case GmColumn: return cp1251::decode(clip(row.gm));
    case VidColumn: return amountText(row.vid);
  }
  return {};
}

QVariant PensionerListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shownRows_) return {};
  const BrowseRow& row = browse_.rows()[index.row()];
  switch (role) {
    case Qt::DisplayRole: return cellText(row, index.column());
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(columnAlignment(index.column()) | Qt::AlignVCenter);
  }
  return {};
}

QVariant PensionerListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
  if (role == Qt::DisplayRole) return QString::fromUtf16(kColumns[section].header);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

bool PensionerListModel::ready() { return !browse_.needsReconnect() || browse_.reconnect(); }

void PensionerListModel::reportFailure() {
  if (browse_.failure()) emit readFailed(browse_.failure(), browse_.failedReopening());
}

template <typename Change>
void PensionerListModel::apply(Change change) {
  // While a read waits for the server, events go on being handled: a move
  // asked meanwhile would read over the same connection, and is dropped.
  if (busy_) return;
  busy_ = true;
  if (ready()) change();
  busy_ = false;
  const int rows = static_cast<int>(browse_.rows().size());
  if (rows > shownRows_) {
    beginInsertRows({}, shownRows_, rows - 1);
    shownRows_ = rows;
    endInsertRows();
  } else if (rows < shownRows_) {
    beginRemoveRows({}, rows, shownRows_ - 1);
    shownRows_ = rows;
    endRemoveRows();
  }
  if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, ColumnCount - 1));
  emit pageChanged();
  reportFailure();
}

bool PensionerListModel::loadCurrent(Record& into) {
  if (busy_) return false;
  busy_ = true;
  const bool loaded = ready() && browse_.loadCurrent(into);
  busy_ = false;
  return loaded;
}

void PensionerListModel::setOrder(int key) { apply([&] { browse_.setOrder(key); }); }
void PensionerListModel::setPageSize(int rows) { apply([&] { browse_.setPageSize(rows); }); }
void PensionerListModel::first() { apply([&] { browse_.first(); }); }
void PensionerListModel::last() { apply([&] { browse_.last(); }); }
void PensionerListModel::moveBy(int delta) { apply([&] { browse_.moveBy(delta); }); }
void PensionerListModel::pageBy(int pages) { apply([&] { browse_.pageBy(pages); }); }
void PensionerListModel::scrollBy(int rows) { apply([&] { browse_.scrollBy(rows); }); }
void PensionerListModel::setCurrent(int row) { apply([&] { browse_.setCurrent(row); }); }
void PensionerListModel::thumbTo(int step) { apply([&] { browse_.thumbTo(step); }); }
void PensionerListModel::refresh() { apply([&] { browse_.refresh(); }); }

void PensionerListModel::locate(const QString& text) {
  // The search text is what the person typed, in the code page of the keys;
  // a character the code page lacks cannot occur in a key and counts as '?'.
  const QByteArray bytes = cp1251::encode(text.left(KeysetBrowse::kLocatorLength));
  apply([&] { browse_.locate(bytes); });
}

}  // namespace qor
