#include "browse/ui/UpdateNastr.h"

#include "process/ui/Procedures.h"
#include "browse/NastrUpdate.h"
#include "data/Tables.h"
#include "platform/core/Cp1251.h"
#include "platform/widgets/ui/CloseQuery.h"
#include "platform/widgets/ui/DialogUnits.h"
#include "platform/gui/Fonts.h"
#include "platform/widgets/ui/Labels.h"
#include "platform/widgets/ui/Resizer.h"
#include "platform/widgets/ui/StandardIcons.h"
#include "platform/widgets/ui/StatusMessages.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <functional>

namespace qor {

QValidator::State Cp1251Validator::validate(QString& input, int&) const {
  for (QChar ch : input)
    if (!cp1251::canEncode(ch)) return Invalid;
  return Acceptable;
}

void closeChildWindow(QWidget* window) {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) sub->close();
  else window->close();
}

namespace {

constexpr int kTextWidth = 100;  // @s100

// The form open on each context (one at most: the list waits for it).
QHash<const Context*, QPointer<QWidget>>& openForms() {
  static QHash<const Context*, QPointer<QWidget>> forms;
  return forms;
}

// The form's window. Edits go straight into the context's NASTR record
// buffer; what the buttons and keys mean is NastrUpdate's business.
class UpdateNastrWindow : public QWidget {
public:
  explicit UpdateNastrWindow(NastrUpdate& form);

  void start();
  std::function<void()> onFinished;  // once, when the form has closed

protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QLineEdit* addEntry(QWidget* page, const char* label, int field, const QRect& du);
  QLabel* addPrompt(QWidget* page, const char* label, const QString& text, const QPoint& du);
  QRadioButton* addRadio(QWidget* group, const char* label, const QString& text, quint8 value,
                         const QPoint& du);
  QPushButton* addButton(const char* label, const QString& text, const char* icon,
                         const QString& message, const QRect& du);
  void display(int field);
  void accept();
  void cancel();
  void finish();

  NastrUpdate& form_;
  DialogUnits du_;
  Resizer* resizer_ = nullptr;
  QLineEdit* putIn_ = nullptr;
  QLineEdit* putProt_ = nullptr;
  QRadioButton* option_[2] = {};  // by the value each stores: "Нет" 0, "Да" 1
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool finished_ = false;
  bool discardAgreed_ = false;  // the operator agreed as the frame was closing (CloseQuery)
};

UpdateNastrWindow::UpdateNastrWindow(NastrUpdate& form)
    : form_(form), du_(designFont(QStringLiteral("MS Sans Serif"), 8)) {
  setFont(designFont(QStringLiteral("MS Sans Serif"), 8));
  setObjectName(QStringLiteral("QuickWindow"));
  setWindowTitle(QStringLiteral("Редактирование таблицы NASTR"));
  resizer_ = new Resizer(this, QSize(358, 116));
  resize(resizer_->designedPixels());

  auto* sheet = labelled(new QTabWidget(this), "?CURRENTTAB");
  auto* tab = labelled(new QWidget, "?TAB:1");
  sheet->addTab(tab, QStringLiteral("&1)"));
  resizer_->add(sheet, QRect(4, 4, 350, 87), ResizeKind::Stretch, true);

  addPrompt(tab, "?NAS:PUT_IN:PROMPT", QStringLiteral("Путь к каталогу с *.dat файлом(-ами)"), {8, 20});
  putIn_ = addEntry(tab, "?NAS:PUT_IN", NAS::PUT_IN, QRect(149, 20, 201, 10));
  const QString inputMessage = QStringLiteral("ПУТЬ К ВХОДНОМУ КАТАЛОГУ С ФАЙЛАМИ ДЛЯ ЗАГРУЗКИ");
  setStatusMessage(putIn_, inputMessage, inputMessage);
  addPrompt(tab, "?STRING1", QStringLiteral("Путь к каталогу для протокола загрузки"), {8, 37});
  putProt_ = addEntry(tab, "?NAS:PUT_PROT", NAS::PUT_PROT, QRect(149, 36, 201, 10));

  auto* group = labelled(new QGroupBox(QStringLiteral("При загрузке выводить сообщения на экран о дублировании"), tab),
                         "?NAS:PR_MESSAG");
  resizer_->add(group, QRect(63, 52, 221, 30), ResizeKind::Stretch, true);
  // Exclusive by hand, not through Qt: a group (or auto-exclusive buttons)
  // takes the unmarked button out of the tab chain and cannot show a value
  // other than 1 or 0 with neither marked. The arrow keys are handled in
  // eventFilter().
  QRadioButton* yes = addRadio(group, "?OPTION1:RADIO1", QStringLiteral("Да"), 1, {105, 65});
  QRadioButton* no = addRadio(group, "?OPTION1:RADIO2", QStringLiteral("Нет"), 0, {171, 65});

  ok_ = addButton("?OK", QStringLiteral("&OK"), "WAOK.ICO", QStringLiteral("Принять данные и закрыть окно"),
                  QRect(196, 100, 60, 14));
  ok_->setDefault(true);
  cancel_ = addButton("?CANCEL", QStringLiteral("&Отменить"), "WACANCEL.ICO", QStringLiteral("Отменить операцию"),
                      QRect(289, 101, 60, 14));
  connect(ok_, &QPushButton::clicked, this, [this] { accept(); });
  for (auto [from, to] : {std::pair<QWidget*, QWidget*>{putIn_, putProt_}, {putProt_, yes}, {yes, no}, {no, ok_},
                          {ok_, cancel_}})
    setTabOrder(from, to);
  connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });

  for (int field : {NAS::PUT_IN, NAS::PUT_PROT, NAS::PR_MESSAG}) display(field);
}

QLabel* UpdateNastrWindow::addPrompt(QWidget* page, const char* label, const QString& text, const QPoint& du) {
  auto* prompt = labelled(new QLabel(text, page), label);
  prompt->setFont(font());
  const QSize hint = prompt->sizeHint();
  resizer_->add(prompt, QRect(du, QSize(du_.toUnitsX(hint.width()) + 1, 10)), ResizeKind::Scale);
  return prompt;
}

QLineEdit* UpdateNastrWindow::addEntry(QWidget* page, const char* label, int field, const QRect& du) {
  auto* entry = labelled(new QLineEdit(page), label);
  entry->setMaxLength(kTextWidth);
  entry->setValidator(new Cp1251Validator(entry));
  entry->installEventFilter(this);
  resizer_->add(entry, du, ResizeKind::Scale);
  connect(entry, &QLineEdit::textEdited, this,
          [this, field](const QString& text) { form_.record().setString(field, text); });
  return entry;
}

QRadioButton* UpdateNastrWindow::addRadio(QWidget* group, const char* label, const QString& text, quint8 value,
                                          const QPoint& du) {
  auto* radio = labelled(new QRadioButton(text, group), label);
  radio->setAutoExclusive(false);
  option_[value] = radio;
  radio->installEventFilter(this);
  const QSize hint = radio->sizeHint();
  resizer_->add(radio, QRect(du, QSize(du_.toUnitsX(hint.width()) + 1, 10)), ResizeKind::Anchor);
  connect(radio, &QRadioButton::clicked, this, [this, value] {
    form_.record().setByte(NAS::PR_MESSAG, value);
    display(NAS::PR_MESSAG);
  });
  return radio;
}

QPushButton* UpdateNastrWindow::addButton(const char* label, const QString& text, const char* icon,
                                          const QString& message, const QRect& du) {
  auto* button = labelled(new QPushButton(standardIcon(QString::fromLatin1(icon)), text, this), label);
  setStatusMessage(button, message, message);
  resizer_->add(button, du, ResizeKind::Anchor);
  return button;
}

void UpdateNastrWindow::display(int field) {
  const Record& r = form_.record();
  if (field == NAS::PUT_IN) putIn_->setText(r.string(NAS::PUT_IN));
  if (field == NAS::PUT_PROT) putProt_->setText(r.string(NAS::PUT_PROT));
  if (field == NAS::PR_MESSAG) {
    const quint8 v = r.byte(NAS::PR_MESSAG);
    option_[1]->setChecked(v == 1);
    option_[0]->setChecked(v == 0);
  }
}

void UpdateNastrWindow::start() {
  setWindowTitle(form_.caption());
  resizer_->apply();
  putIn_->setFocus();
}

void UpdateNastrWindow::accept() {
  if (form_.accept()) {
    finish();
    return;
  }
  // The failure has been reported; the operator's values stay on the form.
  putIn_->setFocus();
}

void UpdateNastrWindow::cancel() {
  if (form_.cancel()) finish();
}

void UpdateNastrWindow::finish() {
  if (finished_) return;
  finished_ = true;
  closeChildWindow(this);
  if (onFinished) onFinished();
}

bool UpdateNastrWindow::event(QEvent* event) {
  // The frame is about to close: the question is asked now, and its yes
  // holds for the close that follows unless the frame stays after all.
  if (event->type() == CloseQuery::withdrawType()) {
    discardAgreed_ = false;
    return true;
  }
  if (event->type() != CloseQuery::type()) return QWidget::event(event);
  const bool may = finished_ || discardAgreed_ || form_.mayDiscard();
  discardAgreed_ = may && !finished_;
  event->setAccepted(may);
  return true;
}

void UpdateNastrWindow::closeEvent(QCloseEvent* event) {
  if (!finished_) {
    // The close box is a cancel: it may be refused after a change.
    if (discardAgreed_) {
      form_.discard();
    } else if (!form_.cancel()) {
      event->ignore();
      return;
    }
    finished_ = true;
    if (onFinished) onFinished();
  }
  event->accept();
}

void UpdateNastrWindow::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && !(event->modifiers() & ~Qt::KeypadModifier)) {
    // Enter presses the focused button, else the default one.
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    (button ? button : ok_)->click();
    return;
  }
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    cancel_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool UpdateNastrWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == option_[0] || watched == option_[1])) {
    // Any arrow moves to the other button of the option and marks it.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
      QRadioButton* other = watched == option_[0] ? option_[1] : option_[0];
      other->setFocus(Qt::TabFocusReason);
      other->click();
      return true;
    }
  }
  // Ctrl+H in one of the three fields brings back that field's value from
  // the last OK on this list window.
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_H && key->modifiers() == Qt::ControlModifier) {
      if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
      }
      const int field = watched == putIn_ ? NAS::PUT_IN : watched == putProt_ ? NAS::PUT_PROT : NAS::PR_MESSAG;
      form_.restoreFromHistory(field);
      display(field);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace

void UPDATE_NASTR(ContextPtr context, NastrHistory& history, const std::function<void(quint8)>& closed) {
  NastrUpdate form(*context, history);
  if (!form.open()) {
    form.close();
    if (closed) closed(form.response());
    return;
  }
  auto* window = new UpdateNastrWindow(form);
  QEventLoop loop;
  window->onFinished = [&loop, &form, closed] {
    loop.quit();
    if (closed) closed(form.response());
  };
  QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
  ChildWindowOptions options;
  options.placementSection = QStringLiteral("UPDATE_NASTR");
  QPointer<QWidget> frame = addChildWindow(context, window, options);
  window->start();
  openForms().insert(context.get(), window);
  loop.exec();
  if (openForms().value(context.get()) == window) openForms().remove(context.get());
  // The form refers to `form`, which ends with this call: it goes now, not
  // at some later turn of the event loop.
  if (frame) {
    window->onFinished = nullptr;
    delete frame;
  }
  form.close();
}

bool closeOpenForm(const Context& context) {
  QPointer<QWidget> form = openForms().value(&context);
  if (!form) return true;
  closeChildWindow(form);
  return !form || !form->isVisible();
}

}  // namespace qor
