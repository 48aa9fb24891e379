#pragma once

#include <QStringView>
#include <algorithm>

// Orders texts by Unicode scalar value, which UTF-16 code-unit order gets wrong once surrogates
// meet characters from U+E000 upwards; this is also the byte order of the texts' UTF-8 form.
inline bool codePointLess(QStringView a, QStringView b)
{
    const auto rank = [](QChar character) {
        const char16_t unit = character.unicode();
        if (unit >= 0xD800 && unit <= 0xDFFF)
            return static_cast<int>(unit) + 0x2000;
        if (unit >= 0xE000)
            return static_cast<int>(unit) - 0x800;
        return static_cast<int>(unit);
    };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&rank](QChar x, QChar y) { return rank(x) < rank(y); });
}
