#pragma once

#include "Models/StoredRecords.h"

#include <QHash>
#include <QString>
#include <optional>

class ContactDisplayResolver;
struct ThreadDetail;

// The names that the CSV, plain-text, HTML and JSON exports print for one conversation, resolved before the
// export so that exporters never consult the contacts. Keys are ids exactly as stored.
struct ThreadJSONNameResolution {
    QString threadTitle;
    QHash<QString, QString> participantNamesByID;
    QHash<QString, QString> senderNamesByID;
    QHash<QString, QString> contactIdentifiersByParticipantID;

    friend bool operator==(const ThreadJSONNameResolution&, const ThreadJSONNameResolution&) = default;

    // "Me" for an outgoing message, else the resolved name of its sender id, else its stored sender label.
    QString senderName(const MessageRecord& message) const;

    // Fills the record from a resolver that has finished its refresh for the user's names setting.
    static ThreadJSONNameResolution resolve(const ThreadDetail& thread, ContactDisplayResolver& resolver);

    // The trimmed text of "sender_handle" in a message's metadata object; absent when blank, not text or unreadable.
    static std::optional<QString> senderHandle(const MessageMetadataJSON& metadataJSON);
};
