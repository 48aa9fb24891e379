#include "Platform/VCardContact.h"

#include <QStringList>

QString VCardContact::fullName() const
{
    const QString formatted = formattedName.trimmed();
    if (!formatted.isEmpty())
        return formatted;
    QStringList parts;
    for (const QString* part : {&honorificPrefixes, &givenName, &additionalNames, &familyName, &honorificSuffixes}) {
        const QString trimmed = part->trimmed();
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts.join(QLatin1Char(' '));
}
