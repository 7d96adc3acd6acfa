#pragma once

#include <QLocale>

class QTranslator;

namespace qor {

// Qt's own texts (the file and print dialogs, the standard buttons Yes, No,
// Cancel ...) in the language of `locale`, from Qt's translations (Debian's
// qt6-translations-l10n). The program's own texts are not translated: the
// Russian texts and the class library's English messages stay as designed.
// Returns the installed translator, or null where Qt has no translation for
// the language (English, a C locale): Qt's texts then stay English.
QTranslator* installQtTranslations(const QLocale& locale = QLocale::system());

}  // namespace qor
