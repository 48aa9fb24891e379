/*
 * Builds one conversation's name tables from a contact resolver so that exporters can look names
 * up without it, and answers sender names from those tables. resolve fills the title from the
 * stored title and participant labels, a resolved name per participant id, a name per sender id
 * taken from that sender's first message, and one contact identifier per participant. senderHandle
 * reads the handle that the contact lookup tries after a participant's own label.
 */
#include "Export/ThreadJSONNameResolution.h"

#include "Contacts/ContactDisplayResolver.h"
#include "Models/JSONValue.h"
#include "Models/ThreadDetail.h"
#include "Utilities/StringHelpers.h"

QString ThreadJSONNameResolution::senderName(const MessageRecord& message) const
{
    if (message.isOutgoing)
        return QStringLiteral("Me");
    const auto found = senderNamesByID.constFind(message.senderID);
    // A sender id that was not in the thread passed to resolve falls back to the label stored on
    // the message.
    return found != senderNamesByID.cend() ? *found : message.senderDisplayName;
}

ThreadJSONNameResolution ThreadJSONNameResolution::resolve(const ThreadDetail& thread, ContactDisplayResolver& resolver)
{
    ThreadJSONNameResolution result;
    QList<QString> participantLabels;
    participantLabels.reserve(thread.participants.size());
    for (const ParticipantRecord& participant : thread.participants)
        participantLabels.append(participant.displayName);
    result.threadTitle = resolver.title(thread.title, participantLabels);

    for (const ParticipantRecord& participant : thread.participants)
        result.participantNamesByID.insert(participant.id, resolver.resolvedName(participant.displayName));

    QHash<QString, QList<QString>> handlesBySenderID;
    for (const MessageRecord& message : thread.messages) {
        // The first message of each sender id decides its entry, so later messages with the same
        // id never change it, whatever their label or direction.
        if (!result.senderNamesByID.contains(message.senderID)) {
            result.senderNamesByID.insert(message.senderID, message.isOutgoing
                                                                ? QStringLiteral("Me")
                                                                : resolver.resolvedName(message.senderDisplayName));
        }
        // Handles are kept in message order, repeats included, and keyed by sender id; they only
        // count for a participant whose id equals that sender id.
        if (const std::optional<QString> handle = senderHandle(message.metadataJSON))
            handlesBySenderID[message.senderID].append(*handle);
    }

    for (const ParticipantRecord& participant : thread.participants) {
        // The participant's label is tried before its handles; the first candidate with any
        // identifiers wins and only its first identifier is kept, so a participant with none gets
        // no entry.
        QList<QString> candidates{participant.displayName};
        candidates.append(handlesBySenderID.value(participant.id));
        for (const QString& candidate : candidates) {
            const QList<QString> identifiers = resolver.contactIdentifiers(candidate);
            if (!identifiers.isEmpty()) {
                result.contactIdentifiersByParticipantID.insert(participant.id, identifiers.first());
                break;
            }
        }
    }
    return result;
}

std::optional<QString> ThreadJSONNameResolution::senderHandle(const MessageMetadataJSON& metadataJSON)
{
    // Absent when the metadata is not readable as a JSON object.
    const std::optional<JSONValue::Object> members = JSONValue::objectDictionary(metadataJSON.text());
    if (!members)
        return std::nullopt;
    const auto found = members->constFind(QStringLiteral("sender_handle"));
    // A key holding a number, object or null is treated the same as a missing key.
    if (found == members->cend() || found->kind() != JSONValue::Kind::string)
        return std::nullopt;
    return nilIfBlank(found->stringValue());
}
