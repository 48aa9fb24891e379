#pragma once

#include "MLArchiveDecode/DecodedArchivedObject.h"

#include <QByteArrayView>
#include <cstddef>

// Reads archives of the legacy archiver ("streamtyped", little endian) far enough to tell what the root
// object is and, for strings and attributed strings, where its UTF-8 text lies; it never creates objects.
class TypedStreamDecoder {
public:
    struct TextSpan {
        ArchivedObjectKind kind = ArchivedObjectKind::nothing;
        const char* text = nullptr; // points into the decoded bytes; valid UTF-8
        std::size_t length = 0;
    };

    // May throw std::bad_alloc for archives with very many objects; everything else is a "nothing" result.
    static TextSpan decodeSpan(const unsigned char* bytes, std::size_t length);
    static DecodedArchivedObject decode(QByteArrayView bytes);
};
