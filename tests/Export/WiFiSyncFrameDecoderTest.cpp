/*
 * Tests the length-prefixed framing used for Wi-Fi sync. encodeFrame puts a four-byte big-endian
 * length before the payload, and WiFiSyncFrameDecoder buffers appended chunks and returns complete
 * payloads one at a time from nextFrame. Table-driven cases append chunks, drain every ready frame
 * after each append, and then compare both the payloads and the bytes left in the buffer. A header
 * declaring more than the limit must throw WiFiSyncFrameError without consuming anything. Two
 * tests also store their inputs as fuzz seeds.
 */
#include "Export/WiFiSyncFrameDecoder.h"
#include "Export/WiFiSyncFrameError.h"
#include "Export/WiFiSyncFraming.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

namespace {

// Truncates each int to a char so tests can spell headers such as {0, 0, 0, 2} and high bytes such
// as 0xFF directly.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(static_cast<char>(value));
    return result;
}

// Describes one decoder scenario: the chunks appended in order, the decoder's payload limit, the
// payloads expected over all appends, and the bytes expected to stay buffered.
struct DecodeCase {
    const char* name;
    QList<QByteArray> appends;
    quint32 limit;
    QList<QByteArray> payloads;
    QByteArray remainder;
};

} // namespace

TEST(WiFiSyncFraming, EncodesTheBigEndianLengthBeforeThePayload)
{
    EXPECT_EQ(WiFiSyncFraming::encodeFrame("{}"), bytes({0, 0, 0, 2, 0x7B, 0x7D}));
    EXPECT_EQ(WiFiSyncFraming::encodeFrame(QByteArray()), bytes({0, 0, 0, 0}));
    // The payload is 0x010203 bytes (66051) of 'x', so its header must read 00 01 02 03, with the
    // most significant byte first.
    const QByteArray payload(0x010203, 'x');
    EXPECT_EQ(WiFiSyncFraming::encodeFrame(payload).left(4), bytes({0, 1, 2, 3}));
}

TEST(WiFiSyncFraming, RefusesAPayloadTheLengthFieldCannotExpress)
{
    // Address space only: the encoder must refuse before it reads or copies a byte.
    const auto size = static_cast<std::size_t>(WiFiSyncFraming::maximumPayloadLength) + 1;
    // MAP_NORESERVE lets a region one byte past the maximum be mapped even where that much memory
    // or swap doesn't exist.
    void* region = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    const QByteArrayView payload(static_cast<const char*>(region), qsizetype(size));
    try {
        WiFiSyncFraming::encodeFrame(payload);
        ADD_FAILURE() << "a 4 GiB payload was framed";
    } catch (const WiFiSyncFrameError& error) {
        EXPECT_EQ(error, WiFiSyncFrameError::payloadTooLargeToSend(qint64(size)));
    }
    // This runs whether or not encodeFrame threw, because the catch block falls through.
    munmap(region, size);
}

TEST(WiFiSyncFrameDecoder, CutsFramesOutOfAppendedChunks)
{
    const QByteArray hello = WiFiSyncFraming::encodeFrame(R"({"t":"hello"})");
    const QByteArray bye = WiFiSyncFraming::encodeFrame(R"({"t":"bye"})");
    const QByteArray half = WiFiSyncFraming::encodeFrame("0123456789").left(7);
    // In "empty payload", a zero length yields an empty payload and leaves the trailing 9
    // buffered. In "2.5 frames", the 7-byte tail is a 4-byte header plus "012" of a 10-byte
    // payload. In the limit cases, a length equal to the limit is accepted, and an incomplete one
    // waits instead of failing.
    const QList<DecodeCase> cases = {
        {"empty", {}, 0x20000000, {}, {}},
        {"one byte", {bytes({0})}, 0x20000000, {}, bytes({0})},
        {"three bytes", {bytes({0, 0, 0})}, 0x20000000, {}, bytes({0, 0, 0})},
        {"empty payload", {bytes({0, 0, 0, 0, 9})}, 0x20000000, {QByteArray()}, bytes({9})},
        {"header split 2 + rest", {hello.left(2), hello.mid(2)}, 0x20000000, {R"({"t":"hello"})"}, {}},
        {"2.5 frames", {hello + bye + half}, 0x20000000, {R"({"t":"hello"})", R"({"t":"bye"})"}, half},
        {"payload incomplete", {hello.chopped(1)}, 0x20000000, {}, hello.chopped(1)},
        {"header at the limit", {bytes({0, 0, 0, 5}) + "abcde"}, 5, {"abcde"}, {}},
        {"at the limit, incomplete", {bytes({0, 0, 0, 5}) + "abcd"}, 5, {}, bytes({0, 0, 0, 5}) + "abcd"},
    };
    for (const DecodeCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        WiFiSyncFrameDecoder decoder(testCase.limit);
        QList<QByteArray> payloads;
        for (const QByteArray& chunk : testCase.appends) {
            decoder.append(chunk);
            // Draining after every append matters for the split header: the first 2 bytes yield
            // nothing, and only the second append completes the frame.
            while (std::optional<QByteArray> payload = decoder.nextFrame())
                payloads.append(*payload);
        }
        EXPECT_EQ(payloads, testCase.payloads);
        EXPECT_EQ(decoder.buffer(), testCase.remainder);
    }
}

TEST(WiFiSyncFrameDecoder, AHeaderOverTheLimitThrowsAndConsumesNothing)
{
    // 0x20000001 and 0xFFFFFFFF are rejected under the default limit, and 6 is rejected under a
    // limit of 5 even though all six payload bytes are present.
    const QList<std::pair<quint32, QByteArray>> cases = {
        {WiFiSyncFrameDecoder::defaultPayloadLimit, bytes({0x20, 0, 0, 1})},
        {WiFiSyncFrameDecoder::defaultPayloadLimit, bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2})},
        {5, bytes({0, 0, 0, 6}) + "abcdef"},
    };
    for (const auto& [limit, buffer] : cases) {
        WiFiSyncFrameDecoder decoder(limit);
        decoder.append(buffer);
        // Rebuilds the big-endian length from the first four bytes. For 00 00 00 06 this gives 6,
        // the value the error must report.
        quint32 declared = 0;
        for (int index = 0; index < 4; ++index)
            declared = (declared << 8) | static_cast<quint8>(buffer.at(index));
        try {
            decoder.nextFrame();
            ADD_FAILURE() << "no error for " << buffer.toHex().constData();
        } catch (const WiFiSyncFrameError& error) {
            EXPECT_EQ(error, WiFiSyncFrameError::payloadTooLarge(declared));
        }
        // The buffer still holds every byte, header included, so the failed call consumed nothing.
        EXPECT_EQ(decoder.buffer(), buffer);
    }
    TestSupport::writeFuzzSeed(QStringLiteral("fuzz_wifi_sync_frames"), QStringLiteral("over-limit"),
                               bytes({0x20, 0, 0, 1}));
}

TEST(WiFiSyncFrameDecoder, PayloadsStayValidWhileTheDecoderGoesOn)
{
    WiFiSyncFrameDecoder decoder;
    decoder.append(WiFiSyncFraming::encodeFrame("first") + WiFiSyncFraming::encodeFrame("second"));
    // The first payload is taken before more bytes are appended and before clear. Comparing it at
    // the end shows that returned payloads survive later changes to the decoder's buffer.
    const QByteArray first = *decoder.nextFrame();
    decoder.append(WiFiSyncFraming::encodeFrame("third"));
    const QByteArray second = *decoder.nextFrame();
    const QByteArray third = *decoder.nextFrame();
    // Empties the decoder's buffer before any payload is compared.
    decoder.clear();
    EXPECT_EQ(first, "first");
    EXPECT_EQ(second, "second");
    EXPECT_EQ(third, "third");
    TestSupport::writeFuzzSeed(QStringLiteral("fuzz_wifi_sync_frames"), QStringLiteral("three-frames"),
                               WiFiSyncFraming::encodeFrame("first") + WiFiSyncFraming::encodeFrame("second"));
}
