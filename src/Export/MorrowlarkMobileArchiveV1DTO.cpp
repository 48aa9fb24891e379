/*
 * Turns an imported conversation into the version-1 mobile document and writes it as pretty JSON
 * with keys ascending. The constructor copies ids, titles, participants and messages in their
 * order, cuts each timestamp to whole seconds and strips U+FFFC from bodies; encoded() then emits
 * members in a fixed, hand-sorted sequence.
 */
#include "Export/MorrowlarkMobileArchiveV1DTO.h"

#include "BuildConfig.h"
#include "Export/ExportTimestamps.h"
#include "Models/JSONTextWriter.h"

namespace {

// Taken by value, so the removal works on a copy and the archive's own body is left unchanged.
QString withoutObjectReplacements(QString text)
{
    return text.remove(QChar(0xFFFC));
}

void member(JSONTextWriter& writer, QStringView key, QStringView text)
{
    writer.key(key);
    writer.string(text);
}

} // namespace

// The archive's id and title serve both as the manifest's archive fields and as the thread's.
MorrowlarkMobileArchiveV1DTO::MorrowlarkMobileArchiveV1DTO(const ImportedConversationArchive& archive,
                                                           const QDateTime& exportedAt,
                                                           const std::optional<QString>& appVersion)
    : manifest{1, archive.id, archive.title, ExportTimestamps::isoSeconds(exportedAt),
               Source{QStringLiteral("morrowlark-desktop"), appVersion}},
      thread{archive.id, archive.title, {}}
{
    thread.participants.reserve(archive.participants.size());
    for (const ImportedParticipant& participant : archive.participants)
        thread.participants.append({participant.id, participant.displayName});
    messages.reserve(archive.messages.size());
    for (const ImportedMessage& message : archive.messages)
        messages.append({message.id, message.senderID, message.senderDisplayName, message.isOutgoing,
                         withoutObjectReplacements(message.bodyText), ExportTimestamps::isoSeconds(message.timestamp)});
}

std::optional<QString> MorrowlarkMobileArchiveV1DTO::currentAppVersion()
{
    // An empty build version gives absent, which makes encoded() leave out app_version altogether
    // instead of writing an empty string.
    const QString version = QString::fromUtf8(BuildConfig::version);
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

// Members are written in ascending key order by hand, which is what the writer expects of its callers.
QByteArray MorrowlarkMobileArchiveV1DTO::encoded() const
{
    JSONTextWriter writer(JSONTextWriter::Style::pretty);
    writer.beginObject();
    // "attachments" sorts first among the top-level keys and is written empty whatever the archive
    // holds.
    writer.key(u"attachments");
    writer.beginArray();
    writer.endArray();

    writer.key(u"manifest");
    writer.beginObject();
    member(writer, u"archive_id", manifest.archiveID);
    member(writer, u"archive_title", manifest.archiveTitle);
    member(writer, u"exported_at", manifest.exportedAt);
    // schema_version falls between exported_at and source in byte order, which is why the number
    // sits among the strings.
    writer.key(u"schema_version");
    writer.number(manifest.schemaVersion);
    writer.key(u"source");
    writer.beginObject();
    if (manifest.source.appVersion)
        member(writer, u"app_version", *manifest.source.appVersion);
    member(writer, u"kind", manifest.source.kind);
    writer.endObject();
    writer.endObject();

    writer.key(u"messages");
    writer.beginArray();
    for (const Message& message : messages) {
        writer.beginObject();
        // Message keys run body_text, is_outgoing, message_id, sender_display_name, sender_id,
        // timestamp; a new key must be slotted into that order.
        member(writer, u"body_text", message.bodyText);
        writer.key(u"is_outgoing");
        writer.boolean(message.isOutgoing);
        member(writer, u"message_id", message.messageID);
        member(writer, u"sender_display_name", message.senderDisplayName);
        member(writer, u"sender_id", message.senderID);
        member(writer, u"timestamp", message.timestamp);
        writer.endObject();
    }
    writer.endArray();

    writer.key(u"thread");
    writer.beginObject();
    writer.key(u"participants");
    writer.beginArray();
    for (const Participant& participant : thread.participants) {
        writer.beginObject();
        member(writer, u"display_name", participant.displayName);
        member(writer, u"participant_id", participant.participantID);
        writer.endObject();
    }
    writer.endArray();
    // participants precedes thread_id, so the array is written before the thread's own fields.
    member(writer, u"thread_id", thread.threadID);
    member(writer, u"thread_title", thread.threadTitle);
    writer.endObject();

    writer.endObject();
    return writer.takeText();
}
