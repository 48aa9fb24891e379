#include "Platform/ThumbnailDecoder.h"

#include "Platform/DrawingWorkMeter.h"
#include "Platform/HeifDecodeBudget.h"
#include "Platform/JpegLayout.h"
#include "Platform/PdfThumbnail.h"
#include "Platform/PngMetadataBudget.h"
#include "Platform/SvgDocumentBudget.h"
#include "Platform/TiffDecodeBudget.h"

#include "Utilities/RegularFileRead.h"
#include "Utilities/StoredFile.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <libheif/heif.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

std::atomic<int> svgDocuments{0};
std::atomic<int> svgPaintings{0};

bool acceptableSourceSize(QSize size, qint64 maximumPixels)
{
    return size.isValid() && !size.isEmpty() && qint64(size.width()) * size.height() <= maximumPixels;
}

quint16 littleEndian16(QByteArrayView bytes, qsizetype at)
{
    return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
}

quint32 littleEndian32(QByteArrayView bytes, qsizetype at)
{
    return quint32(littleEndian16(bytes, at)) | quint32(littleEndian16(bytes, at + 2)) << 16;
}

// The position after a chain of GIF data sub-blocks that starts at the position, or past the end when it is cut.
qsizetype afterGifSubBlocks(QByteArrayView bytes, qsizetype position)
{
    while (position < bytes.size()) {
        const int length = quint8(bytes[position]);
        position += 1 + length;
        if (length == 0)
            break;
    }
    return position;
}

// A card shows the centred part of its own shape of a picture that fills it. A picture far longer than that keeps only
// that part: a strip a few pixels wide and millions long, never enlarged, would otherwise make a thumbnail of many
// megabytes that no cache can hold, decoded again each time it is drawn.
QImage centredPart(const QImage& image, QSize pixelSize)
{
    const QSize covering = ThumbnailDecoder::coveringSize(image.size(), pixelSize);
    if (qint64(covering.width()) * covering.height() <= 4 * qint64(pixelSize.width()) * pixelSize.height())
        return image;
    return image.copy(ThumbnailDecoder::centredPartOf(image.size(), pixelSize));
}

QImage scaledToCover(const QImage& whole, QSize pixelSize)
{
    if (whole.isNull())
        return {};
    const QImage image = centredPart(whole, pixelSize);
    const QSize target = ThumbnailDecoder::coveringSize(image.size(), pixelSize);
    if (target == image.size())
        return image;
    // Qt scales a one-bit picture as a bitmap, which drops its palette's colours for black and white.
    if (image.depth() == 1)
        return image
            .convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)
            .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool isHeif(const QByteArray& bytes)
{
    return bytes.size() >= 12 && heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                     int(bytes.size())) == heif_filetype_yes_supported;
}

struct HeifContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleDeleter>;

struct HeifItem {
    heif_item_id id = 0;
    HeifHandle handle;
};

// The embedded thumbnail when it still covers the wanted size, which spares decoding the full photo.
HeifItem bestHeifItem(HeifItem primary, QSize pixelSize)
{
    if (heif_image_handle_get_number_of_thumbnails(primary.handle.get()) < 1)
        return primary;
    heif_item_id thumbnailID = 0;
    if (heif_image_handle_get_list_of_thumbnail_IDs(primary.handle.get(), &thumbnailID, 1) != 1)
        return primary;
    heif_image_handle* thumbnail = nullptr;
    if (heif_image_handle_get_thumbnail(primary.handle.get(), thumbnailID, &thumbnail).code != heif_error_Ok)
        return primary;
    HeifItem candidate{thumbnailID, HeifHandle(thumbnail)};
    const int shorter = std::min(heif_image_handle_get_width(candidate.handle.get()),
                                 heif_image_handle_get_height(candidate.handle.get()));
    if (shorter >= std::max(pixelSize.width(), pixelSize.height()))
        return candidate;
    return primary;
}

QImage decodeHeif(const QByteArray& bytes, QSize pixelSize)
{
    if (!HeifDecodeBudget::readable(bytes))
        return {};
    std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
    if (!context)
        return {};
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr)
            .code != heif_error_Ok)
        return {};
    heif_item_id primaryID = 0;
    heif_image_handle* primaryHandle = nullptr;
    if (heif_context_get_primary_image_ID(context.get(), &primaryID).code != heif_error_Ok ||
        heif_context_get_image_handle(context.get(), primaryID, &primaryHandle).code != heif_error_Ok)
        return {};
    const HeifItem item = bestHeifItem(HeifItem{primaryID, HeifHandle(primaryHandle)}, pixelSize);
    const QSize sourceSize(heif_image_handle_get_width(item.handle.get()),
                           heif_image_handle_get_height(item.handle.get()));
    // libheif decodes the whole picture before it is scaled, and takes the sizes of its canvases and coded pictures
    // from the items' own bytes.
    if (!acceptableSourceSize(sourceSize, ThumbnailDecoder::maximumSourcePixels) ||
        !HeifDecodeBudget::fits(bytes, item.id, ThumbnailDecoder::maximumSourcePixels))
        return {};
    heif_image* decoded = nullptr;
    if (heif_decode_image(item.handle.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr)
            .code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, HeifImageDeleter> image(decoded);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || QSize(width, height) != sourceSize || stride < width * 4)
        return {};
    // The plane belongs to libheif's image, so the wrapper is copied before that image is released.
    const QImage wrapped(plane, width, height, stride, QImage::Format_RGBA8888);
    return scaledToCover(wrapped, pixelSize).copy();
}

// What the checks of a format leave its decoder: the pixel area of the pictures it may decode, and whether it scales
// while it decodes.
struct Allowance {
    qint64 maximumPixels = ThumbnailDecoder::maximumSourcePixels;
    bool scalesWhileDecoding = false;
};

bool picturesFit(const QList<QByteArray>& pictures);

// The allowance of the decoder of the format, when the checks of its kind let it read the bytes; nothing otherwise.
std::optional<Allowance> allowance(const QByteArray& format, const QByteArray& bytes)
{
    constexpr Allowance scaled{ThumbnailDecoder::maximumScaledSourcePixels, true};
    if (format == "svg" || format == "svgz") {
        // Qt's reader builds the whole document as soon as it is asked for the size.
        QList<QByteArray> pictures;
        if (format != "svg" || !SvgDocumentBudget::fits(bytes, pictures) || !picturesFit(pictures))
            return std::nullopt;
        return scaled;
    }
    if (format == "jpeg") {
        // A picture in one scan walks each block once, so the work budget only ever stops pictures in many scans.
        static_assert(ThumbnailDecoder::maximumScaledSourcePixels / 64 * 4 * 21 / 20 <=
                      JpegLayout::maximumBlocksWalked);
        const std::optional<JpegLayout> layout = JpegLayout::read(bytes);
        if (!layout || !layout->decodingWorkFits() ||
            (!layout->decodesInOnePass && layout->coefficientBytes > ThumbnailDecoder::maximumJpegCoefficientBytes))
            return std::nullopt;
        return layout->decodesInOnePass ? scaled : Allowance();
    }
    if ((format == "gif" && !ThumbnailDecoder::gifGeometryIsConsistent(bytes)) ||
        (format == "png" && !PngMetadataBudget::fits(bytes)) ||
        ((format == "ico" || format == "cur") && !ThumbnailDecoder::iconPictureFits(bytes)) ||
        (format == "tiff" && !TiffDecodeBudget::fits(bytes, ThumbnailDecoder::maximumSourcePixels)))
        return std::nullopt;
    return Allowance();
}

// Whether Qt may decode the pictures an SVG document holds, which it decodes whole with its other readers and keeps
// with the document: no document among them, each allowed by the checks of its format, no more than
// maximumSourcePixels in all.
bool picturesFit(const QList<QByteArray>& pictures)
{
    qint64 pixels = 0;
    for (const QByteArray& picture : pictures) {
        QBuffer buffer;
        buffer.setData(picture);
        if (!buffer.open(QIODevice::ReadOnly))
            return false;
        QImageReader reader(&buffer);
        const QByteArray format = reader.format();
        if (format == "svg" || format == "svgz" || !allowance(format, picture))
            return false;
        const QSize size = reader.size();
        pixels += size.isValid() ? qint64(size.width()) * size.height() : ThumbnailDecoder::maximumSourcePixels + 1;
        if (pixels > ThumbnailDecoder::maximumSourcePixels)
            return false;
    }
    return true;
}

// Qt builds the document, the meter adds up what painting it would cost at the size it is drawn, and only a document
// within the budget is painted.
QImage decodeSvg(const QByteArray& document, QSize pixelSize)
{
    ++svgDocuments;
    QSvgRenderer renderer;
    if (!renderer.load(document))
        return {};
    const QSize sourceSize = renderer.defaultSize();
    if (!acceptableSourceSize(sourceSize, ThumbnailDecoder::maximumScaledSourcePixels))
        return {};
    const QSize target = ThumbnailDecoder::coveringSize(sourceSize, pixelSize);
    DrawingWorkMeter meter(target);
    QPainter measuring(&meter);
    renderer.render(&measuring);
    measuring.end();
    if (meter.work() > SvgDocumentBudget::maximumDrawingWork)
        return {};
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    QPainter painting(&image);
    renderer.render(&painting);
    painting.end();
    ++svgPaintings;
    return scaledToCover(image, pixelSize);
}

// Reads the bytes with Qt's readers; only one of the expected format, when one is given.
QImage decodeWithQt(const QByteArray& bytes, QSize pixelSize, const QByteArray& expectedFormat)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    if (!expectedFormat.isEmpty() && format != expectedFormat)
        return {};
    const std::optional<Allowance> allowed = allowance(format, bytes);
    if (!allowed)
        return {};
    if (format == "svg")
        return decodeSvg(bytes, pixelSize);
    const QSize sourceSize = reader.size();
    if (!acceptableSourceSize(sourceSize, allowed->maximumPixels))
        return {};
    // Any other decoder reads the whole picture whatever it is asked, and Qt would then scale it itself.
    QSize expected = sourceSize;
    if (allowed->scalesWhileDecoding) {
        expected = ThumbnailDecoder::coveringSize(sourceSize, pixelSize);
        reader.setScaledSize(expected);
    }
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    // A picture of another size than its header announced slipped past the checks above.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    if (image.size() != expected && !(turned && image.size() == expected.transposed()))
        return {};
    return scaledToCover(image, pixelSize);
}

} // namespace

namespace ThumbnailDecoder {

QSize coveringSize(QSize source, QSize target)
{
    if (source.isEmpty() || target.isEmpty())
        return source;
    const double scale = std::max(double(target.width()) / source.width(), double(target.height()) / source.height());
    if (scale >= 1.0)
        return source;
    return QSize(std::max(1, int(std::ceil(source.width() * scale))),
                 std::max(1, int(std::ceil(source.height() * scale))));
}

QRect centredPartOf(QSize whole, QSize pixelSize)
{
    const double shape = double(pixelSize.width()) / pixelSize.height();
    int width = whole.width();
    int height = whole.height();
    if (width > height * shape)
        width = std::clamp(int(std::ceil(height * shape)), 1, width);
    else
        height = std::clamp(int(std::ceil(width / shape)), 1, height);
    return QRect((whole.width() - width) / 2, (whole.height() - height) / 2, width, height);
}

bool gifGeometryIsConsistent(QByteArrayView bytes)
{
    constexpr qsizetype screenEnd = 13;
    if (bytes.size() < screenEnd)
        return false;
    const int screenWidth = littleEndian16(bytes, 6);
    const int screenHeight = littleEndian16(bytes, 8);
    if (screenWidth == 0 || screenHeight == 0)
        return false;
    const int screenFlags = quint8(bytes[10]);
    qsizetype position = screenEnd;
    if (screenFlags & 0x80)
        position += 3 * (qsizetype(1) << ((screenFlags & 0x07) + 1));
    while (position < bytes.size()) {
        const quint8 introducer = quint8(bytes[position]);
        if (introducer == 0x21) {
            position = afterGifSubBlocks(bytes, position + 2);
        } else if (introducer == 0x2C) {
            if (position + 10 > bytes.size())
                return true;
            const int left = littleEndian16(bytes, position + 1);
            const int top = littleEndian16(bytes, position + 3);
            const int width = littleEndian16(bytes, position + 5);
            const int height = littleEndian16(bytes, position + 7);
            if (width == 0 || height == 0 || left + width > screenWidth || top + height > screenHeight)
                return false;
            const int frameFlags = quint8(bytes[position + 9]);
            position += 10;
            if (frameFlags & 0x80)
                position += 3 * (qsizetype(1) << ((frameFlags & 0x07) + 1));
            // The byte of the LZW code size comes before the image data.
            position = afterGifSubBlocks(bytes, position + 1);
        } else {
            // The trailer, or bytes the decoder stops at.
            break;
        }
    }
    return true;
}

bool iconPictureFits(QByteArrayView bytes)
{
    // The directory's header, then the first entry: width, height (0 for 256), colours, a reserved byte, planes and
    // bits a pixel, then the picture's length and where it starts.
    constexpr qsizetype entryEnd = 6 + 16;
    if (bytes.size() < entryEnd)
        return true;
    const qint64 start = littleEndian32(bytes, 18);
    if (start >= bytes.size())
        return true;
    const QByteArrayView picture =
        bytes.sliced(start, std::min<qint64>(littleEndian32(bytes, 14), bytes.size() - start));
    if (!PngMetadataBudget::isPng(picture))
        return true;
    const auto announced = [&bytes](qsizetype at) { return quint8(bytes[at]) == 0 ? 256 : int(quint8(bytes[at])); };
    return PngMetadataBudget::announcedSize(picture) == QSize(announced(6), announced(7)) &&
           PngMetadataBudget::fits(picture);
}

QImage decode(const QByteArray& bytes, QSize pixelSize)
{
    static std::once_flag limitSet;
    std::call_once(limitSet, [] { QImageReader::setAllocationLimit(allocationLimitMegabytes); });
    if (bytes.isEmpty() || pixelSize.isEmpty())
        return {};
    if (isHeif(bytes))
        return decodeHeif(bytes, pixelSize);
    if (PdfThumbnail::isPdf(bytes))
        return PdfThumbnail::firstPage(bytes, pixelSize);
    // Qt would inflate the whole of it before anything could be checked.
    if (SvgDocumentBudget::isCompressed(bytes)) {
        const std::optional<QByteArray> document = SvgDocumentBudget::inflated(bytes);
        return document ? decodeWithQt(*document, pixelSize, "svg") : QImage();
    }
    return decodeWithQt(bytes, pixelSize, {});
}

int svgDocumentsRead()
{
    return svgDocuments;
}

int svgDocumentsPainted()
{
    return svgPaintings;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maximumBytes)
{
    // Non-blocking, so that a FIFO or a device put at a stored path cannot hold a decoder thread.
    const StoredFile file = StoredFile::open(path, StoredFile::Access::read);
    if (!file.isRegularFile() || file.status().st_size > maximumBytes)
        return std::nullopt;
    return RegularFileRead::fromDescriptor(file.descriptor(), file.status().st_size);
}

QImage decodeFile(const QString& path, QSize pixelSize)
{
    const std::optional<QByteArray> bytes = readRegularFile(path, maximumFileBytes);
    if (!bytes)
        return {};
    return decode(*bytes, pixelSize);
}

} // namespace ThumbnailDecoder
