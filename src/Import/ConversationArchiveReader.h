#pragma once

#include "Models/ConversationArchiveDTO.h"
#include "Models/JSONValueReader.h"

#include <QByteArrayView>

// Reads conversation-archive JSON strictly: a value of the wrong JSON type fails the whole document
// (1 is not a Boolean, an array is not an object), a required key must be present and not null, an
// optional key may be missing or null, and keys not listed are ignored.
class ConversationArchiveReader {
public:
    ConversationArchiveReader() = delete;

    // Far above the snapshot of a 100,000-message conversation (about 60 MB).
    static constexpr qsizetype maximumDocumentSize = qsizetype(512) * 1024 * 1024;
    // Metadata sits three levels down, so any metadata object that JSONValue accepts fits.
    static constexpr int maximumDepth = JSONValueReader::defaultMaximumDepth + 3;

    // Throws JSONValueDecodingError. Tests pass a smaller size limit.
    static ConversationArchiveDTO decode(QByteArrayView data, qsizetype sizeLimit = maximumDocumentSize);
};
