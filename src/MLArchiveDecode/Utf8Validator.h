#pragma once

#include <cstddef>

// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
class Utf8Validator {
public:
    static bool isValid(const unsigned char* bytes, std::size_t length) noexcept;
};
