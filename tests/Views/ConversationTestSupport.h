#pragma once

#include "Models/ThreadDetail.h"

#include <QString>

// Small conversations for the conversation view's tests.
namespace ConversationTestSupport {

// A message at an ISO 8601 instant; the sender "You" makes it outgoing.
MessageRecord message(const QString& id, const QString& sender, const char* isoTime,
                      const QString& body = QStringLiteral("hello"));
// Texts from literals.
QList<QString> texts(std::initializer_list<const char*> literals);
ThreadDetail thread(const QList<QString>& participants, const QList<MessageRecord>& messages);

} // namespace ConversationTestSupport
