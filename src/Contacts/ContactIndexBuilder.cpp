#include "Contacts/ContactIndexBuilder.h"

#include "Contacts/ContactDisplayResolver.h"
#include "Contacts/ContactText.h"

namespace {

// The map key of a handle: its e-mail key, or its phone key; absent when a phone handle has no digits.
std::optional<QString> lookupKey(const QString& handle)
{
    if (handle.contains(QLatin1Char('@')))
        return ContactText::emailKey(handle);
    return ContactDisplayResolver::canonicalPhoneKey(handle);
}

} // namespace

std::optional<QString> ContactIndexBuilder::Indexes::contactName(const QString& handle) const
{
    const std::optional<QString> key = lookupKey(handle);
    if (!key)
        return std::nullopt;
    const auto& names = handle.contains(QLatin1Char('@')) ? emailIndex : phoneIndex;
    const auto found = names.constFind(*key);
    if (found == names.cend())
        return std::nullopt;
    return *found;
}

std::optional<QString> ContactIndexBuilder::Indexes::contactIdentifier(const QString& handle) const
{
    const std::optional<QString> key = lookupKey(handle);
    if (!key)
        return std::nullopt;
    const auto found = contactIdentifierIndex.constFind(*key);
    if (found == contactIdentifierIndex.cend())
        return std::nullopt;
    return *found;
}

void ContactIndexBuilder::add(const QString& contactIdentifier, const QString& displayName,
                              const QList<QString>& phoneNumbers, const QList<QString>& emailAddresses,
                              const std::optional<QByteArray>& image)
{
    QList<QString> keys;
    keys.reserve(phoneNumbers.size() + emailAddresses.size());
    for (const QString& number : phoneNumbers) {
        if (std::optional<QString> key = ContactDisplayResolver::canonicalPhoneKey(number))
            keys.append(*key);
    }
    for (const QString& address : emailAddresses) {
        if (QString key = ContactText::emailKey(address); !key.isEmpty())
            keys.append(key);
    }
    for (const QString& key : keys) {
        auto existing = m_claims.find(key);
        if (existing == m_claims.end())
            m_claims.insert(key, Claim{contactIdentifier, displayName, image, false});
        else if (existing->contactIdentifier != contactIdentifier)
            existing->isAmbiguous = true;
    }
}

ContactIndexBuilder::Indexes ContactIndexBuilder::finalize() const
{
    Indexes indexes;
    for (auto claim = m_claims.cbegin(); claim != m_claims.cend(); ++claim) {
        if (claim->isAmbiguous)
            continue;
        if (claim.key().contains(QLatin1Char('@')))
            indexes.emailIndex.insert(claim.key(), claim->displayName);
        else
            indexes.phoneIndex.insert(claim.key(), claim->displayName);
        indexes.contactIdentifierIndex.insert(claim.key(), claim->contactIdentifier);
        if (claim->image)
            indexes.imageIndex.insert(claim.key(), *claim->image);
    }
    return indexes;
}

ContactIndexBuilder::Indexes ContactIndexBuilder::indexContacts(const QList<VCardContact>& contacts, bool includeImages)
{
    ContactIndexBuilder builder;
    for (const VCardContact& contact : contacts) {
        const QString name = ContactText::contactDisplayName(contact).trimmed();
        if (name.isEmpty())
            continue;
        std::optional<QByteArray> image;
        if (includeImages && !contact.imageData.isEmpty())
            image = contact.imageData;
        builder.add(contact.identifier, name, contact.phoneNumbers, contact.emailAddresses, image);
    }
    return builder.finalize();
}
