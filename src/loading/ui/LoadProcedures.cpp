#include "app/ui/Procedures.h"

namespace qor {

void ZAGRUZKA01(ContextPtr context) {
  showPlaceholder(std::move(context), QStringLiteral("ПРОЦЕДУРА ЗАГРУЗКИ ВЫПЛАТНОЙ ИНФОРМАЦИИ"));
}

void ZAPOLN_FIO(ContextPtr context) {
  showPlaceholder(std::move(context), QStringLiteral("Процедура заполнения поля ФИО"));
}

}  // namespace qor
