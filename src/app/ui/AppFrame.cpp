#include "app/ui/AppFrame.h"
#include "app/ui/ProgramIcon.h"

#include "process/Process.h"
#include "process/ui/Procedures.h"
#include "browse/ui/BrowseProcedures.h"
#include "loading/ui/LoadProcedures.h"
#include "platform/widgets/ui/CloseQuery.h"
#include "platform/widgets/ui/DialogUnits.h"
#include "platform/gui/Fonts.h"
#include "platform/widgets/ui/GuiMessagePresenter.h"
#include "platform/widgets/ui/Labels.h"
#include "platform/widgets/ui/ProgramPrinter.h"
#include "platform/widgets/ui/StandardIcons.h"
#include "platform/widgets/ui/StatusMessages.h"
#include "platform/widgets/ui/WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QStatusTipEvent>

namespace qor {
namespace {

// The designed frame, in dialog units of its font.
constexpr QSize kFrameSize(505, 322);
constexpr int kStatusZones[] = {80, 120, 45};  // after the first, which takes the rest

// The menus' pop-ups are windows of their own and would not inherit the
// frame's font: they are given it, to read like the menu bar.
QMenu* addMenu(QMainWindow* frame, const char* title, const char* label) {
  QMenu* menu = labelled(frame->menuBar()->addMenu(QString::fromUtf8(title)), label);
  menu->setFont(frame->font());
  return menu;
}

QAction* addItem(QMenu* menu, const char* text, const char* label, const char* message = nullptr) {
  QAction* action = labelled(menu->addAction(QString::fromUtf8(text)), label);
  if (message) setStatusMessage(action, QString::fromUtf8(message));
  return action;
}

}  // namespace

AppFrame::AppFrame(ContextPtr context) : context_(std::move(context)), area_(new QMdiArea) {
  setObjectName(QStringLiteral("AppFrame"));
  setWindowTitle(QString::fromUtf8(kCaption));
  setWindowIcon(programIcon());  // the frame icon WAFRAME.ICO is the program's own icon
  setFont(designFont(QStringLiteral("Times New Roman CYR"), 10, true));
  labelled(area_, "?MDIAREA");
  area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(area_);
  labelled(menuBar(), "?MENUBAR");
  buildFileMenu();
  buildBrowseMenu();
  buildServiceMenu();
  buildStatusBar();
  // The designed size is the frame's client area, and on the desktop it was
  // designed for the menu bar lies outside that area: below it the largest
  // child window (the pensioner list) just fits with its caption.
  resize(DialogUnits(font()).toPixels(kFrameSize) + QSize(0, menuBar()->sizeHint().height()));
  setChildWindowArea(area_);
  GuiMessagePresenter::setFrameWindow(this);
}

AppFrame::~AppFrame() {
  if (childWindowArea() == area_) setChildWindowArea(nullptr);
}

void AppFrame::buildFileMenu() {
  QMenu* menu = addMenu(this, "&ФАЙЛ", "?FILEMENU");
  connect(addItem(menu, "&ВЫБОР ПРИНТЕРА ...", "?PRINTSETUP", "Выбор принтера"), &QAction::triggered, this,
          [this] { runPrinterSetup(this); });
  menu->addSeparator();
  connect(addItem(menu, "&ВЫХОД", "?EXIT", "Выход из приложения"), &QAction::triggered, this, &QWidget::close);
}

void AppFrame::buildBrowseMenu() {
  QMenu* menu = addMenu(this, "БАЗА ДАННЫХ", "?BROWSEMENU");
  connect(addItem(menu, "ПЕНСИОНЕРЫ", "?ПЕНСИОНЕРЫПЕНСИОНЕРЫ"), &QAction::triggered, this,
          [this] { start(BROWSE_BAZA01); });
}

void AppFrame::buildServiceMenu() {
  windowMenu_ = addMenu(this, "СЕРВИС", "?WINDOWMENU");
  connect(addItem(windowMenu_, "ЗАГРУЗИТЬ", "?СЕРВИСITEM20"), &QAction::triggered, this,
          [this] { start(ZAGRUZKA01); });
  windowMenu_->addSeparator();
  connect(addItem(windowMenu_, "НАСТРОЙКИ", "?СЕРВИСНАСТРОЙКИ"), &QAction::triggered, this,
          [this] { start(BROWSE_NASTR); });
  // The menu doubles as the window list, rebuilt each time it opens.
  connect(windowMenu_, &QMenu::aboutToShow, this, &AppFrame::rebuildWindowList);
}

void AppFrame::start(Procedure procedure) {
  if (starter_) starter_(procedure);
  else startProcedure(context_->process(), procedure);
}

void AppFrame::rebuildWindowList() {
  for (QAction* a : windowListActions_) {
    windowMenu_->removeAction(a);
    a->deleteLater();
  }
  windowListActions_.clear();
  const QList<QMdiSubWindow*> windows = area_->subWindowList();
  if (windows.isEmpty()) return;
  windowListActions_ << windowMenu_->addSeparator();
  for (qsizetype i = 0; i < windows.size(); ++i) {
    QMdiSubWindow* sub = windows[i];
    const QString number = i < 9 ? QStringLiteral("&%1 ").arg(i + 1) : QStringLiteral("%1 ").arg(i + 1);
    QAction* a = windowMenu_->addAction(number + sub->windowTitle());
    a->setCheckable(true);
    a->setChecked(sub == area_->activeSubWindow());
    connect(a, &QAction::triggered, area_, [this, sub] {
      if (sub->isMinimized()) sub->showNormal();
      area_->setActiveSubWindow(sub);
    });
    windowListActions_ << a;
  }
}

void AppFrame::buildStatusBar() {
  QStatusBar* bar = labelled(statusBar(), "?STATUSBAR");
  const DialogUnits du(font());
  int zone = 2;
  for (const int width : kStatusZones) {
    auto* label = labelled(new QLabel, QStringLiteral("?STATUSZONE%1").arg(zone++));
    label->setFixedWidth(du.toPixelsX(width));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bar->addPermanentWidget(label);
  }
}

void AppFrame::open() {
  context_->enterProcedure("Main");
  request_ = takeOverRequest(*context_);
  show();
  opened_ = true;
  WindowPlacement::attach(this, context_->process().ini(), QStringLiteral("Main"), true);
}

bool AppFrame::event(QEvent* event) {
  // When a menu item's message goes (the menu closed) the focused control's
  // own message comes back rather than an empty zone.
  if (event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(event)->tip().isEmpty()) {
    QWidget* focus = QApplication::focusWidget();
    const QString message = focus && isAncestorOf(focus) ? statusMessage(focus) : QString();
    if (!message.isEmpty()) {
      statusBar()->showMessage(message);
      return true;
    }
  }
  return QMainWindow::event(event);
}

void AppFrame::closeEvent(QCloseEvent* event) {
  // A procedure whose box waits would keep its window open: a box that only
  // informs is answered as its OK would be and its procedure goes on; a
  // question comes to the front, and the exit goes on once it is answered.
  if (QWidget* question = GuiMessagePresenter::answerInformationBoxes()) {
    event->ignore();
    if (!exitAfterQuestion_) {
      exitAfterQuestion_ = connect(question, &QObject::destroyed, this, [this] {
        disconnect(exitAfterQuestion_);
        exitAfterQuestion_ = {};
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
      });
    }
    return;
  }
  // Every child is asked first, each form with changes once: one "no" keeps
  // every window open. Then the children close; one that still refuses
  // keeps the frame open. A question waits in an event loop of its own, in
  // which other windows may close (a load that ends): each is held in a
  // QPointer.
  QList<QPointer<QMdiSubWindow>> children;
  for (QMdiSubWindow* sub : area_->subWindowList()) children << sub;
  const auto stay = [&] {
    for (const QPointer<QMdiSubWindow>& sub : children)
      if (sub) CloseQuery::withdraw(sub);
    event->ignore();
  };
  for (const QPointer<QMdiSubWindow>& sub : children) {
    if (sub && !CloseQuery::ask(sub)) return stay();
  }
  area_->closeAllSubWindows();
  for (QMdiSubWindow* sub : area_->subWindowList()) {
    if (sub->isVisible()) return stay();
  }
  event->accept();
  QMainWindow::closeEvent(event);
  if (opened_) {
    opened_ = false;
    // The placement is saved as the window hides, right after this event.
    QMetaObject::invokeMethod(this, [this] {
      context_->leaveProcedure();
      emit closed();
    }, Qt::QueuedConnection);
  }
}

int MAIN(ContextPtr context) {
  AppFrame frame(std::move(context));
  QObject::connect(&frame, &AppFrame::closed, qApp, &QCoreApplication::quit);
  frame.open();
  const int rc = QApplication::exec();
  // What the children left to be deleted goes now, with their contexts.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return rc;
}

}  // namespace qor
