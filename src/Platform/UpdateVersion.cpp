#include "Platform/UpdateVersion.h"

std::optional<UpdateVersion> UpdateVersion::parse(QStringView text)
{
    // Nine digits keep every part inside 32 bits without an overflow check.
    constexpr int maximumDigits = 9;
    std::array<std::uint32_t, 4> parts{};
    std::size_t partIndex = 0;
    int digits = 0;
    for (const QChar character : text) {
        if (character == u'.') {
            if (digits == 0 || partIndex + 1 == parts.size())
                return std::nullopt;
            ++partIndex;
            digits = 0;
            continue;
        }
        if (character < u'0' || character > u'9' || digits == maximumDigits)
            return std::nullopt;
        parts[partIndex] = parts[partIndex] * 10 + static_cast<std::uint32_t>(character.unicode() - u'0');
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return UpdateVersion(text.toString(), parts);
}
