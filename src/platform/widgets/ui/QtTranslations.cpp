/*
 * Loads Qt's base translation for a locale and installs it in the application, which owns the
 * translator.
 */
#include "platform/widgets/ui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace qor {

QTranslator* installQtTranslations(const QLocale& locale) {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    // Being a child of the application, a failed translator would otherwise stay until exit.
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace qor
