#include "process/Process.h"
#include "browse/ui/BrowseProcedures.h"
#include "browse/NastrBrowse.h"
#include "browse/ui/UpdateNastr.h"
#include "platform/widgets/ui/DialogUnits.h"
#include "platform/gui/Fonts.h"
#include "platform/widgets/ui/Labels.h"
#include "platform/widgets/ui/Resizer.h"
#include "platform/widgets/ui/StandardIcons.h"
#include "platform/widgets/ui/StatusMessages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeWidget>

#include <functional>
#include <set>

namespace qor {

namespace {

// The list column "80L(2)|": left-aligned text indented by 2 dialog units,
// with a separator line at the column's right edge.
class ColumnDelegate : public QStyledItemDelegate {
public:
  ColumnDelegate(int indentPx, QObject* parent) : QStyledItemDelegate(parent), indent_(indentPx) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem o(option);
    initStyleOption(&o, index);
    const QWidget* view = option.widget;
    QStyle* style = view ? view->style() : QApplication::style();
    // The highlight spans the whole cell; only the text is indented.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &o, painter, view);
    const QRect cell = o.rect;
    o.rect.adjust(indent_, 0, 0, 0);
    o.state &= ~QStyle::State_HasFocus;
    style->drawControl(QStyle::CE_ItemViewItem, &o, painter, view);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(cell.topRight(), cell.bottomRight());
    painter->restore();
  }

private:
  int indent_;
};

// BROWSE_NASTR's window: the records of NASTR in file order, from which the
// settings form is called for an insert, a change or a delete.
class BrowseNastrWindow : public QWidget {
public:
  explicit BrowseNastrWindow(ContextPtr context);
  ~BrowseNastrWindow() override;

  void start();

protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  QPushButton* addButton(const char* label, const QString& text, const char* icon, const QString& message,
                         const QRect& du);
  void refresh(qint64 keepPosition, const std::set<qint64>* before = nullptr);
  int currentRow() const;
  void update(quint8 request);
  void updated(qint64 position, const std::set<qint64>* before);
  static quint8 run(const ContextPtr& context, NastrHistory& history, int procedureNumber, quint8 request,
                    const std::function<void(quint8)>& closed);

  ContextPtr context_;
  NastrBrowse browse_;
  quint8 request_ = 0;  // taken over from the starter, which never gives one
  Resizer* resizer_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QPushButton* insert_ = nullptr;
  QPushButton* change_ = nullptr;
  QPushButton* delete_ = nullptr;
  bool busy_ = false;
};

BrowseNastrWindow::BrowseNastrWindow(ContextPtr context) : context_(std::move(context)), browse_(*context_) {
  context_->enterProcedure("Browse_Nastr");
  request_ = context_->globalRequest;
  context_->globalRequest = 0;
  context_->globalResponse = 0;
  browse_.open();

  setObjectName(QStringLiteral("QuickWindow"));
  setWindowTitle(QStringLiteral("Файл настроек"));
  setFont(designFont(QStringLiteral("MS Sans Serif"), 8));
  const DialogUnits du(font());
  resizer_ = new Resizer(this, QSize(200, 124));
  resize(resizer_->designedPixels());

  list_ = labelled(new QTreeWidget(this), "?BROWSE:1");
  list_->setColumnCount(1);
  list_->setHeaderLabels({QStringLiteral("ПУТЬ")});
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setContextMenuPolicy(Qt::PreventContextMenu);
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(QHeaderView::Interactive);
  list_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list_->setColumnWidth(0, du.toPixelsX(80));
  list_->setItemDelegate(new ColumnDelegate(du.toPixelsX(2), list_));
  setStatusMessage(list_, QStringLiteral("Список записей таблицы NASTR"));
  resizer_->add(list_, QRect(8, 30, 171, 37), ResizeKind::Stretch);
  // Queued: the form's wait must not run inside the list's own mouse handling,
  // which goes on after the signal with a window that may have closed.
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { update(ChangeRecord); }, Qt::QueuedConnection);

  insert_ = addButton("?INSERT:3", QStringLiteral("&Добавить"), "WAINSERT.ICO", QStringLiteral("Добавить запись"),
                      QRect(9, 76, 57, 14));
  change_ = addButton("?CHANGE:3", QStringLiteral("&Изменить"), "WACHANGE.ICO", QStringLiteral("Изменить запись"),
                      QRect(73, 76, 57, 14));
  change_->setDefault(true);
  delete_ = addButton("?DELETE:3", QStringLiteral("&Удалить"), "WADELETE.ICO", QStringLiteral("Удалить запись"),
                      QRect(137, 76, 52, 14));
  connect(insert_, &QPushButton::clicked, this, [this] { update(InsertRecord); });
  connect(change_, &QPushButton::clicked, this, [this] { update(ChangeRecord); });
  connect(delete_, &QPushButton::clicked, this, [this] { update(DeleteRecord); });

  auto* sheet = labelled(new QTabWidget(this), "?CURRENTTAB");
  sheet->addTab(labelled(new QWidget, "?TAB:2"), QStringLiteral("&1) "));
  resizer_->add(sheet, QRect(4, 4, 191, 96), ResizeKind::Stretch, true);
  // The list and the buttons lie over the sheet but belong to the window.
  sheet->lower();

  auto* close = addButton("?CLOSE", QStringLiteral("&Закрыть"), "WACLOSE.ICO", QStringLiteral("Закрыть окно"),
                          QRect(130, 105, 60, 14));
  connect(close, &QPushButton::clicked, this, [this] { closeChildWindow(this); });

  refresh(-1);
}

BrowseNastrWindow::~BrowseNastrWindow() {
  browse_.close();
  context_->leaveProcedure();
}

QPushButton* BrowseNastrWindow::addButton(const char* label, const QString& text, const char* icon,
                                          const QString& message, const QRect& du) {
  auto* button = labelled(new QPushButton(standardIcon(QString::fromLatin1(icon)), text, this), label);
  setStatusMessage(button, message, message);
  resizer_->add(button, du, ResizeKind::Anchor);
  return button;
}

void BrowseNastrWindow::start() {
  resizer_->apply();
  list_->setFocus();
}

int BrowseNastrWindow::currentRow() const {
  QTreeWidgetItem* item = list_->currentItem();
  return item ? list_->indexOfTopLevelItem(item) : -1;
}

// Lists the table again and highlights the row of `keepPosition` (or the
// row not among `before`: the record just added), else the row that now
// stands where the highlighted one stood.
void BrowseNastrWindow::refresh(qint64 keepPosition, const std::set<qint64>* before) {
  const int oldRow = currentRow();
  browse_.refresh();
  if (before)
    for (const NastrRow& r : browse_.rows())
      if (!before->count(r.position)) keepPosition = r.position;
  list_->clear();
  QList<QTreeWidgetItem*> items;
  for (const NastrRow& row : browse_.rows()) items.append(new QTreeWidgetItem(QStringList{row.text()}));
  list_->addTopLevelItems(items);
  int row = browse_.rowOf(keepPosition);
  if (row < 0) row = std::min(std::max(oldRow, 0), list_->topLevelItemCount() - 1);
  if (row >= 0) list_->setCurrentItem(list_->topLevelItem(row));
  change_->setEnabled(browse_.hasRows());
  delete_->setEnabled(browse_.hasRows());
}

void BrowseNastrWindow::update(quint8 request) {
  if (busy_) return;
  const int row = currentRow();
  if (request != InsertRecord && row < 0) return;
  const qint64 position = row >= 0 ? browse_.rows()[size_t(row)].position : -1;
  std::set<qint64> before;
  for (const NastrRow& r : browse_.rows()) before.insert(r.position);

  if (!browse_.prime(request, row)) {
    refresh(position);  // the record has gone meanwhile
    return;
  }
  busy_ = true;
  setEnabled(false);
  // The list comes back as soon as its form has closed, even while the wait
  // itself is held up by the form of another list opened after this one.
  // The window may also be closed meanwhile (closing it closes its form
  // first); it then goes as soon as an event loop can delete it.
  QPointer<BrowseNastrWindow> alive(this);
  run(context_, browse_.history(), 1, request, [alive, position, request, before](quint8 response) {
    if (alive) alive->updated(position, request == InsertRecord && response == RequestCompleted ? &before : nullptr);
  });
}

// After the form: the list is usable again and shows the table as it now is.
void BrowseNastrWindow::updated(qint64 position, const std::set<qint64>* before) {
  setEnabled(true);
  busy_ = false;
  refresh(position, before);
  if (!isVisible()) return;  // closed while it waited
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()); sub && sub->mdiArea())
    sub->mdiArea()->setActiveSubWindow(sub);
  list_->setFocus();
}

// The browse's update procedure: every number calls the settings form on
// this window's context and answers with the form's response.
quint8 BrowseNastrWindow::run(const ContextPtr& context, NastrHistory& history, int, quint8 request,
                              const std::function<void(quint8)>& closed) {
  const ContextPtr keep = context;  // outlives this window if it closes meanwhile
  keep->globalRequest = request;
  UPDATE_NASTR(keep, history, closed);
  return keep->globalResponse;
}

void BrowseNastrWindow::closeEvent(QCloseEvent* event) {
  // The list's form closes first, and may keep both open.
  if (busy_ && !closeOpenForm(*context_)) {
    event->ignore();
    return;
  }
  context_->globalResponse = RequestCancelled;
  event->accept();
}

void BrowseNastrWindow::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && !(event->modifiers() & ~Qt::KeypadModifier)) {
    // Enter presses the focused button, else the default one (a change).
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    if (!button) button = change_;
    if (button->isEnabled()) button->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace

void BROWSE_NASTR(ContextPtr context) {
  const BoxOwner owner(context.get());  // as BROWSE_BAZA01's
  auto* window = new BrowseNastrWindow(context);
  // The window names its procedure itself: first, before it takes the request.
  ChildWindowOptions options;
  options.placementSection = QStringLiteral("Browse_Nastr");
  addChildWindow(std::move(context), window, options);
  window->start();
}

}  // namespace qor
