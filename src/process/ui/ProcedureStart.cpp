#include "process/Process.h"
#include "process/ui/Procedures.h"
#include "platform/widgets/ui/DialogUnits.h"
#include "platform/widgets/ui/GuiMessagePresenter.h"
#include "platform/widgets/ui/Labels.h"
#include "platform/widgets/ui/WindowPlacement.h"

#include <QCoreApplication>
#include <QLabel>
#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>

namespace qor {
namespace {

QPointer<QMdiArea>& area() {
  static QPointer<QMdiArea> a;
  return a;
}

// Workers still running (GUI thread only).
QList<QThread*>& workers() {
  static QList<QThread*> list;
  return list;
}

// A procedure closes its window by closing its own widget (a "?CLOSE"
// button). Inside the frame that widget is held by a sub-window, which Qt
// would merely hide: the close is turned into the sub-window's, so that its
// placement is saved and it goes, with the widget and the context.
class CloseThroughSubWindow : public QObject {
public:
  CloseThroughSubWindow(QWidget* widget, QMdiSubWindow* sub) : QObject(widget), widget_(widget), sub_(sub) {
    widget->installEventFilter(this);
    sub->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close || !sub_) return false;
    if (watched == sub_) {
      // The sub-window closes (its close button, the frame, or us below) and
      // asks its widget next, which may refuse.
      subClosing_ = true;
      QMetaObject::invokeMethod(this, [this] { subClosing_ = false; }, Qt::QueuedConnection);
      return false;
    }
    if (watched != widget_ || subClosing_) {
      subClosing_ = false;
      return false;
    }
    sub_->close();
    event->ignore();  // the widget's own close goes no further
    return true;
  }

private:
  QWidget* widget_;
  QPointer<QMdiSubWindow> sub_;
  bool subClosing_ = false;
};

}  // namespace

void setChildWindowArea(QMdiArea* a) { area() = a; }
QMdiArea* childWindowArea() { return area(); }

void startProcedure(Process& process, Procedure procedure) {
  Process* p = &process;
  auto start = [p, procedure] { procedure(std::make_shared<Context>(*p)); };
  if (QCoreApplication::instance())
    QMetaObject::invokeMethod(QCoreApplication::instance(), start, Qt::QueuedConnection);
  else
    start();
}

QWidget* addChildWindow(ContextPtr context, QWidget* window, const ChildWindowOptions& options) {
  window->setAttribute(Qt::WA_DeleteOnClose);
  if (options.procedure) context->enterProcedure(options.procedure);
  const bool named = options.procedure != nullptr;
  QObject::connect(window, &QObject::destroyed, [context, named]() mutable {
    if (named) context->leaveProcedure();
    context.reset();
  });

  QWidget* frame = window;
  if (QMdiArea* a = area()) {
    QMdiSubWindow* sub = a->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    new CloseThroughSubWindow(window, sub);
    if (!options.resizable) sub->setWindowFlags(sub->windowFlags() & ~Qt::WindowMaximizeButtonHint);
    frame = sub;
  }
  GuiMessagePresenter::addOwnerWindow(context.get(), frame);
  if (options.position) frame->move(DialogUnits(window->font()).toPixels(*options.position));
  frame->show();
  if (frame != window && !window->minimumSize().isNull()) {
    // Qt lets the user shrink a sub-window below what its widget allows and
    // cuts the widget off; the sub-window takes on the widget's minimum.
    frame->setMinimumSize(frame->size() - window->size() + window->minimumSize());
  }
  if (!options.resizable) frame->setFixedSize(frame->size());
  if (auto* sub = qobject_cast<QMdiSubWindow*>(frame)) area()->setActiveSubWindow(sub);
  else frame->activateWindow();
  if (!options.placementSection.isEmpty())
    WindowPlacement::attach(frame, context->process().ini(), options.placementSection, options.resizable);
  return frame;
}

quint8 takeOverRequest(Context& context) {
  const quint8 request = context.globalRequest;
  context.globalRequest = 0;
  context.globalResponse = 0;
  return request;
}

void showPlaceholder(ContextPtr context, const QString& caption) {
  auto* w = new QWidget;
  w->setWindowTitle(caption.trimmed());
  auto* layout = new QVBoxLayout(w);
  auto* text = labelled(new QLabel(QStringLiteral("Это окно ещё не готово: оно появится в следующей версии.")),
                        "?PLACEHOLDER");
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text);
  w->resize(360, 120);
  addChildWindow(std::move(context), w);
}

void runWorker(ContextPtr context, std::function<void(Context&)> work, std::function<void()> done) {
  QThread* thread = QThread::create([context, work = std::move(work)] {
    // Every box of the run belongs to its procedure's window.
    const BoxOwner owner(context.get());
    work(*context);
  });
  workers().append(thread);
  QObject::connect(thread, &QThread::finished, QCoreApplication::instance(),
                   [thread, context, done = std::move(done)]() mutable {
                     workers().removeOne(thread);
                     if (done) done();
                     context.reset();
                     thread->deleteLater();
                   });
  thread->start();
}

void waitForWorkers() {
  // The finished handlers of these threads are queued to the GUI thread;
  // running the posted calls lets each finish and schedule its deletion.
  while (!workers().isEmpty()) {
    for (QThread* t : QList<QThread*>(workers())) t->wait();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace qor
