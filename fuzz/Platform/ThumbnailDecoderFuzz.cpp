#include "Platform/ThumbnailDecoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)ThumbnailDecoder::decode(bytes, QSize(164, 164));
    return 0;
}
