#include "MLArchiveDecode/AttributedBodyDecoder.h"
#include "MLArchiveDecode/KeyedArchiveDecoder.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const DecodedArchivedObject object = KeyedArchiveDecoder::decode(bytes);
    if (object.kind != ArchivedObjectKind::attributedString && object.kind != ArchivedObjectKind::plainString &&
        !object.text.isEmpty())
        std::abort();
    // The whole body decoding runs over the same bytes, so the order of the decoders is fuzzed too.
    const auto body = AttributedBodyDecoder::decodeAttributedBody(bytes);
    if (body && (body->isEmpty() || body->trimmed() != *body))
        std::abort();
    return 0;
}
