#include "Contacts/MessagesContactResolver.h"

#include "Contacts/ContactText.h"
#include "Platform/ContactsAuthorization.h"
#include "Platform/VCardContactStore.h"

namespace {

ContactIndexBuilder::Indexes readContacts(bool enabled)
{
    using Status = ContactsAuthorization::Status;
    const Status status = ContactsAuthorization::authorizationStatus();
    if (!enabled || (status != Status::authorized && status != Status::limited))
        return {};
    const std::optional<QList<VCardContact>> contacts = VCardContactStore().enumerateContacts();
    if (!contacts)
        return {};
    ContactIndexBuilder::Indexes indexes = ContactIndexBuilder::indexContacts(*contacts, false);
    indexes.imageIndex.clear();
    return indexes;
}

} // namespace

MessagesContactResolver::MessagesContactResolver(bool enabled) : m_indexes(readContacts(enabled)) {}

MessagesContactResolver::MessagesContactResolver(ContactIndexBuilder::Indexes indexes) : m_indexes(std::move(indexes))
{
    m_indexes.imageIndex.clear();
}

std::optional<QString> MessagesContactResolver::contactName(const QString& handle) const
{
    return m_indexes.contactName(handle.trimmed());
}

std::optional<QString> MessagesContactResolver::contactIdentifier(const QString& handle) const
{
    return m_indexes.contactIdentifier(handle.trimmed());
}

QString MessagesContactResolver::displayName(const VCardContact& contact)
{
    return ContactText::contactDisplayName(contact);
}

ResolvedMessagesHandle MessagesContactResolver::resolvedHandle(const QString& handle,
                                                               const MessagesContactResolver& contactResolver,
                                                               ResolvedHandleCache& cache)
{
    const QString trimmed = handle.trimmed();
    const QString key = trimmed.toLower();
    if (const auto cached = cache.constFind(key); cached != cache.cend())
        return *cached;
    ResolvedMessagesHandle resolved{trimmed, contactResolver.contactName(trimmed),
                                    contactResolver.contactIdentifier(trimmed)};
    cache.insert(key, resolved);
    return resolved;
}
