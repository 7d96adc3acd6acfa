#include "app/ui/Procedures.h"

namespace qor {

void BROWSE_BAZA01(ContextPtr context) {
  showPlaceholder(std::move(context), QStringLiteral("Список BAZA01 "));
}

void PECH01(ContextPtr) {}

}  // namespace qor
