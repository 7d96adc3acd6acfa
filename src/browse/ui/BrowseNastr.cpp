#include "app/ui/Procedures.h"

namespace qor {

void BROWSE_NASTR(ContextPtr context) {
  showPlaceholder(std::move(context), QStringLiteral("Файл настроек"));
}

}  // namespace qor
