#include "Platform/UpdateFeed.h"
#include "Platform/UpdateFeedError.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const UpdateFeed::Release release = UpdateFeed::newestRelease(bytes);
        if (!release.releasePage.toString().startsWith(QLatin1String("https://")))
            __builtin_trap();
    } catch (const UpdateFeedError&) {
    }
    return 0;
}
