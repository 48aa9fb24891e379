/*
 * Builders for the conversation tests. They make a message tagged for thread "t", turn UTF-8
 * literals into QString lists, and build a ThreadDetail with id "t", the title "Stored title" and
 * one participant per name given.
 */
#include "ConversationTestSupport.h"

namespace ConversationTestSupport {

TestMessages::Message threadMessage(QAnyStringView id)
{
    return TestMessages::Message(id).thread(u"t").body(u"hello").service(ServiceKind::unknown);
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
