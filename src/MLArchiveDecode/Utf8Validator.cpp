#include "MLArchiveDecode/Utf8Validator.h"

#include <cstdint>
#include <cstring>

namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

bool Utf8Validator::isValid(const unsigned char* bytes, std::size_t length) noexcept
{
    std::size_t i = 0;
    while (i < length) {
        // Message text is mostly ASCII, so eight bytes are checked at once where possible.
        if (i + 8 <= length) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t continuationCount = 0;
        unsigned char secondLow = 0x80;
        unsigned char secondHigh = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuationCount = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuationCount = 2;
            if (lead == 0xE0)
                secondLow = 0xA0;
            else if (lead == 0xED)
                secondHigh = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuationCount = 3;
            if (lead == 0xF0)
                secondLow = 0x90;
            else if (lead == 0xF4)
                secondHigh = 0x8F;
        } else {
            return false;
        }
        if (length - i - 1 < continuationCount)
            return false;
        const unsigned char second = bytes[i + 1];
        if (second < secondLow || second > secondHigh)
            return false;
        for (std::size_t k = 2; k <= continuationCount; ++k) {
            if (!isContinuation(bytes[i + k]))
                return false;
        }
        i += continuationCount + 1;
    }
    return true;
}
