#include "browse/ui/PensionerListWindow.h"

#include "process/Process.h"
#include "print/HandOff.h"
#include "browse/PensionerListModel.h"
#include "browse/ui/BrowseList.h"
#include "browse/ui/BrowseProcedures.h"
#include "loading/ui/LoadProcedures.h"
#include "print/ui/PrintProcedures.h"
#include "data/Dictionary.h"
#include "platform/core/ErrorManager.h"
#include "platform/widgets/ui/WindowPlatform.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>

namespace qor {
namespace {

constexpr QSize kDesignedSize(450, 290);

int baza01Key(const char* label) { return keyIndex(tableDef(TableId::BAZA01), label); }

}  // namespace

PensionerListWindow::PensionerListWindow(ContextPtr context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
  context_->enterProcedure("Browse_BAZA01");
  request_ = context_->globalRequest;
  context_->globalRequest = 0;
  context_->globalResponse = 0;

  // BAZA01 is opened through its managers, which report what goes wrong;
  // the list then reads the table file directly, by key.
  Dictionary& dictionary = context_->dictionary();
  dictionary.relate(TableId::BAZA01).open();
  dictionary.access(TableId::BAZA01).useFile();
  baza01_ = &dictionary.access(TableId::BAZA01).file();

  setObjectName(QStringLiteral("QuickWindow"));
  setWindowTitle(QStringLiteral("Список BAZA01 "));
  setFont(designFont(QStringLiteral("Times New Roman CYR"), 10, true));
  resizer_ = new Resizer(this, kDesignedSize);
  resize(resizer_->designedPixels());

  model_ = new PensionerListModel(*baza01_, this);
  watchReads();
  buildControls();
  starter_ = [process = &context_->process()](Procedure p) { startProcedure(*process, p); };
  // The order at opening: account numbers, tab 1.
  model_->setOrder(baza01Key("BAZ:KEY_LS"));
  resizer_->apply();
}

PensionerListWindow::~PensionerListWindow() {
  // The entries go after this destructor; their last focus-out must not
  // reach a list that is gone.
  lsLocator_->removeEventFilter(this);
  fioLocator_->removeEventFilter(this);
  delete model_;  // before the table it reads is closed
  model_ = nullptr;
  context_->dictionary().relate(TableId::BAZA01).close();
  context_->leaveProcedure();
}

void PensionerListWindow::buildControls() {
  sheet_ = labelled(new QTabWidget(this), "?CURRENTTAB");
  resizer_->add(sheet_, QRect(4, 4, 443, 268), ResizeKind::Stretch, true);
  auto* accountTab = labelled(new QWidget, "?TAB:2");
  auto* nameTab = labelled(new QWidget, "?TAB2");
  sheet_->addTab(accountTab, QStringLiteral("&1) По лиц.счету"));
  sheet_->addTab(nameTab, QStringLiteral("2) По ФИО"));

  // The list belongs to the window, above the sheet, so both tabs show it.
  list_ = labelled(new BrowseList(model_, this), "?BROWSE:1");
  setStatusMessage(list_, QStringLiteral("Список записей таблицы BAZA01"));
  resizer_->add(list_, QRect(8, 30, 434, 219), ResizeKind::Stretch);
  list_->raise();

  buildAccountTab(accountTab);
  buildNameTab(nameTab);

  auto* close = addButton(this, "?CLOSE", QStringLiteral("&Закрыть"), QRect(386, 274, 60, 14));
  close->setIcon(standardIcon(QStringLiteral("WACLOSE.ICO")));
  setStatusMessage(close, QStringLiteral("Закрыть окно"), QStringLiteral("Закрыть окно"));
  connect(close, &QPushButton::clicked, this, &PensionerListWindow::closeWindow);
  auto* fill = addButton(this, "?BUTTON6",
                         QStringLiteral("Заполнение поля ФИО (исп. при переходе на версию 2.01 от 28.07.2009г.)"),
                         QRect(4, 275, 257, 14));
  connect(fill, &QPushButton::clicked, this, [this] { start(ZAPOLN_FIO, false); });

  connect(sheet_, &QTabWidget::currentChanged, this, &PensionerListWindow::selectOrder);
  setTabOrder();
}

void PensionerListWindow::buildAccountTab(QWidget* page) {
  addText(page, "?STRING1", QStringLiteral("Для быстрого поиска введите Л/счет"), QPoint(8, 253));
  lsLocator_ = addLocator(page, "?BAZ:LS", 24, QRect(132, 255, 154, 12));
  auto* list = addButton(page, "?BUTTON7", QStringLiteral("Список"), QRect(293, 254, 36, 14));
  auto* roll = addButton(page, "?BUTTON2", QStringLiteral("Печать (рулон)"), QRect(334, 254, 57, 14));
  auto* win = addButton(page, "?BUTTON3", QStringLiteral("Печать (win)"), QRect(394, 254, 49, 14));
  addText(page, "?STRING2", QStringLiteral("и нажмите кл. \"TAB\""), QPoint(10, 262));
  connect(list, &QPushButton::clicked, this, [this] { start(PECH03, false); });
  connect(roll, &QPushButton::clicked, this, [this] { start(PECH01, true); });
  connect(win, &QPushButton::clicked, this, [this] { start(PECH02, true); });
}

void PensionerListWindow::buildNameTab(QWidget* page) {
  addText(page, "?STRING3", QStringLiteral("Для быстрого поиска введите ФИО"), QPoint(16, 252));
  fioLocator_ = addLocator(page, "?BAZ:FIO", 72, QRect(139, 255, 184, 12));
  auto* roll = addButton(page, "?BUTTON4", QStringLiteral("Печать (рулон)"), QRect(330, 253, 53, 14));
  auto* win = addButton(page, "?BUTTON5", QStringLiteral("Печать (win)"), QRect(388, 253, 53, 14));
  addText(page, "?STRING4", QStringLiteral("и нажмите кл. \"TAB\""), QPoint(16, 261));
  connect(roll, &QPushButton::clicked, this, [this] { start(PECH01, true); });
  connect(win, &QPushButton::clicked, this, [this] { start(PECH02, true); });
}

QPushButton* PensionerListWindow::addButton(QWidget* parent, const char* label, const QString& text,
                                            const QRect& du) {
  auto* button = labelled(new QPushButton(text, parent), label);
  button->setAutoDefault(false);
  resizer_->add(button, du, ResizeKind::Anchor);
  return button;
}

QLineEdit* PensionerListWindow::addLocator(QWidget* parent, const char* label, int picture,
                                           const QRect& du) {
  auto* entry = labelled(new QLineEdit(parent), label);
  // What is typed is what is searched: the locator compares at most 39
  // characters, and the picture may allow fewer.
  entry->setMaxLength(std::min(picture, KeysetBrowse::kLocatorLength));
  entry->installEventFilter(this);
  resizer_->add(entry, du, ResizeKind::Scale);
  return entry;
}

void PensionerListWindow::addText(QWidget* parent, const char* label, const QString& text,
                                  const QPoint& du) {
  auto* prompt = labelled(new QLabel(text, parent), label);
  prompt->setTextFormat(Qt::PlainText);
  // Sized to its text, as designed.
  const DialogUnits units(font());
  const QSize size = units.toUnits(prompt->sizeHint());
  resizer_->add(prompt, QRect(du, size), ResizeKind::Scale);
}

void PensionerListWindow::setTabOrder() {
  const char* order[] = {"?BROWSE:1", "?CURRENTTAB", "?BAZ:LS",  "?BUTTON7", "?BUTTON2", "?BUTTON3",
                         "?BAZ:FIO",  "?BUTTON4",    "?BUTTON5", "?CLOSE",   "?BUTTON6"};
  QWidget* previous = nullptr;
  for (const char* label : order) {
    QWidget* w = findChild<QWidget*>(QString::fromLatin1(label));
    if (previous && w) QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

void PensionerListWindow::selectOrder(int tab) {
  // The second tab lists by full name, the first by account number; the
  // highlighted pensioner stays highlighted.
  model_->setOrder(baza01Key(tab == 1 ? "BAZ:KEY_FIO" : "BAZ:KEY_LS"));
}

bool PensionerListWindow::eventFilter(QObject* watched, QEvent* event) {
  auto* entry = qobject_cast<QLineEdit*>(watched);
  if (entry && (entry == lsLocator_ || entry == fioLocator_)) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return || key == Qt::Key_Enter) {
        acceptLocator(entry);
        return true;
      }
    } else if (event->type() == QEvent::FocusOut) {
      // Leaving the entry accepts it too, unless the whole window lost the
      // focus (another window, a menu).
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) acceptLocator(entry);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void PensionerListWindow::acceptLocator(QLineEdit* entry) {
  if (accepting_ || !isVisible()) return;
  accepting_ = true;
  model_->locate(entry->text());
  list_->setFocus(Qt::OtherFocusReason);
  accepting_ = false;
}

void PensionerListWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shown_) {
    shown_ = true;
    list_->setFocus(Qt::OtherFocusReason);
    // Among the frame's children, activation moves between sub-windows
    // without the frame itself changing activation.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
      connect(sub, &QMdiSubWindow::windowStateChanged, this,
              [this](Qt::WindowStates before, Qt::WindowStates now) {
                if (now.testFlag(Qt::WindowActive) != before.testFlag(Qt::WindowActive))
                  activationChanged(now.testFlag(Qt::WindowActive));
              });
    }
  }
}

void PensionerListWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && shown_) activationChanged(isActiveWindow());
}

void PensionerListWindow::activationChanged(bool active) {
  // Coming back to the list shows what a load added in the meantime. After
  // a read that failed, the operator's next move reconnects: coming back
  // from its box is no move, and would only bring the box up again.
  if (!active) leftSinceShown_ = true;
  else if (leftSinceShown_ && !model_->browse().needsReconnect()) refresh();
}

void PensionerListWindow::watchReads() {
  // BAZA01 opened again through its managers, whose rules and messages
  // apply as at the first open (a server still away: "File Access Error").
  model_->browse().setReopen([this] {
    const BoxOwner owner(context_.get());
    baza01_->close();
    return context_->dictionary().access(TableId::BAZA01).useFile();
  });
  // A read that fails says so; the rows shown stay, never an empty list
  // that would read as "no pensioners".
  connect(model_, &PensionerListModel::readFailed, this, [this](const StorageError& error, bool reopening) {
    if (reopening) return;  // the managers have said why
    const BoxOwner owner(context_.get());
    FileManager& access = context_->dictionary().access(TableId::BAZA01);
    context_->errors().throwMessage(Msg::ReadFailed, access.name(), error.text);
  });
}

void PensionerListWindow::refresh() {
  if (model_) model_->refresh();
}

void PensionerListWindow::start(Procedure procedure, bool handOff) {
  // A print pressed a moment ago may still wait in the event queue, its
  // pensioner not yet read from BAZA02: it starts before the hand-off is
  // written again, so each press prints the pensioner it was pressed for.
  if (handOff) QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
  if (handOff && !writeHandOff()) return;
  starter_(procedure);
  refresh();
}

bool PensionerListWindow::writeHandOff() {
  const BoxOwner owner(context_.get());
  // The highlighted row's whole record; with an empty list a blank record,
  // so that no earlier pensioner is printed by mistake.
  Record& record = baza01_->record();
  const bool hasRow = model_->browse().currentRow() != nullptr;
  if (!hasRow) {
    record.clear();
  } else if (!model_->loadCurrent(record)) {
    if (model_->browse().failedReopening()) return false;  // the managers have said why
    context_->errors().message(
        QStringLiteral("Не удалось прочитать запись пенсионера (%1). Печать не запущена.")
            .arg(baza01_->error().text));
    return false;
  }
  TableFile& baza02 = context_->dictionary().file(TableId::BAZA02);
  StorageError error;
  if (HandOff::write(baza02, record.bytes(), error)) return true;
  context_->errors().message(
      QStringLiteral("Не удалось записать пенсионера для печати в файл %1 (%2). Печать не запущена.")
          .arg(baza02.path(), error.text));
  return false;
}

void PensionerListWindow::closeWindow() {
  context_->globalResponse = RequestCancelled;
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->close();
  else close();
}

}  // namespace qor
