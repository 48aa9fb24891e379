#include "MLArchiveDecode/KeyedArchiveDecoder.h"

#include "BodyFixtures.h"
#include "support/ArchivedBodyEncoder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using Encoder = ArchivedBodyEncoder;
using Chain = ArchivedBodyEncoder::ClassChain;

namespace {

// The trailer's fields, counted from the end of the archive.
constexpr int kOffsetSizeAt = 26;
constexpr int kReferenceSizeAt = 25;
constexpr int kObjectCountAt = 24;
constexpr int kTopObjectAt = 16;
constexpr int kOffsetTableAt = 8;

QByteArray withTrailerField(QByteArray blob, int fromEnd, quint64 value, int width)
{
    for (int i = 0; i < width; ++i)
        blob[blob.size() - fromEnd + width - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return blob;
}

} // namespace

TEST(KeyedArchiveDecoder, TellsTheFourOutcomesApart)
{
    const QString text = QStringLiteral("Ünïcode 👋 \uFFFC");
    const struct {
        const char* name;
        QByteArray blob;
        DecodedArchivedObject expected;
    } cases[] = {
        {"attributed", Encoder::keyedArchiveAttributedString(text), {ArchivedObjectKind::attributedString, text}},
        {"mutable attributed",
         Encoder::keyedArchiveAttributedString(text, Chain::mutableChain),
         {ArchivedObjectKind::attributedString, text}},
        {"ASCII attributed",
         Encoder::keyedArchiveAttributedString(QStringLiteral("plain")),
         {ArchivedObjectKind::attributedString, QStringLiteral("plain")}},
        {"string root", Encoder::keyedArchiveString(text), {ArchivedObjectKind::plainString, text}},
        {"number root", Encoder::keyedArchiveNumber(12), {ArchivedObjectKind::otherObject, {}}},
        {"null root", Encoder::keyedArchiveWithRootUid(0), {}},
        {"root past $objects", Encoder::keyedArchiveWithRootUid(9), {}},
        {"self-referencing string", Encoder::keyedArchiveSelfReferencingString(), {}},
        {"typedstream", Encoder::typedStreamAttributedString(text), {}},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(KeyedArchiveDecoder::decode(entry.blob), entry.expected) << entry.name;
        TestSupport::writeFuzzSeed(QStringLiteral("fuzz_keyed_archive"), QString::fromUtf8(entry.name), entry.blob);
    }
}

TEST(KeyedArchiveDecoder, OffsetsAndReferencesOfOneToEightBytes)
{
    const QString text = QStringLiteral("Hi \uFFFC there");
    for (int offsetSize = 1; offsetSize <= 8; ++offsetSize) {
        for (int referenceSize = 1; referenceSize <= 8; ++referenceSize) {
            const Encoder::PlistLayout layout{offsetSize, referenceSize};
            // One-byte offsets only reach the first 256 bytes, which a string root fits in.
            const QByteArray blob = offsetSize == 1
                                        ? Encoder::keyedArchiveString(text, layout)
                                        : Encoder::keyedArchiveAttributedString(text, Chain::mutableChain, {}, layout);
            const auto kind = offsetSize == 1 ? ArchivedObjectKind::plainString : ArchivedObjectKind::attributedString;
            EXPECT_EQ(KeyedArchiveDecoder::decode(blob), (DecodedArchivedObject{kind, text}))
                << offsetSize << " " << referenceSize;
        }
    }
}

TEST(KeyedArchiveDecoder, CorruptedTrailersGiveNothing)
{
    const QByteArray good = Encoder::keyedArchiveAttributedString(QStringLiteral("hello"));
    const quint64 objectCount = static_cast<quint8>(good.at(good.size() - 1 - 8 - 8));
    const struct {
        const char* name;
        QByteArray blob;
    } cases[] = {
        {"offset size 0", withTrailerField(good, kOffsetSizeAt, 0, 1)},
        {"offset size 9", withTrailerField(good, kOffsetSizeAt, 9, 1)},
        {"reference size 0", withTrailerField(good, kReferenceSizeAt, 0, 1)},
        {"no objects", withTrailerField(good, kObjectCountAt, 0, 8)},
        {"huge object count", withTrailerField(good, kObjectCountAt, ~quint64{0}, 8)},
        {"top past the objects", withTrailerField(good, kTopObjectAt, objectCount, 8)},
        {"offset table past the end", withTrailerField(good, kOffsetTableAt, static_cast<quint64>(good.size()), 8)},
        {"offset table in the header", withTrailerField(good, kOffsetTableAt, 2, 8)},
        {"magic", QByteArray("bplist01") + good.mid(8)},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(KeyedArchiveDecoder::decode(entry.blob).kind, ArchivedObjectKind::nothing) << entry.name;
        TestSupport::writeFuzzSeed(QStringLiteral("fuzz_keyed_archive"), QString::fromUtf8(entry.name), entry.blob);
    }
}

TEST(KeyedArchiveDecoder, EveryTruncationAndByteFlipIsSafe)
{
    for (Chain chain : {Chain::immutable, Chain::mutableChain}) {
        const QByteArray blob = Encoder::keyedArchiveAttributedString(QStringLiteral("A 👋 \uFFFC"), chain);
        for (qsizetype length = 0; length < blob.size(); ++length)
            ASSERT_EQ(KeyedArchiveDecoder::decode(blob.first(length)).kind, ArchivedObjectKind::nothing) << length;
        // A flipped byte may still leave a readable archive; it must never read out of bounds (the sanitizers watch).
        for (qsizetype at = 0; at < blob.size(); ++at) {
            QByteArray flipped = blob;
            flipped[at] = static_cast<char>(flipped[at] ^ 0xA5);
            KeyedArchiveDecoder::decode(flipped);
        }
    }
}

TEST(KeyedArchiveDecoder, OversizedArchivesGiveNothing)
{
    const QByteArray oversized = Encoder::keyedArchiveString(QString(kMaxArchiveBytes, QLatin1Char('a')));
    EXPECT_EQ(KeyedArchiveDecoder::decode(oversized).kind, ArchivedObjectKind::nothing);
    const QString large = BodyFixtures::textOfLength(70000);
    EXPECT_EQ(KeyedArchiveDecoder::decode(Encoder::keyedArchiveAttributedString(large)).text, large);
}
