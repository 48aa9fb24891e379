#pragma once

#include <QString>

namespace StableHash {

// The 64-bit FNV-1a hash of the text's UTF-8 bytes in lower-case hexadecimal without leading zeros.
// Callers store prefixes of it, so the digits must never change.
QString fnv1a64Hex(const QString& text);

} // namespace StableHash
