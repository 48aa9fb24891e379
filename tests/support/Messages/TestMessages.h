#pragma once

#include "Models/ImportedConversationArchive.h"
#include "Models/StoredRecords.h"

#include <QAnyStringView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace TestMessages {

// One message of a test, named field by field, that becomes either the imported or the stored record. Unless
// told otherwise it is an iMessage from "ann" (Ann) in the thread "thread", with no text and no time.
class Message {
public:
    explicit Message(QAnyStringView id);

    // The instant of an ISO 8601 text with its offset; an unreadable text gives an invalid time.
    Message& at(QAnyStringView isoTime);
    Message& at(const QDateTime& timestamp);
    Message& atSeconds(double secondsSince1970);
    Message& body(QAnyStringView text);
    // A sender known by one label (a number, an address, a name), used as both id and name; the label "You" is
    // the user, which makes the message outgoing.
    Message& from(QAnyStringView label);
    Message& from(QAnyStringView senderID, QAnyStringView displayName);
    Message& outgoing(QAnyStringView senderID = u"you", QAnyStringView displayName = u"You");
    Message& thread(QAnyStringView threadID);
    Message& service(ServiceKind kind);
    Message& metadata(const std::optional<QString>& json);
    // The stored record holds the attachments, the imported one their ids.
    Message& attachments(const QList<AttachmentRecord>& attachments);

    ImportedMessage imported() const;
    MessageRecord record() const;
    operator ImportedMessage() const { return imported(); }
    operator MessageRecord() const { return record(); }

private:
    MessageRecord m_record;
    std::optional<QString> m_metadata;
};

} // namespace TestMessages
