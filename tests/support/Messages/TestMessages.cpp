#include "TestMessages.h"

#include "support/TestSupport.h"

#include <QTimeZone>

namespace TestMessages {

Message::Message(QAnyStringView id)
{
    m_record.id = id.toString();
    m_record.threadID = QStringLiteral("thread");
    m_record.senderID = QStringLiteral("ann");
    m_record.senderDisplayName = QStringLiteral("Ann");
    m_record.service = ServiceKind::iMessage;
}

Message& Message::at(QAnyStringView isoTime)
{
    m_record.timestamp = TestSupport::instant(isoTime.toString());
    return *this;
}

Message& Message::at(const QDateTime& timestamp)
{
    m_record.timestamp = timestamp;
    return *this;
}

Message& Message::atSeconds(double secondsSince1970)
{
    m_record.timestamp = QDateTime::fromMSecsSinceEpoch(qRound64(secondsSince1970 * 1000), QTimeZone::utc());
    return *this;
}

Message& Message::body(QAnyStringView text)
{
    m_record.bodyText = text.toString();
    return *this;
}

Message& Message::from(QAnyStringView label)
{
    if (label == u"You")
        return outgoing();
    return from(label, label);
}

Message& Message::from(QAnyStringView senderID, QAnyStringView displayName)
{
    m_record.senderID = senderID.toString();
    m_record.senderDisplayName = displayName.toString();
    m_record.isOutgoing = false;
    return *this;
}

Message& Message::outgoing(QAnyStringView senderID, QAnyStringView displayName)
{
    m_record.senderID = senderID.toString();
    m_record.senderDisplayName = displayName.toString();
    m_record.isOutgoing = true;
    return *this;
}

Message& Message::thread(QAnyStringView threadID)
{
    m_record.threadID = threadID.toString();
    return *this;
}

Message& Message::service(ServiceKind kind)
{
    m_record.service = kind;
    return *this;
}

Message& Message::metadata(const std::optional<QString>& json)
{
    m_metadata = json;
    return *this;
}

Message& Message::attachments(const QList<AttachmentRecord>& attachments)
{
    m_record.attachments = attachments;
    return *this;
}

ImportedMessage Message::imported() const
{
    ImportedMessage message;
    message.id = m_record.id;
    message.senderID = m_record.senderID;
    message.senderDisplayName = m_record.senderDisplayName;
    message.isOutgoing = m_record.isOutgoing;
    message.bodyText = m_record.bodyText;
    message.timestamp = m_record.timestamp;
    message.service = m_record.service;
    for (const AttachmentRecord& attachment : m_record.attachments)
        message.attachmentIDs.append(attachment.id);
    message.metadataJSON = m_metadata;
    return message;
}

MessageRecord Message::record() const
{
    MessageRecord record = m_record;
    record.metadataJSON = m_metadata;
    return record;
}

} // namespace TestMessages
