#include "MLArchiveDecode/MLTryUnarchive.h"

#include "MLArchiveDecode/TypedStreamDecoder.h"

extern "C" MLArchivedObject MLTryUnarchive(const void* bytes, size_t length)
{
    MLArchivedObject result{MLArchivedObjectNothing, nullptr, 0};
    if (bytes == nullptr || length == 0)
        return result;
    // The import must survive any blob, so even an allocation failure only means "nothing".
    try {
        const TypedStreamDecoder::TextSpan span =
            TypedStreamDecoder::decodeSpan(static_cast<const unsigned char*>(bytes), length);
        switch (span.kind) {
        case ArchivedObjectKind::attributedString:
            result.kind = MLArchivedObjectAttributedString;
            break;
        case ArchivedObjectKind::plainString:
            result.kind = MLArchivedObjectPlainString;
            break;
        case ArchivedObjectKind::otherObject:
            result.kind = MLArchivedObjectOther;
            return result;
        case ArchivedObjectKind::nothing:
            return result;
        }
        result.utf8Text = span.text;
        result.utf8Length = span.length;
    } catch (...) {
        result = MLArchivedObject{MLArchivedObjectNothing, nullptr, 0};
    }
    return result;
}
