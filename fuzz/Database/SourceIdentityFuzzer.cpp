#include "Database/MessageDuplicateKeyHelpers.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Message metadata comes from imported archives, so every reader of it must take any text; the quick top-level
// scan must read exactly what the full parse reads, or duplicates would depend on which path answered.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const MessageSourceInfo quick = MessageDuplicateKeyHelpers::sourceInfo(text);
    const MessageSourceInfo parsed = MessageDuplicateKeyHelpers::parsedSourceInfo(text);
    if (quick.guid != parsed.guid || quick.rowID != parsed.rowID || quick.sourceMessageIDs != parsed.sourceMessageIDs)
        std::abort();
    const MessageSourceInfo key = MessageDuplicateKeyHelpers::duplicateKeyInfo(text);
    if (key.guid != MessageDuplicateKeyHelpers::messagesGUID(text) ||
        key.rowID != MessageDuplicateKeyHelpers::messagesRowID(text))
        std::abort();
    (void)quick.matchingSourceMessageIDs();
    return 0;
}
