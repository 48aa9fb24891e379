#pragma once

#include "Contacts/ContactIndexBuilder.h"
#include "Contacts/ResolvedMessagesHandle.h"

#include <QString>
#include <optional>

struct VCardContact;

// The Messages importer's read-only snapshot of the user's contacts, without photos. Immutable once built,
// so it may be read from any thread.
class MessagesContactResolver {
public:
    // Reads the contacts when enabled and access is authorized; never asks for access.
    explicit MessagesContactResolver(bool enabled);
    explicit MessagesContactResolver(ContactIndexBuilder::Indexes indexes);

    std::optional<QString> contactName(const QString& handle) const;
    std::optional<QString> contactIdentifier(const QString& handle) const;

    static QString displayName(const VCardContact& contact);

    // The cached resolution of a handle, made on first sight under its trimmed, lower-cased text.
    static ResolvedMessagesHandle resolvedHandle(const QString& handle, const MessagesContactResolver& contactResolver,
                                                 ResolvedHandleCache& cache);

private:
    ContactIndexBuilder::Indexes m_indexes;
};
