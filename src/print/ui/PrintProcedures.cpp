#include "app/ui/Procedures.h"

namespace qor {

void PECH02(ContextPtr context) { showPlaceholder(std::move(context), QStringLiteral("Отчёт BAZA02")); }
void PECH03(ContextPtr context) { showPlaceholder(std::move(context), QStringLiteral("Отчёт BAZA01")); }

}  // namespace qor
