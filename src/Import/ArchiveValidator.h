#pragma once

#include "Models/ConversationArchiveDTO.h"
#include "Models/ImportedConversationArchive.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// Turns a decoded document into an archive: trims identifying texts, parses times, resolves every
// reference and sorts the lists. All problems of a document are reported together.
class ArchiveValidator {
public:
    ArchiveValidator() = delete;

    // Throws ArchiveValidationError with every issue found; warnings travel with the archive.
    static ImportedConversationArchive validate(const ConversationArchiveDTO& document,
                                                const std::optional<QString>& sourceFilename);

    // An RFC 3339 internet date-time, with or without fractional seconds, kept to whole milliseconds.
    static std::optional<QDateTime> parseTimestamp(QStringView text);

private:
    static QList<ImportedParticipant> normalizeParticipants(const QList<ArchiveParticipantDTO>& participants,
                                                            QList<QString>& issues);
    static QList<ImportedAttachment> normalizeAttachments(const QList<ArchiveAttachmentDTO>& attachments,
                                                          QList<QString>& issues);
    static QList<ImportedMessage> normalizeMessages(const QList<ArchiveMessageDTO>& messages,
                                                    const QHash<QString, ImportedParticipant>& participantLookup,
                                                    const QHash<QString, ImportedAttachment>& attachmentLookup,
                                                    QList<QString>& issues, QList<QString>& warnings);
};
