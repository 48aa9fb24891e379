#include "Platform/HeifDecodeBudget.h"
#include "Platform/HeifCodedStream.h"
#include "Platform/ThumbnailDecoder.h"

#include "HeifTestFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace HeifTestFiles;

namespace {

// Files built around one small tile coded by libheif's own encoder, which a test then arranges as a hostile file
// would.
class HeifDecodeBudgetTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_tile = hevcPicture(64, 64);
        s_av1Tile = av1Picture(64, 64);
    }

    void SetUp() override
    {
        if (!s_tile)
            GTEST_SKIP() << "this libheif has no HEVC encoder";
    }

    // The tile's configuration and size are the first two properties of every file here.
    static File withTileProperties()
    {
        File file;
        file.properties = {s_tile->configuration, imageSpatialExtents(64, 64)};
        return file;
    }
    static Item tile(quint32 id) { return {id, s_tile->itemType, s_tile->data, {1, 2}}; }

    static void writeSeed(const QString& name, const QByteArray& bytes)
    {
        TestSupport::writeFuzzSeed(QStringLiteral("fuzz_thumbnail_decoder"), name, bytes);
    }

    static inline std::optional<CodedPicture> s_tile;
    static inline std::optional<CodedPicture> s_av1Tile;
};

// A file of one coded picture that announces the size.
QByteArray single(const CodedPicture& picture, quint32 width, quint32 height)
{
    return write({1,
                  {picture.configuration, imageSpatialExtents(width, height)},
                  {{1, picture.itemType, picture.data, {1, 2}}},
                  {}});
}

// A grid of rows by rows 64-pixel cells, every one of them the same picture, which announces 64 by 64 pixels.
QByteArray gridOf(const CodedPicture& picture, int rows)
{
    const quint16 side = quint16(64 * rows);
    File file{1,
              {picture.configuration, imageSpatialExtents(64, 64), imageSpatialExtents(side, side)},
              {{1, "grid", gridData(rows, rows, side, side), {3}}, {2, picture.itemType, picture.data, {1, 2}}},
              {{"dimg", 1, QList<quint32>(rows * rows, 2)}}};
    return write(file);
}

// A chain of idens, each derived from the next, that ends in the tile.
File chainOfIdentities(File file, int length)
{
    for (int level = 1; level <= length; ++level) {
        file.items.append({quint32(level), "iden", {}, {2}});
        file.references.append({"dimg", quint32(level), {quint32(level + 1)}});
    }
    return file;
}

} // namespace

TEST_F(HeifDecodeBudgetTest, StructureLongerThanAnyPhotosIsRefusedBeforeLibheifReadsIt)
{
    const auto fileWith = [](int extraItems, int referenceBoxes, int extents) {
        File file = withTileProperties();
        file.items.append(tile(1));
        file.items.first().extents = extents;
        for (int index = 0; index < extraItems; ++index)
            file.items.append({quint32(2 + index), "Exif", {}, {}});
        for (int index = 0; index < referenceBoxes; ++index)
            file.references.append({"cdsc", 2, {1}});
        return write(file);
    };
    const int most = HeifDecodeBudget::maximumEntries;
    const QByteArray mostItems = fileWith(most - 1, 0, 1);
    EXPECT_FALSE(ThumbnailDecoder::decode(mostItems, {64, 64}).isNull());
    const QByteArray manyReferenceBoxes = fileWith(1, most + 1, 1);
    writeSeed(QStringLiteral("many-reference-boxes.heic"), manyReferenceBoxes);
    const struct {
        const char* name;
        QByteArray bytes;
        bool readable;
    } cases[] = {
        {"as many items as a list may hold", mostItems, true},
        {"one item more", fileWith(most, 0, 1), false},
        {"as many boxes of references as a list may hold", fileWith(1, most, 1), true},
        {"one box of references more", manyReferenceBoxes, false},
        {"as many extents as a list may hold", fileWith(0, 0, most), true},
        {"one extent more", fileWith(0, 0, most + 1), false},
        // libheif took four seconds to read this and then ran out of stack while decoding it.
        {"ten thousand levels of derivation", write(chainOfIdentities(withTileProperties(), 10'000)), false},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(HeifDecodeBudget::readable(entry.bytes), entry.readable) << entry.name;
        if (!entry.readable) {
            EXPECT_TRUE(ThumbnailDecoder::decode(entry.bytes, {64, 64}).isNull()) << entry.name;
        }
    }
}

// libheif 1.15 asserts, and so aborts the whole process, when an overlay names an item that is missing or is no
// image; the decode runs end to end here so that a regression ends this test binary.
TEST_F(HeifDecodeBudgetTest, DerivedImagesNamingItemsLibheifCannotDecodeAreRefusedBeforeItAborts)
{
    const auto overlayOf = [](const QList<Item>& items, const QList<Reference>& references) {
        File file = withTileProperties();
        file.items.append({1, "iovl", overlayData(64, 64, 1), {2}});
        file.items.append(items);
        file.references = QList<Reference>{{"dimg", 1, {2}}} + references;
        return write(file);
    };
    Item hvc2 = tile(2);
    hvc2.type = "hvc2";
    const struct {
        const char* seed;
        QByteArray bytes;
        bool fits;
    } cases[] = {
        {"overlay-of-tile.heic", overlayOf({tile(2)}, {}), true},
        {"overlay-of-missing-item.heic", overlayOf({}, {}), false},
        {"overlay-of-hvc2-item.heic", overlayOf({hvc2}, {}), false},
        {"overlay-of-overlay-of-missing-item.heic",
         overlayOf({{2, "iovl", overlayData(64, 64, 1), {2}}}, {{"dimg", 2, {3}}}), false},
        {"overlay-of-tile-with-missing-auxiliary.heic", overlayOf({tile(2)}, {{"auxl", 3, {2}}}), false},
    };
    for (const auto& entry : cases) {
        writeSeed(QString::fromLatin1(entry.seed), entry.bytes);
        EXPECT_EQ(HeifDecodeBudget::fits(entry.bytes, 1, ThumbnailDecoder::maximumSourcePixels), entry.fits)
            << entry.seed;
        EXPECT_EQ(ThumbnailDecoder::decode(entry.bytes, {64, 64}).isNull(), !entry.fits) << entry.seed;
    }
}

TEST_F(HeifDecodeBudgetTest, DerivationDeeperThanTheBoundOrInACycleIsRefused)
{
    const auto chain = [](int length) {
        File file = chainOfIdentities(withTileProperties(), length);
        file.items.append(tile(quint32(length + 1)));
        return write(file);
    };
    const int most = HeifDecodeBudget::maximumDepth;
    File cycle = withTileProperties();
    cycle.items = {{1, "iden", {}, {}}, {2, "iden", {}, {}}};
    cycle.references = {{"dimg", 1, {2}}, {"dimg", 2, {1}}};
    // The tile is reached first right below the overlay, then again at the end of a chain that is one level too
    // deep.
    File reachedAgain = chainOfIdentities(withTileProperties(), most + 1);
    reachedAgain.items.first() = {1, "iovl", overlayData(64, 64, 2), {2}};
    reachedAgain.references.first().to.prepend(quint32(most + 2));
    reachedAgain.items.append(tile(quint32(most + 2)));
    const struct {
        const char* name;
        QByteArray bytes;
        bool fits;
    } cases[] = {
        {"as deep as the bound", chain(most), true},
        {"one level deeper", chain(most + 1), false},
        {"a cycle", write(cycle), false},
        {"a tile reached again too deep", write(reachedAgain), false},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(HeifDecodeBudget::fits(entry.bytes, 1, ThumbnailDecoder::maximumSourcePixels), entry.fits)
            << entry.name;
        EXPECT_EQ(ThumbnailDecoder::decode(entry.bytes, {64, 64}).isNull(), !entry.fits) << entry.name;
    }
}

TEST(HeifCodedStreamTest, ParameterSetsAndSequenceHeadersAnnounceTheirSize)
{
    using HeifCodedStream::PictureSize;
    const QByteArray photoTile = sequenceParameterSet({}, 1, 4032, 3024);
    const struct {
        const char* name;
        QByteArray unit;
        std::optional<PictureSize> size;
    } hevcCases[] = {
        {"no sub-layers", photoTile, PictureSize{4032, 3024}},
        {"sub-layers with and without a profile and a level of their own",
         sequenceParameterSet({{true, false}, {false, true}, {true, true}}, 1, 5904, 5904), PictureSize{5904, 5904}},
        {"colour planes coded apart", sequenceParameterSet({}, 3, 64, 48), PictureSize{64, 48}},
        {"cut in the width", photoTile.left(16), std::nullopt},
    };
    for (const auto& entry : hevcCases)
        EXPECT_EQ(HeifCodedStream::hevcSequenceParameterSetSize(entry.unit), entry.size) << entry.name;

    const struct {
        const char* name;
        QByteArray payload;
        std::optional<PictureSize> size;
    } av1Cases[] = {
        {"reduced still picture", av1SequenceHeader({true, false, false, false, 1, 5904, 5904}),
         PictureSize{5904, 5904}},
        {"timing, decoder model and display delays for three operating points",
         av1SequenceHeader({false, true, true, true, 3, 640, 480}), PictureSize{640, 480}},
        {"timing without a decoder model", av1SequenceHeader({false, true, false, false, 1, 640, 480}),
         PictureSize{640, 480}},
        {"cut in the height", av1SequenceHeader({true, false, false, false, 1, 640, 480}).left(4), std::nullopt},
    };
    for (const auto& entry : av1Cases)
        EXPECT_EQ(HeifCodedStream::av1SequenceHeaderSize(entry.payload), entry.size) << entry.name;
}

// libheif decodes a coded picture at the size its own parameter sets say, whatever its spatial extents announce:
// a tile of a few hundred bytes announced as 64 by 64 pixels but coded 5,904 pixels square took 0.6 s and 258 MB,
// and a grid of eight by eight such tiles 22 s.
TEST_F(HeifDecodeBudgetTest, CodedPicturesLargerThanTheyAnnounceAreRefused)
{
    const CodedPicture& tile = *s_tile;
    const std::optional<CodedPicture> padded = hevcPicture(100, 64);
    ASSERT_TRUE(padded);
    const CodedPicture huge = announcing(tile, 5904, 5904);
    const CodedPicture wide = announcing(tile, 128, 64);
    const CodedPicture noParameterSets{tile.itemType, withParameterSetsInData(tile).configuration, tile.data};
    const CodedPicture secondParameterSet{tile.itemType, tile.configuration, withParameterSetsInData(huge).data};
    struct Case {
        QString seed;
        QByteArray bytes;
        bool fits;
        bool decodes;
    };
    QList<Case> cases{
        {QStringLiteral("tile-as-coded.heic"), single(tile, 64, 64), true, true},
        // The encoder codes whole blocks of pixels, 112 wide here, and crops them back to the 100 announced.
        {QStringLiteral("tile-coded-112-announced-100.heic"), single(*padded, 100, 64), true, true},
        {QStringLiteral("tile-coded-5904-announced-64.heic"), single(huge, 64, 64), false, false},
        {QStringLiteral("tile-coded-128-announced-64.heic"), single(wide, 64, 64), false, false},
        // Within the padding, so it fits, but the decoded picture is not the size announced.
        {QStringLiteral("tile-coded-128-announced-65.heic"), single(wide, 65, 64), true, false},
        {QStringLiteral("tile-parameter-sets-in-data-coded-5904.heic"), single(withParameterSetsInData(huge), 64, 64),
         false, false},
        {QStringLiteral("tile-second-parameter-set-in-data-coded-5904.heic"), single(secondParameterSet, 64, 64), false,
         false},
        {QStringLiteral("tile-without-parameter-sets.heic"), single(noParameterSets, 64, 64), false, false},
    };
    for (const int rows : {2, 4, 8})
        cases.append(
            {QStringLiteral("grid-%1x%1-of-tile-coded-5904.heic").arg(rows), gridOf(huge, rows), false, false});
    if (s_av1Tile) {
        cases.append({QStringLiteral("av1-tile-as-coded.heic"), single(*s_av1Tile, 64, 64), true, true});
        cases.append({QStringLiteral("av1-tile-coded-5904-announced-64.heic"),
                      single(announcing(*s_av1Tile, 5904, 5904), 64, 64), false, false});
    }
    for (const Case& entry : cases) {
        writeSeed(entry.seed, entry.bytes);
        EXPECT_EQ(HeifDecodeBudget::fits(entry.bytes, 1, ThumbnailDecoder::maximumSourcePixels), entry.fits)
            << entry.seed.toStdString();
        EXPECT_EQ(ThumbnailDecoder::decode(entry.bytes, {64, 64}).isNull(), !entry.decodes) << entry.seed.toStdString();
    }
}
