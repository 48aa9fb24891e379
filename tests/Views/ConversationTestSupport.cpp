#include "ConversationTestSupport.h"

#include "support/TestSupport.h"

namespace ConversationTestSupport {

MessageRecord message(const QString& id, const QString& sender, const char* isoTime, const QString& body)
{
    MessageRecord record;
    record.id = id;
    record.threadID = QStringLiteral("t");
    record.isOutgoing = sender == u"You";
    record.senderID = record.isOutgoing ? QStringLiteral("you") : sender;
    record.senderDisplayName = sender;
    record.bodyText = body;
    record.timestamp = TestSupport::instant(QString::fromLatin1(isoTime)).toUTC();
    return record;
}

QList<QString> texts(std::initializer_list<const char*> literals)
{
    QList<QString> result;
    for (const char* literal : literals)
        result.append(QString::fromUtf8(literal));
    return result;
}

ThreadDetail thread(const QList<QString>& participants, const QList<MessageRecord>& messages)
{
    ThreadDetail result;
    result.id = QStringLiteral("t");
    result.title = QStringLiteral("Stored title");
    for (const QString& name : participants)
        result.participants.append(ParticipantRecord{name, name});
    result.messages = messages;
    return result;
}

} // namespace ConversationTestSupport
