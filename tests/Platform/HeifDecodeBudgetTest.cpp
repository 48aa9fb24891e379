#include "Platform/HeifDecodeBudget.h"
#include "Platform/HeifCodedStream.h"
#include "Platform/ThumbnailDecoder.h"

#include "HeifTestFiles.h"
#include "support/TestSupport.h"

#include <QPoint>
#include <QSize>
#include <QtEndian>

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

// A grid of rows by columns tiles of the picture, which announces the side; one item fills every cell, or each cell
// has an item of its own. The canvas is as large as the cells unless given.
QByteArray gridOf(const CodedPicture& picture, quint32 side, int rows, int columns, bool itemPerCell = false,
                  QSize canvas = {})
{
    const quint16 width = quint16(canvas.isValid() ? canvas.width() : int(side) * columns);
    const quint16 height = quint16(canvas.isValid() ? canvas.height() : int(side) * rows);
    File file{1,
              {picture.configuration, imageSpatialExtents(side, side), imageSpatialExtents(width, height)},
              {{1, "grid", gridData(rows, columns, width, height), {3}}},
              {{"dimg", 1, {}}}};
    for (int cell = 0; cell < rows * columns; ++cell) {
        const quint32 id = itemPerCell ? quint32(2 + cell) : 2;
        if (itemPerCell || cell == 0)
            file.items.append({id, picture.itemType, picture.data, {1, 2}});
        file.references.first().to.append(id);
    }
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
    const auto fileWith = [](int extraItems, int referenceBoxes, int extents, int named = 1) {
        File file = withTileProperties();
        file.items.append(tile(1));
        file.items.first().extents = extents;
        for (int index = 0; index < extraItems; ++index)
            file.items.append({quint32(2 + index), "Exif", {}, {}});
        for (int index = 0; index < referenceBoxes; ++index)
            file.references.append({"cdsc", 2, QList<quint32>(named, 1)});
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
        {"a reference naming as many items as a list may hold", fileWith(1, 1, 1, most), true},
        {"a reference naming one item more", fileWith(1, 1, 1, most + 1), false},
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
    // libheif reads each reference right after the one before, whatever size that one's box states; found by the
    // fuzzer, a first reference box that claims all the others hid them from a reading by box sizes.
    QByteArray hiddenReference = overlayOf({{2, "iovl", overlayData(64, 64, 1), {2}}}, {{"dimg", 2, {3}}});
    const qsizetype firstReference = hiddenReference.indexOf("dimg") - 4;
    hiddenReference.replace(firstReference, 4, QByteArray("\0\xFF\xFF\xFF", 4));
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
        {"overlay-of-overlay-of-missing-item-by-a-hidden-reference.heic", hiddenReference, false},
    };
    for (const auto& entry : cases) {
        writeSeed(QString::fromLatin1(entry.seed), entry.bytes);
        EXPECT_EQ(HeifDecodeBudget::fits(entry.bytes, 1, ThumbnailDecoder::maximumSourcePixels), entry.fits)
            << entry.seed;
        EXPECT_EQ(ThumbnailDecoder::decode(entry.bytes, {64, 64}).isNull(), !entry.fits) << entry.seed;
    }
}

// Found by the fuzzer: libheif 1.15 copies a row from past the end of an image that an overlay places above its
// canvas, or left of a canvas wider than the image reaches, which the sanitizer reports and a release build may crash
// on or show; the decode runs end to end here.
TEST_F(HeifDecodeBudgetTest, OverlaysPlacingAnImageAboveOrLeftOfTheirCanvasAreRefused)
{
    const auto overlayAt = [](QPoint offset, bool wideFields, int canvasWidth = 64) {
        File file = withTileProperties();
        file.items = {{1, "iovl", overlayData(canvasWidth, 64, {offset}, wideFields), {2}}, tile(2)};
        file.references = {{"dimg", 1, {2}}};
        return write(file);
    };
    const struct {
        const char* seed;
        QByteArray bytes;
        bool fits;
    } cases[] = {
        {"overlay-of-tile-below-and-right.heic", overlayAt({10, 10}, false), true},
        {"overlay-of-tile-left-of-canvas.heic", overlayAt({-10, 0}, false), false},
        {"overlay-of-tile-left-of-a-wider-canvas.heic", overlayAt({-10, 0}, false, 128), false},
        {"overlay-of-tile-above-canvas.heic", overlayAt({0, -10}, false), false},
        {"overlay-of-tile-above-canvas-in-wide-fields.heic", overlayAt({0, -10}, true), false},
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
    // The standard reads an extent that states no length as all the rest of the file, libheif as no bytes at all.
    QByteArray noLength = single(tile, 64, 64);
    // The extent's length follows the location box's fields, the item's number, reference index, extent count
    // and the extent's offset.
    noLength.replace(noLength.indexOf("iloc") + 22, 4, QByteArray(4, '\0'));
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
        {QStringLiteral("tile-extent-without-length.heic"), noLength, false, false},
    };
    for (const int rows : {2, 4, 8})
        cases.append({QStringLiteral("grid-%1x%1-of-tile-coded-5904.heic").arg(rows), gridOf(huge, 64, rows, rows),
                      false, false});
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

// Each decode costs libheif time of its own, and a file may name one picture many times over, code it larger than
// its grid needs, or nest canvas in canvas; measured in a release build, 1,600 references to one 96-pixel tile took
// 6.8 s.
TEST_F(HeifDecodeBudgetTest, WorkBeyondTheBudgetsIsRefused)
{
    const std::optional<CodedPicture> smallTile = hevcPicture(96, 96);
    ASSERT_TRUE(smallTile);
    // An overlay of the picture, named as many times as asked, announced at the size given, with an auxiliary
    // image of that picture when asked.
    const auto overlayOf = [](const CodedPicture& picture, quint32 side, int images, const QByteArray& auxiliary) {
        File file{1,
                  {picture.configuration, imageSpatialExtents(side, side), auxiliaryType(auxiliary)},
                  {{1, "iovl", overlayData(quint16(side), quint16(side), images), {2}},
                   {2, picture.itemType, picture.data, {1, 2}}},
                  {{"dimg", 1, QList<quint32>(images, 2)}}};
        if (!auxiliary.isEmpty()) {
            file.items.append({3, picture.itemType, picture.data, {1, 2, 3}});
            file.references.append({"auxl", 3, {1}});
        }
        return write(file);
    };
    // Overlays each of the next, the last of the picture.
    const auto nestedOverlays = [](const CodedPicture& picture, quint32 side, int levels) {
        File file{1, {picture.configuration, imageSpatialExtents(side, side)}, {}, {}};
        for (int level = 1; level <= levels; ++level) {
            file.items.append({quint32(level), "iovl", overlayData(quint16(side), quint16(side), 1), {2}});
            file.references.append({"dimg", quint32(level), {quint32(level + 1)}});
        }
        file.items.append({quint32(levels + 1), picture.itemType, picture.data, {1, 2}});
        return write(file);
    };
    // The tile's data behind a filler unit of 80 KiB, then read through a thousand extents: 80 MB in all.
    constexpr quint32 fillerLength = 80 * 1024;
    QByteArray filler(4, '\0');
    qToBigEndian(fillerLength, filler.data());
    filler += QByteArray("\x4C\x01", 2) + QByteArray(fillerLength - 3, '\xFF') + '\x80';
    File manyExtents = withTileProperties();
    manyExtents.items.append({1, "hvc1", filler + s_tile->data, {1, 2}});
    const QByteArray readOnce = write(manyExtents);
    manyExtents.items.first().extents = 1000;
    const CodedPicture photo = announcing(*s_tile, 4000, 4000);
    const QByteArray alpha("urn:mpeg:hevc:2015:auxid:1");
    const QByteArray depth("urn:mpeg:hevc:2015:auxid:2");
    // A pixel area of four 64-pixel tiles, and so budgets of five, keeps the files small.
    const qint64 small = 64 * 64 * 4;
    const qint64 real = ThumbnailDecoder::maximumSourcePixels;
    const struct {
        const char* seed;
        QByteArray bytes;
        qint64 maximumPixels;
        bool fits;
    } cases[] = {
        {"grid-of-1600-references-to-one-tile.heic", gridOf(*smallTile, 96, 40, 40), real, false},
        {"grid-of-127-references-to-one-tile.heic", gridOf(*smallTile, 96, 1, 127), real, true},
        {"grid-of-128-references-to-one-tile.heic", gridOf(*smallTile, 96, 1, 128), real, false},
        // A 16-megapixel photo whose bottom row of tiles overhangs the canvas.
        {"grid-of-63-tiles-of-512.heic", gridOf(announcing(*s_tile, 512, 512), 512, 7, 9, true, {4608, 3456}), real,
         true},
        {"overlay-of-five-tiles.heic", overlayOf(*s_tile, 64, 5, {}), small, true},
        {"overlay-of-six-tiles.heic", overlayOf(*s_tile, 64, 6, {}), small, false},
        {"overlay-of-five-tiles-with-alpha.heic", overlayOf(*s_tile, 64, 5, alpha), small, false},
        {"overlay-of-five-tiles-with-depth.heic", overlayOf(*s_tile, 64, 5, depth), small, true},
        {"overlay-of-two-pictures-coded-4000.heic", overlayOf(photo, 4000, 2, {}), real, false},
        {"five-nested-overlays.heic", nestedOverlays(*s_tile, 64, 5), small, true},
        {"six-nested-overlays.heic", nestedOverlays(*s_tile, 64, 6), small, false},
        {"two-nested-overlays-of-4000.heic", nestedOverlays(photo, 4000, 2), real, false},
        {nullptr, readOnce, real, true},
        {nullptr, write(manyExtents), real, false},
    };
    for (const auto& entry : cases) {
        if (entry.seed)
            writeSeed(QString::fromLatin1(entry.seed), entry.bytes);
        EXPECT_EQ(HeifDecodeBudget::fits(entry.bytes, 1, entry.maximumPixels), entry.fits)
            << (entry.seed ? entry.seed : "tile read through many extents");
    }
}
