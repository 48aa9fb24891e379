#pragma once

#include "Import/MessagesStoreSchema.h"
#include "Models/ImportedConversationArchive.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

class SQLiteDatabase;

// Reads the attachments of a chat and resolves their stored file names against the imported Messages folder,
// without touching the file system.
class MessagesAttachmentResolver {
public:
    explicit MessagesAttachmentResolver(QString messagesFolder);

    // The attachments of a chat, grouped by message row id in query order; throws the database's errors.
    QMap<qint64, QList<ImportedAttachment>> loadAttachments(qint64 chatID, SQLiteDatabase& database,
                                                            const MessagesStoreSchema& schema) const;
    std::optional<QString> resolvePath(const std::optional<QString>& storedName) const;

    static AttachmentKind inferKind(const std::optional<QString>& path, const QString& filename,
                                    const std::optional<QString>& mimeType, const std::optional<QString>& uti);
    static QList<QString> orderedUniqueIDs(const QList<ImportedAttachment>& attachments);
    static QList<ImportedAttachment> orderedUnique(const QList<ImportedAttachment>& attachments);

private:
    QString m_messagesFolder;
};
