#include "Utilities/Utf8Validator.h"

#include <cstdint>
#include <cstring>

std::size_t Utf8Validator::sequenceLength(const unsigned char* bytes, std::size_t available,
                                          std::size_t* acceptedBytes) noexcept
{
    const auto reject = [acceptedBytes](std::size_t accepted) -> std::size_t {
        if (acceptedBytes != nullptr)
            *acceptedBytes = accepted;
        return 0;
    };
    if (available == 0)
        return reject(0);
    const unsigned char lead = bytes[0];
    if (lead < 0x80)
        return 1;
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
            secondHigh = 0x9F; // encoded surrogates are not characters
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuationCount = 3;
        if (lead == 0xF0)
            secondLow = 0x90;
        else if (lead == 0xF4)
            secondHigh = 0x8F;
    } else {
        return reject(0);
    }
    if (available - 1 < continuationCount)
        return reject(0);
    for (std::size_t k = 1; k <= continuationCount; ++k) {
        const unsigned char low = k == 1 ? secondLow : 0x80;
        const unsigned char high = k == 1 ? secondHigh : 0xBF;
        if (bytes[k] < low || bytes[k] > high)
            return reject(k);
    }
    return continuationCount + 1;
}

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
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t sequence = sequenceLength(bytes + i, length - i);
        if (sequence == 0)
            return false;
        i += sequence;
    }
    return true;
}
