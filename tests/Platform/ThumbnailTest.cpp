/*
 * Exercises the thumbnail pipeline. ThumbnailDecoder turns bytes or a file into an image scaled to
 * cover a target size. It refuses input whose announced size, or whose decoding or drawing work,
 * goes past its budgets; JpegLayout, PngMetadataBudget, TiffDecodeBudget and HeifDecodeBudget
 * judge that from the bytes before any library decodes. AttachmentThumbnailProvider caches one
 * answer per path and decodes on a pool of worker processes. It answers loading, ready or failed,
 * and drops queued work when a new generation begins. Hostile inputs are also written out as fuzz
 * seeds, and the counters of SVG documents read and painted show at which stage a document was
 * stopped.
 */
#include "Platform/AttachmentThumbnailProvider.h"
#include "Platform/HeifDecodeBudget.h"
#include "Platform/JpegLayout.h"
#include "Platform/PngMetadataBudget.h"
#include "Platform/SvgDocumentBudget.h"
#include "Platform/ThumbnailDecoder.h"
#include "Platform/TiffDecodeBudget.h"

#include "ThumbnailTestImages.h"
#include "support/LogCapture.h"
#include "support/TestDecodingWorkers.h"
#include "support/TestPdfWriter.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

using namespace ThumbnailTestImages;

namespace {

// The sampling of a JPEG's components: grey, YCbCr at 4:2:0, three at full resolution, and CMYK.
const QList<JpegComponent> grey{{1, 1}};
// The first component is sampled twice as often in each direction as the other two, so it has four
// blocks for each of theirs.
const QList<JpegComponent> ycbcr{{2, 2}, {1, 1}, {1, 1}};
const QList<JpegComponent> full{{1, 1}, {1, 1}, {1, 1}};
const QList<JpegComponent> cmyk{{1, 1}, {1, 1}, {1, 1}, {1, 1}};

// Opening WriteOnly truncates, so writing again at the same name replaces the content. The
// provider tests rely on this to make a changed file.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// The fields of a picture in strips, its samples of 8 bits, then the fields given.
QList<TiffField> stripFields(QSize size, quint32 compression, quint32 rowsPerStrip, const QList<quint32>& offsets,
                             const QList<quint32>& counts, quint32 samples, const QList<TiffField>& more)
{
    // Each field is a tag, a type and its values. The size goes to 256 and 257, compression to
    // 259, strip offsets to 273, samples per pixel to 277, rows per strip to 278 and strip byte
    // counts to 279. The given extra fields follow, so a tag listed again in them appears twice.
    return QList<TiffField>{{256, 4, {quint32(size.width())}},
                            {257, 4, {quint32(size.height())}},
                            {258, 3, {8}},
                            {259, 3, {compression}},
                            {262, 3, {1}},
                            {273, 4, offsets},
                            {277, 3, {samples}},
                            {278, 4, {rowsPerStrip}},
                            {279, 4, counts}} +
           more;
}

// A grey TIFF in strips of the rows, each strip the next of those given; past the last, every strip names the last.
QByteArray greyTiff(QSize size, quint32 compression, quint32 rowsPerStrip, const QList<QByteArray>& strips,
                    quint32 samples = 1, const QList<TiffField>& more = {})
{
    QByteArray data;
    QList<quint32> offsets;
    QList<quint32> counts;
    // Rounds up so that a partial last strip is counted: 8 rows in strips of 3 give (8 + 2) / 3 =
    // 3 strips.
    const qsizetype count = (size.height() + rowsPerStrip - 1) / rowsPerStrip;
    for (qsizetype index = 0; index < count; ++index) {
        // Past the given strips, the last one is reused. Only the first strips.size() are stored;
        // later strips point at the offset already written for the last of them.
        const QByteArray& strip = strips.at(std::min(index, strips.size() - 1));
        if (index < strips.size()) {
            // Offsets are counted from the start of the file, 8 bytes ahead of the strip data, as
            // the tiling fields below also assume.
            offsets.append(quint32(8 + data.size()));
            data.append(strip);
        } else {
            offsets.append(offsets.last());
        }
        // Every strip, stored or repeated, declares the full length of the strip it names.
        counts.append(quint32(strip.size()));
    }
    return assembledTiff(data, stripFields(size, compression, rowsPerStrip, offsets, counts, samples, more));
}

} // namespace

TEST(ThumbnailDecoderTest, CoveringSizeKeepsTheAspectAndNeverEnlarges)
{
    // Takes the smaller scale that still covers both sides: 400x200 over 100x100 scales by one
    // half, to 200x100, and a portrait picture mirrors that.
    EXPECT_EQ(ThumbnailDecoder::coveringSize({400, 200}, {100, 100}), QSize(200, 100));
    EXPECT_EQ(ThumbnailDecoder::coveringSize({200, 400}, {100, 100}), QSize(100, 200));
    // A picture smaller than the target keeps its size, since covering it would mean enlarging.
    EXPECT_EQ(ThumbnailDecoder::coveringSize({50, 40}, {100, 100}), QSize(50, 40));
    // Covering 100 high would need a hundredfold enlargement, so the size stays as it is. The crop
    // of long pictures happens in decode, tested below.
    EXPECT_EQ(ThumbnailDecoder::coveringSize({10000, 1}, {100, 100}), QSize(10000, 1));
}

TEST(ThumbnailDecoderTest, PngIsScaledToCoverTheTarget)
{
    // The 400x200 halves picture covers 100x100 at 200x100, red on the left and blue on the right
    // after scaling.
    const QImage image = ThumbnailDecoder::decode(png(halves(400, 200)), {100, 100});
    ASSERT_EQ(image.size(), QSize(200, 100));
    EXPECT_TRUE(isReddish(image.pixelColor(10, 50)));
    EXPECT_TRUE(isBluish(image.pixelColor(190, 50)));
}

TEST(ThumbnailDecoderTest, APictureFarLongerThanTheCardKeepsOnlyItsCentredPart)
{
    // Red at both ends and blue in the middle; a card that the picture fills shows the middle.
    const auto strip = [](QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        QPainter painter(&image);
        // The blue middle is a square whose side is the picture's short side, centred on the long
        // one.
        const QSize middle =
            size.width() > size.height() ? QSize(size.height(), size.height()) : QSize(size.width(), size.width());
        painter.fillRect(
            QRect(QPoint((size.width() - middle.width()) / 2, (size.height() - middle.height()) / 2), middle),
            Qt::blue);
        painter.end();
        return image;
    };
    // For 4000x100, covering 82 high scales by 0.82, which is 3280 wide, far over four cards of
    // 82, so only the centred 82x82 stays. 400x100 scales to 328x82, exactly four cards, and keeps
    // its shape. The 8x20,000 strip cannot be enlarged, so it is cut to its centred 8x8.
    const struct {
        QSize picture;
        QSize expected;
    } cases[] = {
        {{8, 20'000}, {8, 8}},
        {{20'000, 8}, {8, 8}},
        {{4000, 100}, {82, 82}},
        // Four cards' worth and less keeps its shape.
        {{400, 100}, {328, 82}},
    };
    for (const auto& entry : cases) {
        const QImage image = ThumbnailDecoder::decode(png(strip(entry.picture)), {82, 82});
        EXPECT_EQ(image.size(), entry.expected) << entry.picture.width() << " x " << entry.picture.height();
        if (!image.isNull()) {
            // The centre of what remains must be blue, which shows that the crop is taken from the
            // middle, not from an end.
            EXPECT_TRUE(isBluish(image.pixelColor(image.width() / 2, image.height() / 2)));
        }
    }
}

TEST(ThumbnailDecoderTest, APaletteOfOneBitKeepsItsColoursWhenScaled)
{
    // Contact cards often carry two-colour logos saved with a one-bit palette.
    QImage mono(400, 200, QImage::Format_Mono);
    // Index 0 is red and index 1 is blue, and the loop puts 0 in the left half and 1 in the right
    // half.
    mono.setColorTable({qRgb(220, 30, 30), qRgb(30, 30, 220)});
    for (int y = 0; y < mono.height(); ++y)
        for (int x = 0; x < mono.width(); ++x)
            mono.setPixel(x, y, x < mono.width() / 2 ? 0 : 1);
    // The strongly shrunk 15 and 28 targets are included. At each size the left edge must stay red
    // and the right edge blue.
    for (const QSize target : {QSize(100, 100), QSize(15, 15), QSize(28, 28)}) {
        const QImage image = ThumbnailDecoder::decode(png(mono), target);
        ASSERT_FALSE(image.isNull()) << target.width();
        EXPECT_TRUE(isReddish(image.pixelColor(1, image.height() / 2))) << target.width();
        EXPECT_TRUE(isBluish(image.pixelColor(image.width() - 2, image.height() / 2))) << target.width();
    }
}

TEST(ThumbnailDecoderTest, JpegIsTurnedAsItsExifOrientationSays)
{
    // The source is 400 wide and 200 high, tagged to be turned clockwise. Once turned it is
    // 200x400, which covers 100x100 at 100x200.
    const QImage image = ThumbnailDecoder::decode(jpegRotatedClockwise(halves(400, 200)), {100, 100});
    // Turned clockwise, the left (red) half comes to the top.
    ASSERT_EQ(image.size(), QSize(100, 200));
    EXPECT_TRUE(isReddish(image.pixelColor(50, 10)));
    EXPECT_TRUE(isBluish(image.pixelColor(50, 190)));
}

TEST(ThumbnailDecoderTest, HeicDecodesThroughLibheif)
{
    // heic() gives empty bytes when this libheif cannot encode, and the test is then skipped, not
    // failed.
    const QByteArray bytes = heic(halves(256, 128));
    if (bytes.isEmpty())
        GTEST_SKIP() << "this libheif has no HEVC encoder";
    const QImage image = ThumbnailDecoder::decode(bytes, {64, 64});
    // 256x128 covers 64x64 at one half, 128x64, keeping red on the left and blue on the right.
    ASSERT_EQ(image.size(), QSize(128, 64));
    EXPECT_TRUE(isReddish(image.pixelColor(10, 32)));
    EXPECT_TRUE(isBluish(image.pixelColor(118, 32)));
}

TEST(ThumbnailDecoderTest, EveryFormatTheDecoderReadsDecodes)
{
    for (const SeedImage& seed : everyFormat()) {
        TestSupport::writeFuzzSeed(QStringLiteral("fuzz_thumbnail_decoder"), seed.name, seed.bytes);
        // Each seed says whether it should decode. A null image must come exactly from those that
        // should not, and every seed is also saved for the fuzzer.
        EXPECT_EQ(ThumbnailDecoder::decode(seed.bytes, {8, 8}).isNull(), !seed.decodes) << seed.name.toStdString();
    }
}

TEST(ThumbnailDecoderTest, ContradictoryGeometryAndLargePicturesWithoutScaledDecodingAreRefused)
{
    // Found by the fuzzer: a screen 514 wide and 0 high with a frame at top 65,280 cost seconds of CPU and
    // 178 MB, because the decoder grows its picture to take the frame in.
    const QByteArray slowGif = gifFrame(514, 0, 0, 65280, 514, 1);
    TestSupport::writeFuzzSeed(QStringLiteral("fuzz_thumbnail_decoder"), QStringLiteral("slow-screen.gif"), slowGif);
    // A progressive JPEG keeps every coefficient of the full picture while it decodes; this one announces 20
    // megapixels in its frame header.
    QByteArray progressive = progressiveJpeg(halves(16, 8));
    // Finds the frame header of the progressive picture. The four bytes rewritten five bytes past
    // its marker are the announced size that the comment above describes.
    const qsizetype frameHeader = progressive.indexOf("\xFF\xC2");
    ASSERT_GT(frameHeader, 0);
    progressive.replace(frameHeader + 5, 4, QByteArray("\x0F\xA0\x13\x88", 4));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"frame far below an empty screen", slowGif},   {"frame beyond the right edge", gifFrame(16, 16, 8, 0, 16, 16)},
        {"empty frame", gifFrame(16, 16, 0, 0, 0, 16)}, {"20-megapixel GIF", gifFrame(5000, 4000, 0, 0, 5000, 4000)},
        {"20-megapixel progressive JPEG", progressive},
    };
    // Every case must yield no image: contradictory geometry is refused before decoding, and so
    // are pictures this large that cannot be scaled while decoding.
    for (const auto& entry : cases)
        EXPECT_TRUE(ThumbnailDecoder::decode(entry.bytes, {82, 82}).isNull()) << entry.name;

    EXPECT_TRUE(ThumbnailDecoder::gifGeometryIsConsistent(gif(halves(16, 8))));
    // An 8x8 frame at 8,8 exactly fills the lower right quarter of a 16x16 screen, so edges that
    // touch the screen's edges are consistent.
    EXPECT_TRUE(ThumbnailDecoder::gifGeometryIsConsistent(gifFrame(16, 16, 8, 8, 8, 8)));
    EXPECT_FALSE(ThumbnailDecoder::gifGeometryIsConsistent(slowGif));
    // A bare signature with nothing after it cannot show consistent geometry.
    EXPECT_FALSE(ThumbnailDecoder::gifGeometryIsConsistent(QByteArray("GIF89a")));
    // A baseline JPEG decodes in one pass and the patched progressive one does not. PNG bytes give
    // no layout at all.
    EXPECT_TRUE(JpegLayout::read(jpegRotatedClockwise(halves(16, 8)))->decodesInOnePass);
    EXPECT_FALSE(JpegLayout::read(progressive)->decodesInOnePass);
    EXPECT_FALSE(JpegLayout::read(png(halves(16, 8))));
}

TEST(ThumbnailDecoderTest, OnlyAJpegInOneSequentialScanScalesWhileDecodingAndNoOtherKeepsMoreCoefficientsThanTheCap)
{
    const QSize huge(10954, 10954);
    const QSize twentyMegapixels(5000, 4000);
    // A 16x8 baseline picture of three full-resolution components in one scan, the base of the
    // patched variants below.
    const QByteArray small = assembledJpeg(0xC0, {16, 8}, full, {{0, 1, 2}});
    // Two bytes short of the end, so bytes inserted there end the scan's coded data just before
    // the closing marker.
    const qsizetype smallEnd = small.size() - 2;
    const qsizetype smallFrame = small.indexOf("\xFF\xC0");
    // Stuffed zeros, restart markers and fill bytes are coded data, not the end of a scan.
    const QByteArray codedData("\x12\xFF\x00\xDA\xFF\xD0\x34\xFF\xFF\xFF\xD7\x00", 12);
    const QByteArray stuffed = small.left(smallEnd) + codedData + small.mid(smallEnd);
    const QByteArray threeScans = assembledJpeg(0xC0, {16, 8}, full, {{0}, {1}, {2}});
    // The second scan header, found by searching past the first, marks where the first scan's data
    // ends.
    const qsizetype firstScanEnd = threeScans.indexOf("\xFF\xDA", threeScans.indexOf("\xFF\xDA") + 2);
    // A camera's thumbnail in its EXIF block is a whole picture inside a segment, and a phone may put a second picture
    // after the end of the first.
    const QByteArray exif = QByteArray("\xFF\xE1", 2) + QByteArray(1, char((small.size() + 8) >> 8)) +
                            QByteArray(1, char((small.size() + 8) & 0xFF)) + QByteArray("Exif\0\0", 6) + small;
    // Placed right after the outer picture's start marker, so the outer picture's own segments
    // follow the embedded one.
    const QByteArray withThumbnail = small.left(2) + exif + small.mid(2);
    const struct {
        const char* name;
        const char* seed;
        QByteArray bytes;
        // The scans up to the end of the picture; nothing when the layout cannot be read.
        std::optional<int> scans;
        // Whether the layout allows the decode that scales while it reads, checked for every
        // readable row.
        bool decodesInOnePass;
        // Whether a thumbnail comes out, when that is the point of the row.
        std::optional<bool> decodes;
    } cases[] = {
        {"baseline, one scan, 20 megapixels", "baseline-one-scan-20mp.jpg",
         assembledJpeg(0xC0, twentyMegapixels, ycbcr, {{0, 1, 2}}), 1, true, true},
        {"extended, one scan, grey", "extended-grey.jpg", assembledJpeg(0xC1, {16, 8}, grey, {{0}}), 1, true, true},
        {"baseline CMYK, four scans, 10954 x 10954", "baseline-cmyk-four-scans-10954.jpg",
         assembledJpeg(0xC0, huge, cmyk, {{0}, {1}, {2}, {3}}), 4, false, false},
        {"arithmetic CMYK, four scans, 10954 x 10954", "arithmetic-cmyk-four-scans-10954.jpg",
         assembledJpeg(0xC9, huge, cmyk, {{0}, {1}, {2}, {3}}), 4, false, false},
        {"baseline YCbCr, three scans, 10954 x 10954", "baseline-ycbcr-three-scans-10954.jpg",
         assembledJpeg(0xC0, huge, ycbcr, {{0}, {1}, {2}}), 3, false, false},
        {"baseline, one scan of one component of three", "baseline-scan-of-one-component-of-three.jpg",
         assembledJpeg(0xC0, huge, ycbcr, {{0}}), 1, false, false},
        {"progressive, 20 megapixels", "progressive-20mp.jpg",
         assembledJpeg(0xC2, twentyMegapixels, ycbcr, {{0, 1, 2}}), 1, false, false},
        {"lossless, 16 x 8", "lossless.jpg", assembledJpeg(0xC3, {16, 8}, full, {{0, 1, 2}}), 1, false, false},
        {"baseline, three scans, 16 x 8", "baseline-three-scans.jpg", threeScans, 3, false, true},
        {"five components in five scans, 15 megapixels, coefficients over the cap", "five-components-15mp.jpg",
         assembledJpeg(0xC0, {5000, 3000}, full + QList<JpegComponent>{{1, 1}, {1, 1}}, {{0}, {1}, {2}, {3}, {4}}), 5,
         false, false},
        {"one scan with stuffed zeros, restarts and fill bytes", "stuffed-restarts-fill.jpg", stuffed, 1, true,
         std::nullopt},
        {"three scans, the first with stuffed zeros and restarts", "three-scans-stuffed-restarts.jpg",
         threeScans.left(firstScanEnd) + codedData + threeScans.mid(firstScanEnd), 3, false, std::nullopt},
        {"a thumbnail picture in the EXIF block", "exif-thumbnail.jpg", withThumbnail, 1, true, true},
        {"a second picture after the end of the first", "second-picture-after-end.jpg", small + threeScans, 1, true,
         true},
        {"bytes between segments", "bytes-between-segments.jpg",
         small.left(smallFrame) + QByteArray("\x12\x34", 2) + small.mid(smallFrame), 1, true, std::nullopt},
        {"cut in the frame header", "cut-in-frame-header.jpg", small.left(smallFrame + 8), std::nullopt, false, false},
        {"scan before the frame", "scan-before-frame.jpg",
         small.left(smallFrame) + small.mid(small.indexOf("\xFF\xDA")), std::nullopt, false, false},
        {"a second start of a picture before the end", "second-start-before-end.jpg", small.left(smallEnd) + small,
         std::nullopt, false, false},
        {"sampling factor of nothing", "sampling-factor-zero.jpg", assembledJpeg(0xC0, {16, 8}, {{0, 1}}, {{0}}),
         std::nullopt, false, false},
    };
    // A one-pass layout needs a sequential frame whose single scan holds every component. One scan
    // of one component out of three does not count. The rows of 10954 squares and 20 megapixels
    // show that without it a large picture gives no thumbnail, while three scans at 16x8 still
    // decode. A second picture after the first picture's end is ignored, but a second start inside
    // the first makes the layout unreadable.
    for (const auto& entry : cases) {
        const std::optional<JpegLayout> layout = JpegLayout::read(entry.bytes);
        // A row without a scan count expects no layout; the counts are compared only when one was
        // read.
        ASSERT_EQ(layout.has_value(), entry.scans.has_value()) << entry.name;
        if (layout) {
            EXPECT_EQ(layout->scans, *entry.scans) << entry.name;
            EXPECT_EQ(layout->decodesInOnePass, entry.decodesInOnePass) << entry.name;
        }
        if (entry.decodes) {
            EXPECT_EQ(ThumbnailDecoder::decode(entry.bytes, {82, 82}).isNull(), !*entry.decodes) << entry.name;
        }
        TestSupport::writeFuzzSeed(QStringLiteral("fuzz_thumbnail_decoder"), QString::fromLatin1(entry.seed),
                                   entry.bytes);
    }
    // Every component's blocks, padded to whole units of its sampling: 10954 is 1369.25 blocks of 8, 684.6 of 16.
    EXPECT_EQ(JpegLayout::read(assembledJpeg(0xC0, huge, cmyk, {{0}, {1}, {2}, {3}}))->coefficientBytes,
              qint64(1370) * 1370 * 4 * 128);
    // Y pads to 685 units of 16 pixels, 1370 blocks a side. Each chroma component has one block
    // per unit, 685 a side, so the total is 1370² plus twice 685², times 128.
    EXPECT_EQ(JpegLayout::read(assembledJpeg(0xC0, huge, ycbcr, {{0}, {1}, {2}}))->coefficientBytes,
              (qint64(1370) * 1370 + 2 * 685 * 685) * 128);
}

TEST(ThumbnailDecoderTest, JpegsWhoseScansWalkTheirBlocksMoreOftenThanEncodersWriteAreRefusedBeforeDecoding)
{
    const QSize square(4000, 4000);
    const QSize twelveMegapixels(4000, 3000);
    // 250,000 blocks of a 4000 x 4000 component, walked again by every scan that holds it.
    const qint64 squareBlocks = 500 * 500;
    // Copies one scan so that a picture can walk the same blocks many times with little data.
    const auto repeated = [](const JpegScan& scan, int count) {
        QList<JpegScan> scans;
        for (int index = 0; index < count; ++index)
            scans.append(scan);
        return scans;
    };
    // A DC scan of the grey component, then a refinement of the whole AC band whose data is
    // end-of-band runs over all 250,000 blocks. Such a scan is tiny, yet the decoder must still
    // walk every block.
    const JpegScan greyDC = progressiveScan({0}, 0, 0, 0, 1);
    const JpegScan refinement = progressiveScan({0}, 1, 63, 1, 0, endOfBandRuns(squareBlocks), 1);
    QList<JpegScan> componentsAlone;
    // 1,002 full-band scans, each of one component in turn, 334 for each of the three.
    for (int index = 0; index < 1002; ++index)
        componentsAlone.append(progressiveScan({index % 3}, 0, 63, 0, 0));
    QList<JpegScan> cmykRefinements{progressiveScan({0, 1, 2, 3}, 0, 0, 0, 1)};
    // One DC scan of all four components walks 4 x 250,000 blocks, then 36 refinements walk
    // 250,000 each: 1,000,000 + 9,000,000 is the ten million of the row's name.
    for (int index = 0; index < 36; ++index)
        cmykRefinements.append(progressiveScan({index % 4}, 1, 63, 1, 0, endOfBandRuns(squareBlocks), 1));
    const struct {
        const char* name;
        const char* seed;
        QByteArray bytes;
        bool fits;
    } cases[] = {
        {"baseline, 12 megapixels", nullptr, assembledJpeg(0xC0, twelveMegapixels, ycbcr, {{0, 1, 2}}), true},
        {"libjpeg's progressive script, 12 megapixels", nullptr,
         assembledJpegOfScans(0xC2, twelveMegapixels, ycbcr, standardProgressiveScans(3)), true},
        {"the same, arithmetic coded", nullptr,
         assembledJpegOfScans(0xCA, twelveMegapixels, ycbcr, standardProgressiveScans(3)), true},
        {"libjpeg's progressive script, grey, 16 megapixels", nullptr,
         assembledJpegOfScans(0xC2, square, grey, standardProgressiveScans(1)), true},
        {"libjpeg's progressive script, CMYK, 16 megapixels", nullptr,
         assembledJpegOfScans(0xC2, square, cmyk, standardProgressiveScans(4)), true},
        {"a thousand refinement scans, each one end-of-band run", "progressive-grey-1000-refinements.jpg",
         assembledJpegOfScans(0xC2, square, grey, QList<JpegScan>{greyDC} + repeated(refinement, 1000)), false},
        {"the same, arithmetic coded", "arithmetic-grey-1000-refinements.jpg",
         assembledJpegOfScans(0xCA, square, grey,
                              QList<JpegScan>{greyDC} + repeated(progressiveScan({0}, 1, 63, 1, 0), 1000)),
         false},
        {"a thousand first AC scans, each one end-of-band run", "progressive-grey-1000-first-ac-scans.jpg",
         assembledJpegOfScans(0xC2, square, grey,
                              QList<JpegScan>{greyDC} +
                                  repeated(progressiveScan({0}, 1, 63, 0, 0, endOfBandRuns(squareBlocks), 1), 1000)),
         false},
        {"4:2:0 colour with a thousand refinement scans of Y", "progressive-420-1000-refinements-of-y.jpg",
         assembledJpegOfScans(0xC2, square, ycbcr,
                              QList<JpegScan>{progressiveScan({0, 1, 2}, 0, 0, 0, 1)} + repeated(refinement, 1000)),
         false},
        {"arithmetic sequential, three components in 1,002 scans", "arithmetic-sequential-1002-scans.jpg",
         assembledJpegOfScans(0xC9, square, full, componentsAlone), false},
        {"CMYK in 37 scans that walk ten million blocks", "progressive-cmyk-37-scans.jpg",
         assembledJpegOfScans(0xC2, square, cmyk, cmykRefinements), false},
    };
    for (const auto& entry : cases) {
        const std::optional<JpegLayout> layout = JpegLayout::read(entry.bytes);
        ASSERT_TRUE(layout) << entry.name;
        EXPECT_EQ(layout->decodingWorkFits(), entry.fits) << entry.name;
        // A layout whose work does not fit must also give no thumbnail, so the decoder acts on
        // this budget before decoding.
        if (!entry.fits) {
            EXPECT_TRUE(ThumbnailDecoder::decode(entry.bytes, {82, 82}).isNull()) << entry.name;
        }
        if (entry.seed) {
            TestSupport::writeFuzzSeed(QStringLiteral("fuzz_thumbnail_decoder"), QString::fromLatin1(entry.seed),
                                       entry.bytes);
        }
    }
    // An ordinary progressive photo still gives its thumbnail.
    EXPECT_FALSE(ThumbnailDecoder::decode(
                     assembledJpegOfScans(0xC2, twelveMegapixels, ycbcr, standardProgressiveScans(3)), {82, 82})
                     .isNull());
    // libjpeg's script walks the blocks of one component 24 times in a picture of four, and the luma blocks of a 4:2:0
    // picture eight times: its scans of every component walk them and a quarter as many of each chroma component.
    EXPECT_EQ(JpegLayout::read(assembledJpegOfScans(0xC2, square, cmyk, standardProgressiveScans(4)))->blocksWalked,
              24 * squareBlocks);
    // Chroma at half resolution on each axis is 2000 pixels, 250 blocks a side, so it has 62,500
    // blocks, a quarter of the 250,000 of Y.
    EXPECT_EQ(JpegLayout::read(assembledJpegOfScans(0xC2, square, ycbcr, standardProgressiveScans(3)))->blocksWalked,
              8 * squareBlocks);
}

TEST(ThumbnailDecoderTest, SvgDocumentsThatCostMoreThanTheirPixelsAreRefusedBeforeQtReadsThem)
{
    QTemporaryDir dir;
    // Real files on disk for the style-sheet and image cases to name. Naming either one is enough
    // for the document to be refused.
    const QByteArray styleSheet = QFile::encodeName(writeFile(dir, QStringLiteral("style.css"), "rect{fill:red}"));
    const QByteArray picture = QFile::encodeName(writeFile(dir, QStringLiteral("picture.png"), png(halves(8, 8))));
    // Wraps a body in a 16x8 root element, with an optional prolog such as a doctype or a
    // processing instruction placed before it.
    const auto document = [](const QByteArray& body, const QByteArray& prolog = {}) {
        return prolog +
               "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "width=\"16\" height=\"8\">" +
               body + "</svg>\n";
    };
    const QByteArray rect("<rect width=\"1\" height=\"1\"/>");
    const auto image = [](const QByteArray& address) {
        return "<image xlink:href=\"" + address + "\" width=\"8\" height=\"8\"/>";
    };
    // Its header says 5000 by 4000 pixels; the CRC no longer matches, the size is read first.
    QByteArray hugePng = png(halves(4, 4));
    // Offset 16 is where the header's width and height begin, past the 8-byte signature and the
    // chunk's length and type.
    hugePng.replace(16, 8, QByteArray("\0\0\x13\x88\0\0\x0F\xA0", 8));
    // The entity is a thousand groups: twenty thousand uses cost Qt 94 seconds and 8 GB.
    const QByteArray entityBomb = document(QByteArray("&e;").repeated(20'000),
                                           "<!DOCTYPE svg [<!ENTITY e '" + QByteArray("<g/>").repeated(1000) + "'>]>");
    QByteArray classes;
    QByteArray colouredRects;
    // 2000 class rules, each giving one colour, and 4000 rectangles naming each class twice. This
    // ordinary illustration must still be read.
    for (int index = 0; index < 4000; ++index) {
        if (index < 2000)
            classes += ".c" + QByteArray::number(index) + "{fill:#" + QByteArray::number(0x102030 + index, 16) + "}";
        colouredRects += "<rect class=\"c" + QByteArray::number(index % 2000) + "\" width=\"1\" height=\"1\"/>";
    }
    // readByQt says whether the document reaches Qt's reader at all. Compressed payloads that grow
    // large, repeated compression, plain documents of many bytes or elements, entity and
    // attribute-default expansion, external files and embedded SVG are all stopped before it. A
    // PNG held as data is allowed unless its header announces 20 megapixels.
    const struct {
        const char* name;
        const char* seed;
        QByteArray bytes;
        bool readByQt;
    } cases[] = {
        {"small document", nullptr, svg(), true},
        {"small compressed document", nullptr, svgz(), true},
        {"an illustration with a class for each of 2000 colours on 4000 elements", nullptr,
         document("<style>" + classes + "</style>" + colouredRects), true},
        {"compressed, 64 MB of spaces", "gzip-of-64-mb-of-spaces.svgz", gzip(QByteArray(64 * 1024 * 1024, ' ')), false},
        {"compressed, 950,000 elements", "gzip-of-950000-rects.svgz", gzip(document(rect.repeated(950'000))), false},
        {"compressed twice", "compressed-twice.svgz", gzip(svgz()), false},
        {"plain, 2 MB", nullptr, document(rect.repeated(2 * 1024 * 1024 / rect.size())), false},
        {"plain, 60,000 elements in 240 kB", nullptr, document(QByteArray("<g/>").repeated(60'000)), false},
        {"an entity of a thousand elements used 20,000 times", "entity-of-1000-groups-used-20000-times.svg", entityBomb,
         false},
        {"the same in UTF-16", "entity-bomb-in-utf-16.svg",
         QByteArray("\xFF\xFE", 2) +
             QByteArray(reinterpret_cast<const char*>(QString::fromUtf8(entityBomb.left(2000)).utf16()), 4000),
         false},
        {"an attribute default of 4 kB for each of 20,000 paths", "attribute-default-for-20000-paths.svg",
         document(QByteArray("<path/>").repeated(20'000),
                  "<!DOCTYPE svg [<!ATTLIST path d CDATA 'M0 0" + QByteArray(" l1 1").repeated(800) + "'>]>"),
         false},
        {"a style sheet instruction naming a local file", "style-sheet-instruction.svg",
         document(rect, "<?xml-stylesheet type=\"text/css\" href=\"" + styleSheet + "\"?>"), false},
        {"an image naming a local file", "image-of-a-local-file.svg", document(image(picture)), false},
        {"an image of a picture held in the document", "image-of-a-held-picture.svg",
         document(image("data:image/png;base64," + png(halves(8, 8)).toBase64())), true},
        {"an image of a document held in the document", "image-of-a-held-document.svg",
         document(image("data:image/svg+xml;base64," + svg().toBase64())), false},
        {"an image of a picture of 20 megapixels", "image-of-a-held-20-megapixel-picture.svg",
         document(image("data:image/png;base64," + hugePng.toBase64())), false},
        {"1000 rules matching every one of 1000 elements", "1000-rules-matching-1000-elements.svg",
         document("<style>" + QByteArray("*{fill:red}").repeated(1000) + "</style>" +
                  QByteArray("<g/>").repeated(1000)),
         false},
        {"one rule of 1000 declarations matching 1000 elements", "rule-of-1000-declarations.svg",
         document("<style>g{" + QByteArray("fill:red;").repeated(1000) + "}</style>" +
                  QByteArray("<g/>").repeated(1000)),
         false},
    };
    for (const auto& entry : cases) {
        // The read counter must move by exactly one for a document Qt reads and by none for one
        // refused beforehand.
        const int before = ThumbnailDecoder::svgDocumentsRead();
        EXPECT_EQ(ThumbnailDecoder::decode(entry.bytes, {64, 64}).isNull(), !entry.readByQt) << entry.name;
        EXPECT_EQ(ThumbnailDecoder::svgDocumentsRead() - before, entry.readByQt ? 1 : 0) << entry.name;
        if (entry.seed) {
            TestSupport::writeFuzzSeed(QStringLiteral("fuzz_thumbnail_decoder"), QString::fromLatin1(entry.seed),
                                       entry.bytes);
        }
    }
}

TEST(ThumbnailDecoderTest, SvgDocumentsThatDrawTheSameElementsOverAndOverAreRefusedBeforeTheyArePainted)
{
    const auto document = [](const QByteArray& body) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "width=\"1000\" height=\"1000\">" +
               body + "</svg>\n";
    };
    // The element, then levels of groups that each use the level below so many times, the last level used once.
    const auto usesOfUses = [&document](const QByteArray& element, int levels, int usesALevel) {
        QByteArray body = "<defs>" + element;
        // The element must carry id "p", which is what the first level uses.
        QByteArray below = "p";
        for (int level = 0; level < levels; ++level) {
            const QByteArray name = "g" + QByteArray::number(level);
            body += "<g id=\"" + name + "\">" + ("<use xlink:href=\"#" + below + "\"/>").repeated(usesALevel) + "</g>";
            below = name;
        }
        return document(body + "</defs><use xlink:href=\"#" + below + "\"/>");
    };
    const auto path = [](int segments) {
        return "<path id=\"p\" d=\"M0 0" + QByteArray(" l1 1").repeated(segments) + "\"/>";
    };
    // A blank picture of 16 megapixels, stored in a one-bit PNG so that the document holding it
    // stays small.
    QImage monochrome(4000, 4000, QImage::Format_Mono);
    monochrome.fill(0);
    const QByteArray picture = "<image id=\"p\" width=\"1000\" height=\"1000\" xlink:href=\"data:image/png;base64," +
                               png(monochrome).toBase64() + "\"/>";
    const QByteArray wideRing =
        "<circle id=\"p\" cx=\"500\" cy=\"500\" r=\"400\" fill=\"none\" stroke=\"blue\" stroke-width=\"300\"/>";
    // Eight uses of a small triangle, 30 apart: an ordinary icon that must be painted.
    QByteArray icon = "<defs><path id=\"p\" d=\"M0 0 L10 10 L20 0 Z\"/></defs>";
    for (int index = 0; index < 8; ++index)
        icon += "<use xlink:href=\"#p\" x=\"" + QByteArray::number(index * 30) + "\"/>";
    // refusedBeforeQtReads is decided from the document's text, so neither counter moves.
    // refusedBeforePainting means Qt read the document but drawing was refused, so only the read
    // counter moves.
    enum class Outcome { painted, refusedBeforeQtReads, refusedBeforePainting };
    const struct {
        const char* name;
        const char* seed;
        QByteArray bytes;
        Outcome outcome;
    } cases[] = {
        {"a drawing of 20,000 path segments", nullptr, document(path(20'000)), Outcome::painted},
        {"an icon with a handful of uses", nullptr, document(icon), Outcome::painted},
        {"three levels of 50 uses over a path of 1,000 segments", "uses-3-levels-of-50-over-a-path-of-1000.svg",
         usesOfUses(path(1000), 3, 50), Outcome::refusedBeforeQtReads},
        {"20,000 uses of a path of 20,000 segments", nullptr,
         document("<defs>" + path(20'000) + "</defs>" + QByteArray("<use xlink:href=\"#p\"/>").repeated(20'000)),
         Outcome::refusedBeforeQtReads},
        {"a 4000 x 4000 picture drawn 27,000 times", "uses-3-levels-of-30-over-a-16-megapixel-picture.svg",
         usesOfUses(picture, 3, 30), Outcome::refusedBeforePainting},
        {"a text of 200 characters drawn 125,000 times", "uses-3-levels-of-50-over-a-text.svg",
         usesOfUses("<text id=\"p\" y=\"50\">" + QByteArray(200, 'W') + "</text>", 3, 50),
         Outcome::refusedBeforeQtReads},
        {"a use of the group it is in", "use-of-its-own-group.svg",
         document("<g id=\"p\"><rect width=\"9\" height=\"9\"/><use xlink:href=\"#p\"/></g>"),
         Outcome::refusedBeforeQtReads},
        {"a wide ring over the whole picture drawn 8,000 times", "uses-3-levels-of-20-over-a-wide-ring.svg",
         usesOfUses(wideRing, 3, 20), Outcome::refusedBeforePainting},
        {"a turned, translucent square over the whole picture drawn 64,000 times",
         "uses-3-levels-of-40-over-a-turned-square.svg",
         usesOfUses("<rect id=\"p\" transform=\"rotate(13 500 500)\" width=\"1000\" height=\"1000\" "
                    "fill-opacity=\"0.5\"/>",
                    3, 40),
         Outcome::refusedBeforePainting},
    };
    for (const auto& entry : cases) {
        const int readBefore = ThumbnailDecoder::svgDocumentsRead();
        const int paintedBefore = ThumbnailDecoder::svgDocumentsPainted();
        // An attachment card's thumbnail on a screen of scale two.
        EXPECT_EQ(ThumbnailDecoder::decode(entry.bytes, {164, 164}).isNull(), entry.outcome != Outcome::painted)
            << entry.name;
        EXPECT_EQ(ThumbnailDecoder::svgDocumentsRead() - readBefore,
                  entry.outcome == Outcome::refusedBeforeQtReads ? 0 : 1)
            << entry.name;
        EXPECT_EQ(ThumbnailDecoder::svgDocumentsPainted() - paintedBefore, entry.outcome == Outcome::painted ? 1 : 0)
            << entry.name;
        if (entry.seed) {
            TestSupport::writeFuzzSeed(QStringLiteral("fuzz_thumbnail_decoder"), QString::fromLatin1(entry.seed),
                                       entry.bytes);
        }
    }
}

TEST(ThumbnailDecoderTest, PicturesThatMakeTheirReadersRepeatWorkAreRefusedBeforeTheyAreRead)
{
    const QImage picture = halves(16, 8);
    // Each row pairs its bytes with the check for its format, and the full decode must agree with
    // that check.
    const auto pngFits = [](QByteArrayView bytes) { return PngMetadataBudget::fits(bytes); };
    const auto iconFits = [](QByteArrayView bytes) { return ThumbnailDecoder::iconPictureFits(bytes); };
    const auto tiffFits = [](QByteArrayView bytes) {
        return TiffDecodeBudget::fits(bytes, ThumbnailDecoder::maximumSourcePixels);
    };
    const qint64 megabyte = 1024 * 1024;
    // Two compressed text chunks of 3 MB each, placed before the pixels: 6 MB together.
    const QByteArray textBeforePixels =
        pngWithChunks(picture, pngText("zTXt", QByteArray(3 * megabyte, 'a'), true).repeated(2), {});
    // Found by the fuzzer: libpng clears a buffer of the length a text chunk declares before it finds the file ends.
    const auto declaring1900Megabytes = [](QByteArray chunk) {
        // Rewrites the chunk's first four bytes, its declared length, while the bytes that follow
        // stay only a few long.
        chunk.replace(0, 4, QByteArray("\x73\0\0\0", 4));
        return chunk;
    };
    const QByteArray xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" + QByteArray("<rdf:li>a</rdf:li>").repeated(100) + "</x:xmpmeta>";
    const QByteArray greyStrip(16 * 8, '\x80');
    // A thousand private tags, each naming the same 16 kB after the picture's one strip.
    QList<TiffField> privateTags;
    // 1000 tags, 40000 up to 40999, each declaring 16 kB at the offset just past the 128-byte
    // strip, so all of them name the same bytes.
    for (quint16 tag = 40000; tag < 41000; ++tag)
        privateTags.append({tag, 7, {}, 16 * 1024, quint32(8 + greyStrip.size())});
    // Every row of 500 pixels of 16,000 samples each inflates from one strip of 8 kB to 8 MB.
    const QByteArray zeroRow = zlib(QByteArray(500 * 16'000, '\0'));
    // With one row per strip, all 500 strips of the 16,000-sample case name this one compressed
    // row, so reading would inflate 500 x 8,000,000 bytes, about 4 GB.
    const QList<JpegComponent> grey{{1, 1}};
    // A grey progressive JPEG of 99 scans, the most libtiff reads: the DC band, then the AC band over and over, each
    // scan with a byte of coded data.
    const auto ninetyNineScans = [&grey](QSize size) {
        // The first scan is the DC band and each later one the whole AC band again, each carrying
        // a single byte of coded data.
        QList<JpegScan> scans{progressiveScan({0}, 0, 0, 0, 0, QByteArray(1, '\0'))};
        for (int scan = 1; scan < 99; ++scan)
            scans.append(progressiveScan({0}, 1, 63, 0, 0, QByteArray(1, '\0')));
        return assembledJpegOfScans(0xC2, size, grey, scans);
    };
    // 16 bits a sample with alpha, as Qt writes it, must still fit.
    QImage deep(16, 8, QImage::Format_RGBA64);
    deep.fill(Qt::red);
    const QByteArray tiles = QByteArray(16 * 16, '\x20') + QByteArray(16 * 16, '\xE0');
    // A 32x16 picture in two 16x16 tiles of 256 bytes each, at offsets 8 and 264, with the left
    // tile dark and the right tile light.
    const QList<TiffField> tiling{{256, 4, {32}},         {257, 4, {16}},      {258, 3, {8}},  {259, 3, {1}},
                                  {262, 3, {1}},          {277, 3, {1}},       {322, 4, {16}}, {323, 4, {16}},
                                  {324, 4, {8, 8 + 256}}, {325, 4, {256, 256}}};
    // 4000 rows in strips of 16 give 250 strips that all name one JPEG of 99 scans. 1000 rows in
    // strips of 50 give 20 strips, each its own copy. Only compressions the budget accepts,
    // classic TIFF and a single compression field pass.
    const struct {
        const char* name;
        const char* seed;
        QByteArray bytes;
        std::function<bool(QByteArrayView)> check;
        bool fits;
    } cases[] = {
        {"PNG, 6 MB of compressed text before the pixels", "png-6-mb-of-text-before-pixels.png", textBeforePixels,
         pngFits, false},
        {"PNG, 5 MB of compressed international text after the pixels", "png-5-mb-of-text-after-pixels.png",
         pngWithChunks(picture, {}, pngText("iTXt", QByteArray(5 * megabyte, 'a'), true)), pngFits, false},
        {"PNG, 5 MB of plain text", nullptr,
         pngWithChunks(picture, pngText("tEXt", QByteArray(5 * megabyte, 'a'), false), {}), pngFits, false},
        {"PNG, 257 text chunks", "png-257-text-chunks.png",
         pngWithChunks(picture, pngText("tEXt", "a", false).repeated(257), {}), pngFits, false},
        {"PNG, a text chunk of a few bytes after the pixels that declares 1.9 GB",
         "png-text-chunk-declaring-1900-mb-after-pixels.png",
         pngWithChunks(picture, {}, declaring1900Megabytes(pngText("tEXt", "a", false))), pngFits, false},
        {"PNG, a suggested palette of a few bytes that declares 1.9 GB", "png-palette-declaring-1900-mb.png",
         pngWithChunks(picture, declaring1900Megabytes(pngChunk("sPLT", QByteArray("p\0\x08", 3))), {}), pngFits,
         false},
        {"PNG, a program's name, an XMP packet and an EXIF profile", "png-with-ordinary-text.png",
         pngWithChunks(picture, pngText("tEXt", "Morrowlark", false) + pngText("iTXt", xmp, true),
                       pngText("zTXt", QByteArray(20'000, '0'), true)),
         pngFits, true},
        {"icon, a PNG of 6 MB of text", "icon-of-png-of-6-mb-of-text.ico", icon(textBeforePixels, 16, 8), iconFits,
         false},
        {"cursor, a PNG of 2000 x 2000 in an entry of 16 x 16", "cursor-of-png-larger-than-its-entry.cur",
         icon(png(halves(2000, 2000)), 16, 16, true), iconFits, false},
        {"icon, a PNG of 16 x 8", "icon-of-png.ico", icon(png(picture), 16, 8), iconFits, true},
        {"icon, a PNG of 256 x 256 in an entry that says 0", "icon-of-png-of-256.ico",
         icon(png(halves(256, 256)), 0, 0), iconFits, true},
        {"TIFF, a thousand tags naming the same 16 kB", "tiff-1000-tags-naming-the-same-16-kb.tiff",
         assembledTiff(greyStrip + QByteArray(16 * 1024, '\0'),
                       stripFields({16, 8}, 1, 8, {8}, {quint32(greyStrip.size())}, 1, privateTags)),
         tiffFits, false},
        {"TIFF, 16,000 samples a pixel", "tiff-16000-samples-a-pixel.tiff",
         greyTiff({500, 500}, 8, 1, {zeroRow}, 16'000), tiffFits, false},
        {"TIFF, 250 JPEG strips naming one of 99 progressive scans", "tiff-250-jpeg-strips-naming-one-of-99-scans.tiff",
         greyTiff({4000, 4000}, 7, 16, {ninetyNineScans({4000, 16})}), tiffFits, false},
        {"TIFF, 20 JPEG strips of 99 progressive scans each", "tiff-20-jpeg-strips-of-99-scans.tiff",
         greyTiff({1000, 1000}, 7, 50, QList<QByteArray>(20, ninetyNineScans({1000, 50}))), tiffFits, false},
        {"TIFF, JBIG", "tiff-jbig.tiff", greyTiff({16, 8}, 34661, 8, {QByteArray(20, '\0')}), tiffFits, false},
        {"BigTIFF", "bigtiff-header.tiff", QByteArray("II+\0\x08\0\0\0\x10\0\0\0\0\0\0\0", 16), tiffFits, false},
        {"TIFF listing its compression twice", "tiff-compression-listed-twice.tiff",
         greyTiff({16, 8}, 1, 8, {greyStrip}, 1, {{259, 3, {7}}}), tiffFits, false},
        {"TIFF as Qt writes it", nullptr, written(picture, "tiff"), tiffFits, true},
        {"TIFF, 16 bits a sample with alpha", nullptr, written(deep, "tiff"), tiffFits, true},
        {"TIFF, two JPEG strips", "tiff-two-jpeg-strips.tiff",
         greyTiff({64, 32}, 7, 16, QList<QByteArray>(2, assembledJpeg(0xC0, {64, 16}, grey, {{0}}))), tiffFits, true},
        {"TIFF, two tiles", "tiff-two-tiles.tiff", assembledTiff(tiles, tiling), tiffFits, true},
    };
    for (const auto& entry : cases) {
        // The format's own check and the full decode must agree: whatever does not fit gives no
        // image.
        EXPECT_EQ(entry.check(entry.bytes), entry.fits) << entry.name;
        EXPECT_EQ(ThumbnailDecoder::decode(entry.bytes, {64, 64}).isNull(), !entry.fits) << entry.name;
        if (entry.seed) {
            TestSupport::writeFuzzSeed(QStringLiteral("fuzz_thumbnail_decoder"), QString::fromLatin1(entry.seed),
                                       entry.bytes);
        }
    }
}

TEST(ThumbnailDecoderTest, TiledHeicWhoseTilingAnnouncesAHugeCanvasIsRefused)
{
    // libheif tiles this photo: grid items for the picture and for its half-size thumbnail, whose bytes (version,
    // flags, rows, columns, then 16-bit width and height) lie one after the other in the item data box.
    const QByteArray photo = heic(halves(64, 32));
    if (photo.isEmpty())
        GTEST_SKIP() << "this libheif has no HEVC encoder";
    const qsizetype itemData = photo.indexOf("idat");
    const std::optional<HeicItems> items = heicItems(photo);
    if (itemData < 0 || !items)
        GTEST_SKIP() << "this libheif writes untiled pictures";
    // The primary grid's bytes start right after the four-byte box type.
    const qsizetype primaryGrid = itemData + 4;
    // Each grid takes 8 bytes: one each for version, flags, rows and columns, then two each for
    // width and height. The thumbnail's grid follows at +8.
    const qsizetype thumbnailGrid = primaryGrid + 8;
    // Found by the fuzzer: a grid announcing 18249 by 17976 pixels behind a 64 by 32 picture, which libheif took half
    // a minute and over a gigabyte to decode before its size was found wrong.
    const QByteArray hugeCanvas("\x47\x49\x46\x38", 4);
    // A later item entry that repeats the picture's number with another type must not hide its tiling. That entry is
    // the thumbnail's tile, which the thumbnail then names in vain.
    const QByteArray tileEntry("infe\x02\x00\x00\x01\x00\x03", 10);
    // Points at the last byte of that entry, the one overwritten below with the picture's number.
    const qsizetype repeatedNumber = photo.indexOf(tileEntry) + tileEntry.size() - 1;
    ASSERT_GT(repeatedNumber, primaryGrid);
    const struct {
        const char* name;
        qsizetype patchedGrid;
        bool repeatsPictureNumber;
        bool primaryFits;
        bool thumbnailFits;
    } cases[] = {
        {"as written", -1, false, true, true},
        {"huge picture canvas", primaryGrid, false, false, true},
        {"huge thumbnail canvas", thumbnailGrid, false, true, false},
        {"huge picture canvas, its number repeated", primaryGrid, true, false, false},
    };
    for (const auto& entry : cases) {
        QByteArray bytes = photo;
        // Past version, flags, rows and columns, the four bytes replaced are the grid's width and
        // height.
        if (entry.patchedGrid >= 0)
            bytes.replace(entry.patchedGrid + 4, 4, hugeCanvas);
        if (entry.repeatsPictureNumber)
            bytes[repeatedNumber] = char(items->primary);
        const qint64 limit = ThumbnailDecoder::maximumSourcePixels;
        EXPECT_EQ(HeifDecodeBudget::fits(bytes, items->primary, limit), entry.primaryFits) << entry.name;
        EXPECT_EQ(HeifDecodeBudget::fits(bytes, items->thumbnail, limit), entry.thumbnailFits) << entry.name;
    }
    // The embedded thumbnail still serves a small size when only the full picture's canvas is refused.
    QByteArray hugePicture = photo;
    hugePicture.replace(primaryGrid + 4, 4, hugeCanvas);
    // At 64x64 the decoder needs the refused full picture. At 8x8 it can serve from the embedded
    // thumbnail, whose grid stays within budget.
    EXPECT_FALSE(ThumbnailDecoder::decode(photo, {64, 64}).isNull());
    EXPECT_TRUE(ThumbnailDecoder::decode(hugePicture, {64, 64}).isNull());
    EXPECT_FALSE(ThumbnailDecoder::decode(hugePicture, {8, 8}).isNull());
}

TEST(ThumbnailDecoderTest, BrokenAndHostileInputGivesNoImage)
{
    QByteArray hugeHeader = png(halves(4, 4));
    // Width and height of the IHDR chunk say 60000 by 60000; the CRC no longer matches, the size check comes first.
    const char huge[] = {0, 0, char(0xEA), 0x60, 0, 0, char(0xEA), 0x60};
    // Offset 16 is where the header's width and height begin, past the signature and the chunk's
    // length and type.
    hugeHeader.replace(16, 8, QByteArray(huge, 8));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("not a picture at all")},
        {"truncated png", png(halves(64, 64)).left(40)},
        {"huge announced size", hugeHeader},
        {"heif brand without boxes", QByteArray("\0\0\0\x18"
                                                "ftypheic\0\0\0\0mif1heic",
                                                24)},
    };
    // None of these may give an image: empty input, text, a truncated file, an oversized announced
    // size, and a HEIF brand with no boxes after it.
    for (const auto& entry : cases)
        EXPECT_TRUE(ThumbnailDecoder::decode(entry.bytes, {64, 64}).isNull()) << entry.name;
}

TEST(ThumbnailDecoderTest, OnlyRegularFilesWithinTheCapAreRead)
{
    QTemporaryDir dir;
    const QString picture = writeFile(dir, QStringLiteral("a.png"), png(halves(8, 8)));
    EXPECT_FALSE(ThumbnailDecoder::decodeFile(picture, {8, 8}).isNull());
    // A cap of 10 bytes is below this file's size, so nothing is read, even though the file is
    // regular.
    EXPECT_FALSE(ThumbnailDecoder::readRegularFile(picture, 10));
    // A folder is refused even under the full cap.
    EXPECT_FALSE(ThumbnailDecoder::readRegularFile(dir.path(), ThumbnailDecoder::maximumFileBytes));
    EXPECT_FALSE(ThumbnailDecoder::readRegularFile(dir.filePath(QStringLiteral("missing")), 100));
    // A link, to the file itself or to a folder on the way, is never followed.
    ASSERT_TRUE(QFile::link(picture, dir.filePath(QStringLiteral("link.png"))));
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath(QStringLiteral("via"))));
    // Both a link to the file and a path through a linked folder must fail, though each leads to a
    // readable picture.
    EXPECT_TRUE(ThumbnailDecoder::decodeFile(dir.filePath(QStringLiteral("link.png")), {8, 8}).isNull());
    EXPECT_TRUE(ThumbnailDecoder::decodeFile(dir.filePath(QStringLiteral("via/a.png")), {8, 8}).isNull());
    // A FIFO without a writer would block a plain open for ever.
    const QString fifo = dir.filePath(QStringLiteral("pipe.jpg"));
    // A FIFO that nobody writes to; decodeFile must return a null image instead of hanging.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(ThumbnailDecoder::decodeFile(fifo, {8, 8}).isNull());
}

TEST(AttachmentThumbnailProviderTest, AnswersFromItsCacheOnceTheDecodeHasEnded)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("photo.png"), png(halves(400, 200)));
    AttachmentThumbnailProvider provider(TestSupport::testDecodingWorkers());
    QSignalSpy ready(&provider, &AttachmentThumbnailProvider::thumbnailReady);

    // At a device scale of 2, the request covers 164x164 pixels. The second ask while loading
    // starts nothing new, as the single ready signal shows.
    EXPECT_EQ(provider.thumbnail(path, {82, 82}, 2.0, 1).status, AttachmentThumbnailProvider::Status::loading);
    EXPECT_EQ(provider.thumbnail(path, {82, 82}, 2.0, 1).status, AttachmentThumbnailProvider::Status::loading);
    provider.waitForIdle();
    ASSERT_EQ(ready.count(), 1);
    // The ready signal carries the path, which is how the view knows which card to repaint.
    EXPECT_EQ(ready.first().first().toString(), path);
    const AttachmentThumbnailProvider::Result result = provider.thumbnail(path, {82, 82}, 2.0, 1);
    ASSERT_EQ(result.status, AttachmentThumbnailProvider::Status::ready);
    // 400x200 covering 164x164 scales to 328x164.
    EXPECT_EQ(result.image.size(), QSize(328, 164));
}

TEST(AttachmentThumbnailProviderTest, FailuresAreCachedAndAChangedFileIsDecodedAgainWhenNextShown)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("photo.png"), QByteArray("broken"));
    AttachmentThumbnailProvider provider(TestSupport::testDecodingWorkers());
    QSignalSpy ready(&provider, &AttachmentThumbnailProvider::thumbnailReady);
    provider.thumbnail(path, {82, 82}, 1.0, 1);
    provider.waitForIdle();
    // The broken bytes give a cached failure, and nothing stays queued.
    EXPECT_EQ(provider.thumbnail(path, {82, 82}, 1.0, 1).status, AttachmentThumbnailProvider::Status::failed);
    EXPECT_EQ(provider.queuedCount(), 0);

    // An unchanged file is checked once when shown again, and nothing repaints for it.
    EXPECT_EQ(provider.thumbnail(path, {82, 82}, 1.0, 2).status, AttachmentThumbnailProvider::Status::failed);
    provider.waitForIdle();
    EXPECT_EQ(ready.count(), 1);

    // A new file at the same path is another file: the old answer stands until the check on the pool sees it.
    writeFile(dir, QStringLiteral("photo.png"), png(halves(40, 20)));
    // The replaced file is not yet known: the cached failure is answered until the pool's check
    // sees the change, after which one more ready signal comes and the new decode is served.
    EXPECT_EQ(provider.thumbnail(path, {82, 82}, 1.0, 2).status, AttachmentThumbnailProvider::Status::failed);
    EXPECT_EQ(provider.thumbnail(path, {82, 82}, 1.0, 3).status, AttachmentThumbnailProvider::Status::failed);
    provider.waitForIdle();
    EXPECT_EQ(ready.count(), 2);
    EXPECT_EQ(provider.thumbnail(path, {82, 82}, 1.0, 3).status, AttachmentThumbnailProvider::Status::ready);
}

// Painting asks for every card on every frame: the answer never waits on the file system, which may be a hung
// mount, so even a missing file is only known once the pool has looked.
TEST(AttachmentThumbnailProviderTest, TheFileIsOnlyLookedAtOnThePool)
{
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("gone.png"));
    AttachmentThumbnailProvider provider(TestSupport::testDecodingWorkers());
    // Even a missing file is first answered with loading, because only the pool looks at the file
    // system.
    EXPECT_EQ(provider.thumbnail(gone, {82, 82}, 1.0, 1).status, AttachmentThumbnailProvider::Status::loading);
    provider.waitForIdle();
    EXPECT_EQ(provider.thumbnail(gone, {82, 82}, 1.0, 1).status, AttachmentThumbnailProvider::Status::failed);
    // An empty path fails at once, with no trip to the pool.
    EXPECT_EQ(provider.thumbnail(QString(), {82, 82}, 1.0, 1).status, AttachmentThumbnailProvider::Status::failed);
}

TEST(AttachmentThumbnailProviderTest, ANewGenerationDropsQueuedRequestsOfOlderOnes)
{
    QTemporaryDir dir;
    AttachmentThumbnailProvider provider(TestSupport::testDecodingWorkers());
    QStringList paths;
    for (int i = 0; i < 5; ++i)
        paths.append(writeFile(dir, QStringLiteral("p%1.png").arg(i), png(halves(64, 64))));
    for (const QString& path : paths)
        provider.thumbnail(path, {32, 32}, 1.0, 1);
    // Two decode at once; the rest wait.
    EXPECT_EQ(provider.queuedCount(), 3);
    // Moving to generation 2 drops the three waiting requests of generation 1.
    provider.beginGeneration(2);
    EXPECT_EQ(provider.queuedCount(), 0);
    // An ask still tagged with the old generation answers loading but queues nothing. The same ask
    // under generation 2 is queued and ends ready.
    EXPECT_EQ(provider.thumbnail(paths.last(), {32, 32}, 1.0, 1).status, AttachmentThumbnailProvider::Status::loading);
    EXPECT_EQ(provider.queuedCount(), 0);
    provider.thumbnail(paths.last(), {32, 32}, 1.0, 2);
    provider.waitForIdle();
    EXPECT_EQ(provider.thumbnail(paths.last(), {32, 32}, 1.0, 2).status, AttachmentThumbnailProvider::Status::ready);
}

TEST(ThumbnailDecoderTest, APdfDocumentGivesItsFirstPage)
{
    // A landscape page: red on the left, blue on the right.
    const QImage landscape = ThumbnailDecoder::decode(pdfPage(halves(400, 200), {400, 200}), {100, 100});
    ASSERT_EQ(landscape.size(), QSize(200, 100));
    EXPECT_TRUE(isReddish(landscape.pixelColor(10, 50)));
    EXPECT_TRUE(isBluish(landscape.pixelColor(190, 50)));
    // A page far longer than the card keeps only the centred part, as a picture does.
    const QImage strip = ThumbnailDecoder::decode(pdfPage(halves(40, 4000), {40, 4000}), {100, 100});
    // A page can be drawn at any scale, so the 40-wide page fills 100 wide before its centre is
    // cut out, unlike a picture, which is never enlarged.
    EXPECT_EQ(strip.size(), QSize(100, 100));
    // Encrypting needs qpdf, so this part runs only where it exists. A page locked by a user
    // password must give no image.
    if (TestSupport::TestPdfWriter::hasQpdf()) {
        const QByteArray locked = TestSupport::TestPdfWriter::encrypt(pdfPage(halves(40, 20), {40, 20}),
                                                                      QStringLiteral("user"), QStringLiteral("owner"));
        ASSERT_FALSE(locked.isEmpty());
        EXPECT_TRUE(ThumbnailDecoder::decode(locked, {100, 100}).isNull());
    }
}

TEST(AttachmentThumbnailProviderTest, AFileWhoseDecodeEndedItsWorkerIsNotSentAgainWhileItIsUnchanged)
{
    QTemporaryDir dir;
    // With this content the test workers' decode ends abnormally, which the log below reports as
    // signal 6.
    const QString path = writeFile(dir, QStringLiteral("photo.jpg"), QByteArray("test:abort"));
    const std::shared_ptr<DecodingWorkers> workers = TestSupport::testDecodingWorkers();
    AttachmentThumbnailProvider provider(workers);
    const LogCapture log("com.morrowlark.app.App", QtWarningMsg);
    provider.thumbnail(path, {82, 82}, 1.0, 1);
    provider.waitForIdle();
    EXPECT_EQ(provider.thumbnail(path, {82, 82}, 1.0, 1).status, AttachmentThumbnailProvider::Status::failed);
    // One decode was sent, and its worker's end is remembered as a failure of this unchanged file.
    EXPECT_EQ(workers->decodesSent(), 1u);

    // Nor at another size, nor when the conversation is shown again.
    provider.thumbnail(path, {40, 40}, 2.0, 2);
    provider.thumbnail(path, {82, 82}, 1.0, 3);
    provider.waitForIdle();
    EXPECT_EQ(provider.thumbnail(path, {40, 40}, 2.0, 3).status, AttachmentThumbnailProvider::Status::failed);
    EXPECT_EQ(provider.thumbnail(path, {82, 82}, 1.0, 3).status, AttachmentThumbnailProvider::Status::failed);
    // Asking again checks the file once more, which sends nothing either.
    provider.waitForIdle();
    EXPECT_EQ(workers->decodesSent(), 1u);
    // Only one warning is logged for the worker's end, however often the file is asked for again.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("signal 6"))) << log.lines().first().toStdString();

    // Another file at the path is sent.
    writeFile(dir, QStringLiteral("photo.jpg"), png(halves(400, 200)));
    // The replaced content counts as another file, so it is sent, decodes and brings the count to
    // two.
    provider.thumbnail(path, {82, 82}, 1.0, 4);
    provider.waitForIdle();
    EXPECT_EQ(provider.thumbnail(path, {82, 82}, 1.0, 4).status, AttachmentThumbnailProvider::Status::ready);
    EXPECT_EQ(workers->decodesSent(), 2u);
}

TEST(AttachmentThumbnailProviderTest, APdfShowsItsFirstPage)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("letter.pdf"), pdfPage(halves(400, 200), {400, 200}));
    AttachmentThumbnailProvider provider(TestSupport::testDecodingWorkers());
    provider.thumbnail(path, {82, 82}, 1.0, 1);
    provider.waitForIdle();
    const AttachmentThumbnailProvider::Result result = provider.thumbnail(path, {82, 82}, 1.0, 1);
    ASSERT_EQ(result.status, AttachmentThumbnailProvider::Status::ready);
    // A 400x200 page covering 82x82 is drawn at 164x82.
    EXPECT_EQ(result.image.size(), QSize(164, 82));
}

// Quitting ends the workers, so a decode that would run until its worker's limits (or for ever, as one stuck in a
// hung read) keeps neither the provider nor the process: the usual teardown runs at once.
TEST(AttachmentThumbnailProviderTest, EndingTheWorkersLetsTheProviderGoWhileADecodeRuns)
{
    QTemporaryDir dir;
    // With this content the test workers keep the decode running until they are ended.
    const QString path = writeFile(dir, QStringLiteral("stuck.jpg"), QByteArray("test:hold"));
    const std::shared_ptr<DecodingWorkers> workers = TestSupport::testDecodingWorkers();
    auto provider = std::make_unique<AttachmentThumbnailProvider>(workers);
    provider->thumbnail(path, {82, 82}, 1.0, 1);
    // Waits until some worker is busy, so the decode is surely running when the workers are ended.
    ASSERT_TRUE(TestSupport::waitUntil([&workers] { return !workers->busyProcessIds().isEmpty(); }));
    const QList<pid_t> held = workers->busyProcessIds();

    // Ending every worker makes the running decode return at once instead of at its worker's
    // limits.
    workers->endAll();
    // Its destructor waits for its pool, whose decode now returns at once.
    provider.reset();
    // After teardown, no worker processes remain.
    EXPECT_TRUE(workers->processIds().isEmpty());
}
