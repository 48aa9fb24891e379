#pragma once

#include <QString>

// Writes a Messages folder ("chat.db" of the current schema age) with `messageCount` messages spread over
// `chatCount` chats: about 70% of bodies only in archived form, a few attachments, one to three handles a chat.
void writeSyntheticMessagesFolder(const QString& folder, qint64 messageCount, qint64 chatCount);
