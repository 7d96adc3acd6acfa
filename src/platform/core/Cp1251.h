#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace qor::cp1251 {

// Text lives as code page 1251 bytes in every record buffer and on disk; it is
// turned into Unicode only where a person reads or types it.

QString decode(QByteArrayView bytes);

// Encodes `text`; a character that code page 1251 cannot hold makes `ok` false
// and is written as '?' (callers that must refuse such input check `ok`).
QByteArray encode(const QString& text, bool* ok = nullptr);

bool canEncode(QChar ch);

// Unicode code point of one byte (0x98, unassigned, maps to U+0098 and back).
char16_t toUnicode(unsigned char byte);

}  // namespace qor::cp1251
