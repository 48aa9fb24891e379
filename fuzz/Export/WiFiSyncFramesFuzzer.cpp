#include "Export/WiFiSyncFrameDecoder.h"
#include "Export/WiFiSyncFrameError.h"
#include "Export/WiFiSyncFraming.h"

#include <cstdint>
#include <cstdlib>

// Phone bytes arrive in chunks of any size: every byte must come back once, in order, as a payload, a header or
// the undecoded remainder, and a refused header must leave the buffer as it was.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the chunk size and the second a small limit, so both edges are reached often.
    const qsizetype chunk = qsizetype(data[0] % 16) + 1;
    const quint32 limit = data[1] % 2 == 0 ? WiFiSyncFrameDecoder::defaultPayloadLimit : data[1];
    const QByteArray input(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    WiFiSyncFrameDecoder decoder(limit);
    QByteArray rebuilt;
    for (qsizetype offset = 0; offset < input.size(); offset += chunk) {
        decoder.append(QByteArrayView(input).sliced(offset, std::min(chunk, input.size() - offset)));
        for (;;) {
            const QByteArray before = decoder.buffer();
            std::optional<QByteArray> payload;
            try {
                payload = decoder.nextFrame();
            } catch (const WiFiSyncFrameError& error) {
                if (decoder.buffer() != before || error.length() <= limit)
                    std::abort();
                return 0;
            }
            if (!payload)
                break;
            if (qsizetype(payload->size()) > qsizetype(limit))
                std::abort();
            rebuilt += WiFiSyncFraming::encodeFrame(*payload);
        }
    }
    if (rebuilt + decoder.buffer() != input)
        std::abort();
    return 0;
}
