#include "Models/ConversationArchiveDTO.h"

ArchiveMessageDTO::ArchiveMessageDTO(const ImportedMessage& message)
    : id(message.id), senderID(message.senderID), senderDisplayName(message.senderDisplayName),
      isOutgoing(message.isOutgoing), bodyText(message.bodyText),
      timestamp(message.timestamp.toUTC().toString(Qt::ISODateWithMs)), service(rawValue(message.service)),
      attachmentIDs(message.attachmentIDs), replyToMessageID(message.replyToMessageID),
      reactions(QList<ArchiveReactionDTO>()), metadata(JSONValue::objectDictionary(message.metadataJSON))
{
    reactions->reserve(message.reactions.size());
    for (const ImportedReaction& reaction : message.reactions)
        reactions->append(
            ArchiveReactionDTO{reaction.senderID, reaction.senderDisplayName, reaction.emoji, reaction.type});
}

ConversationArchiveDTO::ConversationArchiveDTO(const ImportedConversationArchive& archive)
    : threadID(archive.id), threadTitle(archive.title)
{
    participants.reserve(archive.participants.size());
    for (const ImportedParticipant& participant : archive.participants)
        participants.append(ArchiveParticipantDTO{participant.id, participant.displayName});
    messages.reserve(archive.messages.size());
    for (const ImportedMessage& message : archive.messages)
        messages.append(ArchiveMessageDTO(message));
    attachments.reserve(archive.attachments.size());
    for (const ImportedAttachment& attachment : archive.attachments) {
        attachments.append(ArchiveAttachmentDTO{attachment.id, rawValue(attachment.type), attachment.filename,
                                                attachment.localPath, attachment.mimeType, attachment.thumbnail,
                                                attachment.url});
    }
}
