#include "Database/MessageDuplicateKeyHelpers.h"

#include <QString>
#include <cstddef>
#include <cstdint>

// Message metadata comes from imported archives, so every reader of it must take any text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const MessageSourceInfo info = MessageDuplicateKeyHelpers::sourceInfo(text);
    (void)info.matchingSourceMessageIDs();
    (void)MessageDuplicateKeyHelpers::messagesGUID(text);
    (void)MessageDuplicateKeyHelpers::messagesRowID(text);
    (void)MessageDuplicateKeyHelpers::fastJSONStringValue(QStringLiteral("messages_guid"), text);
    return 0;
}
