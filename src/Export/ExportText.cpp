#include "Export/ExportText.h"

QString ExportText::withoutObjectReplacement(const QString& text)
{
    constexpr QChar objectReplacement(0xFFFC);
    // Most bodies hold none, and those are passed on without a copy.
    if (!text.contains(objectReplacement))
        return text;
    QString result = text;
    result.remove(objectReplacement);
    return result;
}
