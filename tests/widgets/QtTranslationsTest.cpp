// Qt's own texts follow the system's language; the program's do not.

#include "platform/core/ErrorManager.h"
#include "platform/widgets/ui/GuiMessagePresenter.h"
#include "platform/widgets/ui/QtTranslations.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>

#include <memory>

using namespace qor;

namespace {

// Qt's texts as they read with `locale`'s translation installed.
struct Translated {
  QString cancel, yes, no;
  QString title, text;  // of the class library's delete confirmation
};

// Installs the translation first, because Qt's button texts are looked up as the widgets are
// built, then reads them and takes the translation out again, so that one call leaves nothing
// behind for the next.
Translated underLocale(const QLocale& locale) {
  QTranslator* translator = installQtTranslations(locale);
  Translated t;
  QDialogButtonBox buttons(QDialogButtonBox::Cancel);
  t.cancel = buttons.button(QDialogButtonBox::Cancel)->text();
  MessageBoxRequest r;
  r.origin = MessageOrigin::Library;
  r.title = ErrorManager::title(Msg::ConfirmDelete);
  r.text = ErrorManager::text(Msg::ConfirmDelete, {}, {});
  r.buttons = Buttons::YesNo;
  // The box is opened but never answered; its texts are read and it is deleted here.
  auto* box = qobject_cast<QMessageBox*>(GuiMessagePresenter::openMessageBox(r, nullptr));
  EXPECT_NE(box, nullptr);
  if (box) {
    t.yes = box->button(QMessageBox::Yes)->text();
    t.no = box->button(QMessageBox::No)->text();
    t.title = box->windowTitle();
    t.text = box->text();
    delete box;
  }
  // Null when no translation was installed for the locale. Left in place, a translator would
  // change the texts later tests see.
  if (translator) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
  return t;
}

}  // namespace

TEST(QtTranslationsTest, QtsOwnButtonsFollowTheLanguageAndTheProgramsTextsStay) {
  const Translated english = underLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(english.cancel, QStringLiteral("Cancel"));
  // The ampersand marks the keyboard mnemonic and is part of the text.
  EXPECT_EQ(english.yes, QStringLiteral("&Yes"));

  // A trial installation, so that a machine without the translation fails with a clear message
  // instead of on each text; it is removed before underLocale() installs its own.
  QTranslator* installed = installQtTranslations(QLocale(QLocale::Russian, QLocale::Russia));
  ASSERT_NE(installed, nullptr) << "Qt's Russian translation (qt6-translations-l10n) is not installed";
  QCoreApplication::removeTranslator(installed);
  delete installed;
  const Translated russian = underLocale(QLocale(QLocale::Russian, QLocale::Russia));
  EXPECT_EQ(russian.cancel, QStringLiteral("Отмена"));
  EXPECT_EQ(russian.yes, QStringLiteral("&Да"));
  EXPECT_EQ(russian.no, QStringLiteral("&Нет"));
  // The class library's standard message keeps its English title and text.
  EXPECT_EQ(russian.title, english.title);
  EXPECT_EQ(russian.text, english.text);
  EXPECT_EQ(russian.title, ErrorManager::title(Msg::ConfirmDelete));
}
