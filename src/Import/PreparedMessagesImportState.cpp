#include "Import/PreparedMessagesImportState.h"

#include "Import/MessagesStorePrivateCopy.h"

#include "Database/SQLiteDatabase.h"

PreparedMessagesImportState::PreparedMessagesImportState(std::unique_ptr<SQLiteDatabase> database,
                                                         MessagesStoreSchema schema, QString messagesFolderURL,
                                                         std::shared_ptr<const MessagesContactResolver> contactResolver,
                                                         QString selectedURL, bool accessedSecurityScopedResource,
                                                         QString tempDirectoryURL)
    : m_database(std::move(database)), m_schema(std::move(schema)), m_messagesFolderURL(std::move(messagesFolderURL)),
      m_contactResolver(std::move(contactResolver)), m_selectedURL(std::move(selectedURL)),
      m_accessedSecurityScopedResource(accessedSecurityScopedResource), m_tempDirectoryURL(std::move(tempDirectoryURL))
{
}

PreparedMessagesImportState::~PreparedMessagesImportState()
{
    cleanup();
}

void PreparedMessagesImportState::cleanup()
{
    if (m_hasCleanedUp)
        return;
    m_hasCleanedUp = true;
    // The connection goes first so that no open file of the copy outlives its folder.
    m_database.reset();
    MessagesStorePrivateCopy::removeFolder(m_tempDirectoryURL);
    // Security-scoped access has no form on this platform; stopping it does nothing.
}
