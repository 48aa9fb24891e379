#pragma once

#include "Models/StoredRecords.h"

#include "TestMessages.h"
#include "support/TestSupport.h"

// A message of the model tests' thread from Alex, the other person in it.
inline TestMessages::Message fromAlex(const char* id)
{
    return TestMessages::Message(id).from("+15551234567", "Alex");
}

inline AttachmentRecord attachment(const char* id, const char* filename)
{
    return AttachmentRecord{QString::fromUtf8(id), AttachmentKind::image,        QString::fromUtf8(filename),
                            std::nullopt,          QStringLiteral("image/jpeg"), std::nullopt,
                            std::nullopt};
}

inline QStringList idsOf(const QList<MessageRecord>& messages)
{
    QStringList ids;
    for (const MessageRecord& record : messages)
        ids.append(record.id);
    return ids;
}
