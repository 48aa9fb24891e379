#pragma once

#include "Import/MessagesChatCandidate.h"
#include "Import/MessagesStoreSchema.h"

#include "Contacts/MessagesContactResolver.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

class SQLiteDatabase;

// Everything one listing or import works on: the read-only private copy, its schema and the contact lookup.
// It belongs to one task at a time and is never locked.
class PreparedMessagesImportState {
public:
    PreparedMessagesImportState(std::unique_ptr<SQLiteDatabase> database, MessagesStoreSchema schema,
                                QString messagesFolderURL,
                                std::shared_ptr<const MessagesContactResolver> contactResolver, QString selectedURL,
                                bool accessedSecurityScopedResource, QString tempDirectoryURL);
    ~PreparedMessagesImportState();

    PreparedMessagesImportState(const PreparedMessagesImportState&) = delete;
    PreparedMessagesImportState& operator=(const PreparedMessagesImportState&) = delete;

    // Removes the private copy; only the first call has an effect, and it never throws.
    void cleanup();

    SQLiteDatabase& database() { return *m_database; }
    const MessagesStoreSchema& schema() const { return m_schema; }
    const QString& messagesFolderURL() const { return m_messagesFolderURL; }
    const MessagesContactResolver& contactResolver() const { return *m_contactResolver; }
    const QString& selectedURL() const { return m_selectedURL; }
    bool accessedSecurityScopedResource() const { return m_accessedSecurityScopedResource; }
    const QString& tempDirectoryURL() const { return m_tempDirectoryURL; }
    bool hasCleanedUp() const { return m_hasCleanedUp; }

    QHash<QString, ResolvedMessagesHandle> resolvedHandles;
    std::optional<QList<MessagesChatCandidate>> cachedChatCandidates;

private:
    std::unique_ptr<SQLiteDatabase> m_database;
    MessagesStoreSchema m_schema;
    QString m_messagesFolderURL;
    std::shared_ptr<const MessagesContactResolver> m_contactResolver;
    QString m_selectedURL;
    bool m_accessedSecurityScopedResource = false;
    QString m_tempDirectoryURL;
    bool m_hasCleanedUp = false;
};
