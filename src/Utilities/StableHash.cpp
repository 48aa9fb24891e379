#include "Utilities/StableHash.h"

#include <QByteArray>
#include <cstdint>

QString StableHash::fnv1a64Hex(const QString& text)
{
    constexpr std::uint64_t offsetBasis = 0xcbf29ce484222325ULL;
    constexpr std::uint64_t prime = 0x100000001b3ULL;
    std::uint64_t hash = offsetBasis;
    for (const char byte : text.toUtf8()) {
        hash ^= static_cast<std::uint8_t>(byte);
        hash *= prime;
    }
    return QString::number(static_cast<qulonglong>(hash), 16);
}
