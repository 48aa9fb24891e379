#pragma once

#include "Models/ConversationArchiveDTO.h"
#include "Models/Enumerations.h"
#include "Models/ImportedConversationArchive.h"

#include <QByteArray>

// Writes conversation-archive JSON: pretty-printed, keys in ascending order at every level, absent
// optional fields left out rather than written as null.
class ConversationArchiveWriter {
public:
    ConversationArchiveWriter() = delete;

    // Throws JSONEncodingError for a value that JSON cannot represent.
    static QByteArray encode(const ConversationArchiveDTO& document);
};
