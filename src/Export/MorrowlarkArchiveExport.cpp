#include "Export/MorrowlarkArchiveExport.h"

#include "Database/ArchiveStoreCore.h"
#include "Database/ArchiveStoreInterface.h"
#include "Export/ExportFileError.h"
#include "Export/MorrowlarkMobileArchiveV1DTO.h"
#include "Import/ArchiveParser.h"
#include "Utilities/MainThreadFuture.h"

#include <QFileInfo>
#include <cerrno>
#include <memory>
#include <optional>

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
        message.metadataJSON = record.metadataJSON.text();
        archive.messages.append(std::move(message));
    }
    for (const AttachmentRecord& attachment : detail.allAttachments())
        archive.attachments.append({attachment.id, attachment.type, attachment.filename, attachment.localPath,
                                    attachment.mimeType, attachment.thumbnail, attachment.url});
    if (detail.rawArchivePath)
        archive.sourceFilename = QFileInfo(*detail.rawArchivePath).fileName();
    return archive;
}

std::optional<QString> snapshotPath(ArchiveStoreCore& store, const QString& threadID)
{
    // A snapshot of an earlier import than the rows' own is passed over for the rows.
    const std::optional<QString> path = store.currentSnapshotPath(threadID);
    if (!path || !QFileInfo(*path).isFile())
        return std::nullopt;
    return path;
}

// A snapshot that no longer reads or parses is no failure: the stored rows stand in for it.
std::optional<ImportedConversationArchive> parsedSnapshot(const QString& path)
{
    try {
        return ArchiveParser::parseFile(path).archive;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ImportedConversationArchive archiveFromStoredRows(ArchiveStoreCore& store, const QString& threadID)
{
    const std::optional<ThreadDetail> detail = store.loadThreadDetail(threadID);
    if (!detail)
        throw ExportFileError(ExportFileError::systemText(ENOENT));
    return archiveFromStoredRows(*detail);
}

} // namespace

ImportedConversationArchive loadArchiveForMorrowlarkExport(ArchiveStoreCore& store, const QString& threadID)
{
    if (const std::optional<QString> path = snapshotPath(store, threadID)) {
        if (std::optional<ImportedConversationArchive> archive = parsedSnapshot(*path))
            return std::move(*archive);
    }
    return archiveFromStoredRows(store, threadID);
}

QFuture<QByteArray> exportMorrowlarkArchiveData(ArchiveStoreInterface& store, const QString& threadID)
{
    // The store's thread only finds the snapshot; reading, parsing and encoding run on the pool, so that the store
    // stays free and a send prepares several conversations at once. A snapshot replaced meanwhile is read whole
    // through its open file; one removed meanwhile leaves the stored rows, or the conversation's absence.
    auto path = std::make_shared<std::optional<QString>>();
    return thenOnPool(
        store.run([path, threadID](ArchiveStoreCore& core) { *path = snapshotPath(core, threadID); }),
        [path, &store, threadID] {
            std::optional<ImportedConversationArchive> archive;
            if (*path)
                archive = parsedSnapshot(**path);
            if (!archive) {
                auto rows = std::make_shared<ImportedConversationArchive>();
                store.run([rows, threadID](ArchiveStoreCore& core) { *rows = archiveFromStoredRows(core, threadID); })
                    .waitForFinished();
                archive = std::move(*rows);
            }
            return MorrowlarkMobileArchiveV1DTO(*archive, QDateTime::currentDateTimeUtc(),
                                                MorrowlarkMobileArchiveV1DTO::currentAppVersion())
                .encoded();
        });
}
