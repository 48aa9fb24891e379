#pragma once

#include <cstddef>

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
class Utf8Validator {
public:
    static bool isValid(const unsigned char* bytes, std::size_t length) noexcept;

    // The length of the well-formed sequence that starts at bytes[0], or 0 when there is none;
    // acceptedBytes, when given, receives how many bytes were acceptable before the fault.
    static std::size_t sequenceLength(const unsigned char* bytes, std::size_t available,
                                      std::size_t* acceptedBytes = nullptr) noexcept;
};
