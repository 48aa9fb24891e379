#include "Contacts/ResolvedMessagesHandle.h"

#include "Contacts/ContactText.h"
#include "Utilities/StringHelpers.h"

#include <QStringList>

QString ResolvedMessagesHandle::label() const
{
    const std::optional<QString> name = contactName ? ContactText::nilIfBlank(*contactName) : std::nullopt;
    if (name && !ContactText::localizedCaseInsensitiveEquals(*name, identifier))
        return *name + QStringLiteral(" (") + identifier + QLatin1Char(')');
    return identifier;
}

QString ResolvedMessagesHandle::participantID() const
{
    const std::optional<QString> contact =
        contactIdentifier ? ContactText::nilIfBlank(*contactIdentifier) : std::nullopt;
    if (contact)
        return QStringLiteral("contact-") + slugified(*contact);
    return QStringLiteral("participant-") + slugified(identifier);
}
