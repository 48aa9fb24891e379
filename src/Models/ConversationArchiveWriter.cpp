#include "Models/ConversationArchiveWriter.h"

#include "Models/JSONTextWriter.h"

namespace {

void writeOptional(JSONTextWriter& writer, QStringView key, const std::optional<QString>& value)
{
    if (!value)
        return;
    writer.key(key);
    writer.string(*value);
}

void writeText(JSONTextWriter& writer, QStringView key, const QString& value)
{
    writer.key(key);
    writer.string(value);
}

void writeMessage(JSONTextWriter& writer, const ArchiveMessageDTO& message)
{
    writer.beginObject();
    writer.key(u"attachment_ids");
    writer.beginArray();
    for (const QString& attachmentID : message.attachmentIDs)
        writer.string(attachmentID);
    writer.endArray();
    writeText(writer, u"body_text", message.bodyText);
    writeText(writer, u"id", message.id);
    writer.key(u"is_outgoing");
    writer.boolean(message.isOutgoing);
    if (message.metadata) {
        writer.key(u"metadata");
        writer.value(JSONValue::object(*message.metadata));
    }
    if (message.reactions) {
        writer.key(u"reactions");
        writer.beginArray();
        for (const ArchiveReactionDTO& reaction : *message.reactions) {
            writer.beginObject();
            writeText(writer, u"emoji", reaction.emoji);
            writeOptional(writer, u"sender_display_name", reaction.senderDisplayName);
            writeOptional(writer, u"sender_id", reaction.senderID);
            writeOptional(writer, u"type", reaction.type);
            writer.endObject();
        }
        writer.endArray();
    }
    writeOptional(writer, u"reply_to_message_id", message.replyToMessageID);
    writeOptional(writer, u"sender_display_name", message.senderDisplayName);
    writeText(writer, u"sender_id", message.senderID);
    writeText(writer, u"service", message.service);
    writeText(writer, u"timestamp", message.timestamp);
    writer.endObject();
}

} // namespace

QByteArray ConversationArchiveWriter::encode(const ConversationArchiveDTO& document)
{
    JSONTextWriter writer(JSONTextWriter::Style::pretty);
    writer.beginObject();
    writer.key(u"attachments");
    writer.beginArray();
    for (const ArchiveAttachmentDTO& attachment : document.attachments) {
        writer.beginObject();
        writeText(writer, u"filename", attachment.filename);
        writeText(writer, u"id", attachment.id);
        writeOptional(writer, u"local_path", attachment.localPath);
        writeOptional(writer, u"mime_type", attachment.mimeType);
        writeOptional(writer, u"thumbnail", attachment.thumbnail);
        writeText(writer, u"type", attachment.type);
        writeOptional(writer, u"url", attachment.url);
        writer.endObject();
    }
    writer.endArray();
    writer.key(u"messages");
    writer.beginArray();
    for (const ArchiveMessageDTO& message : document.messages)
        writeMessage(writer, message);
    writer.endArray();
    writer.key(u"participants");
    writer.beginArray();
    for (const ArchiveParticipantDTO& participant : document.participants) {
        writer.beginObject();
        writeText(writer, u"display_name", participant.displayName);
        writeText(writer, u"id", participant.id);
        writer.endObject();
    }
    writer.endArray();
    writeText(writer, u"thread_id", document.threadID);
    writeText(writer, u"thread_title", document.threadTitle);
    writer.endObject();
    return writer.takeText();
}

ParsedArchivePayload ParsedArchivePayload::snapshot(const ImportedConversationArchive& archive,
                                                    ImportSourceKind sourceKind)
{
    return ParsedArchivePayload{archive, ConversationArchiveWriter::encode(ConversationArchiveDTO(archive)), sourceKind,
                                std::nullopt};
}
