#pragma once

#include "Import/MessagesStoreSchema.h"
#include "Models/ImportedConversationArchive.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

class SQLiteDatabase;

// Reads the attachments of a chat and resolves their stored file names against the imported Messages folder.
// A resolved path is the file's real path, so a link inside the folder never makes it name a file outside.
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
    // The path with every link resolved; a tail that does not exist is kept as written. Nothing for a dangling or
    // looping link or a folder that cannot be searched. Folders are looked up once per resolver.
    std::optional<QString> realPath(const QString& cleanedPath) const;
    std::optional<QString> realFolder(const QString& cleanedPath) const;

    QString m_messagesFolder;
    mutable QHash<QString, std::optional<QString>> m_realFolders;
};
