#pragma once

#include "Models/ThreadDetail.h"
#include "TestMessages.h"

#include <QString>

// Small conversations for the conversation view's tests.
namespace ConversationTestSupport {

// A message of the conversation that thread() builds, saying "hello", with no service recorded.
TestMessages::Message threadMessage(QAnyStringView id);
// Texts from literals.
QList<QString> texts(std::initializer_list<const char*> literals);
ThreadDetail thread(const QList<QString>& participants, const QList<MessageRecord>& messages);

} // namespace ConversationTestSupport
