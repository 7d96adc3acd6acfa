/*
 * Encodes the storage tests' text literals.
 */
#include "StorageFixture.h"

#include "platform/core/Cp1251.h"

namespace qor::test {

// Cyrillic letters shrink from two bytes to one.
QByteArray cp(const char* utf8) { return cp1251::encode(QString::fromUtf8(utf8)); }

}  // namespace qor::test
