#pragma once

#include <unicode/unistr.h>

#include <QString>
#include <QStringView>

// Both sides hold UTF-16, so text crosses between Qt and ICU by copying code units.
namespace IcuString {

inline icu::UnicodeString toIcu(QStringView text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

inline QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace IcuString
