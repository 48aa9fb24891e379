#include "Export/MorrowlarkArchiveExport.h"

#include "Database/ArchiveStoreCore.h"
#include "Database/ArchiveStoreInterface.h"
#include "Export/ExportFileError.h"
#include "Export/MorrowlarkMobileArchiveV1DTO.h"
#include "Import/ArchiveParser.h"

#include <QFileInfo>
#include <cerrno>
#include <memory>

namespace {

ImportedConversationArchive archiveFromStoredRows(const ThreadDetail& detail)
{
    ImportedConversationArchive archive;
    archive.id = detail.id;
    archive.title = detail.title;
    for (const ParticipantRecord& participant : detail.participants)
        archive.participants.append({participant.id, participant.displayName});
    for (const MessageRecord& record : detail.messages) {
        ImportedMessage message;
        message.id = record.id;
        message.senderID = record.senderID;
        message.senderDisplayName = record.senderDisplayName;
        message.isOutgoing = record.isOutgoing;
        message.bodyText = record.bodyText;
        message.timestamp = record.timestamp;
        message.service = record.service;
        for (const AttachmentRecord& attachment : record.attachments)
            message.attachmentIDs.append(attachment.id);
        message.replyToMessageID = record.replyToMessageID;
        for (const MessageReactionRecord& reaction : record.reactions)
            message.reactions.append({reaction.senderID, reaction.senderDisplayName, reaction.emoji, reaction.type});
        message.metadataJSON = record.metadataJSON;
        archive.messages.append(std::move(message));
    }
    for (const AttachmentRecord& attachment : detail.allAttachments())
        archive.attachments.append({attachment.id, attachment.type, attachment.filename, attachment.localPath,
                                    attachment.mimeType, attachment.thumbnail, attachment.url});
    if (detail.rawArchivePath)
        archive.sourceFilename = QFileInfo(*detail.rawArchivePath).fileName();
    return archive;
}

} // namespace

ImportedConversationArchive loadArchiveForMorrowlarkExport(ArchiveStoreCore& store, const QString& threadID)
{
    const std::optional<QString> path = store.currentSnapshotPath(threadID);
    if (path && QFileInfo(*path).isFile()) {
        try {
            return ArchiveParser::parseFile(*path).archive;
        } catch (const std::exception&) {
            // A snapshot that no longer parses is no failure: the stored rows stand in for it.
        }
    }
    const std::optional<ThreadDetail> detail = store.loadThreadDetail(threadID);
    if (!detail)
        throw ExportFileError(ExportFileError::systemText(ENOENT));
    return archiveFromStoredRows(*detail);
}

QFuture<QByteArray> exportMorrowlarkArchiveData(ArchiveStoreInterface& store, const QString& threadID)
{
    auto data = std::make_shared<QByteArray>();
    return store
        .run([data, threadID](ArchiveStoreCore& core) {
            const ImportedConversationArchive archive = loadArchiveForMorrowlarkExport(core, threadID);
            *data = MorrowlarkMobileArchiveV1DTO(archive, QDateTime::currentDateTimeUtc(),
                                                 MorrowlarkMobileArchiveV1DTO::currentAppVersion())
                        .encoded();
        })
        .then([data] { return std::move(*data); });
}
