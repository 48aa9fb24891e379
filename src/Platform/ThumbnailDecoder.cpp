#include "Platform/ThumbnailDecoder.h"

#include <QBuffer>
#include <QImageReader>

#include <libheif/heif.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Megabytes one decoded image may take; well above any covering size we ask for.
constexpr int allocationLimitMegabytes = 256;

bool acceptableSourceSize(QSize size)
{
    return size.isValid() && !size.isEmpty() &&
           qint64(size.width()) * size.height() <= ThumbnailDecoder::maximumSourcePixels;
}

QImage scaledToCover(const QImage& image, QSize pixelSize)
{
    if (image.isNull())
        return {};
    const QSize target = ThumbnailDecoder::coveringSize(image.size(), pixelSize);
    if (target == image.size())
        return image;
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

// The embedded thumbnail when it still covers the wanted size, which spares decoding the full photo.
HeifHandle bestHeifHandle(HeifHandle primary, QSize pixelSize)
{
    if (heif_image_handle_get_number_of_thumbnails(primary.get()) < 1)
        return primary;
    heif_item_id thumbnailID = 0;
    if (heif_image_handle_get_list_of_thumbnail_IDs(primary.get(), &thumbnailID, 1) != 1)
        return primary;
    heif_image_handle* thumbnail = nullptr;
    if (heif_image_handle_get_thumbnail(primary.get(), thumbnailID, &thumbnail).code != heif_error_Ok)
        return primary;
    HeifHandle candidate(thumbnail);
    const int shorter =
        std::min(heif_image_handle_get_width(candidate.get()), heif_image_handle_get_height(candidate.get()));
    if (shorter >= std::max(pixelSize.width(), pixelSize.height()))
        return candidate;
    return primary;
}

QImage decodeHeif(const QByteArray& bytes, QSize pixelSize)
{
    std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
    if (!context)
        return {};
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr)
            .code != heif_error_Ok)
        return {};
    heif_image_handle* primaryHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primaryHandle).code != heif_error_Ok)
        return {};
    HeifHandle handle = bestHeifHandle(HeifHandle(primaryHandle), pixelSize);
    const QSize sourceSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    if (!acceptableSourceSize(sourceSize))
        return {};
    heif_image* decoded = nullptr;
    if (heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, HeifImageDeleter> image(decoded);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || width <= 0 || height <= 0 || stride < width * 4)
        return {};
    // The plane belongs to libheif's image, so the wrapper is copied before that image is released.
    const QImage wrapped(plane, width, height, stride, QImage::Format_RGBA8888);
    return scaledToCover(wrapped, pixelSize).copy();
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

QImage decode(const QByteArray& bytes, QSize pixelSize)
{
    static std::once_flag limitSet;
    std::call_once(limitSet, [] { QImageReader::setAllocationLimit(allocationLimitMegabytes); });
    if (bytes.isEmpty() || pixelSize.isEmpty())
        return {};
    if (isHeif(bytes))
        return decodeHeif(bytes, pixelSize);
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize sourceSize = reader.size();
    if (!acceptableSourceSize(sourceSize))
        return {};
    reader.setScaledSize(coveringSize(sourceSize, pixelSize));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Formats that ignore the scaled size still come back at the size we show.
    return scaledToCover(image, pixelSize);
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maximumBytes)
{
    const QByteArray encoded = path.toLocal8Bit();
    if (encoded.isEmpty() || encoded.contains('\0'))
        return std::nullopt;
    // Non-blocking, so that a FIFO or a device put at a stored path cannot hold a decoder thread.
    const int descriptor = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status {};
    std::optional<QByteArray> result;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= maximumBytes) {
        QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
        qsizetype filled = 0;
        while (filled < bytes.size()) {
            const ssize_t count = ::read(descriptor, bytes.data() + filled, size_t(bytes.size() - filled));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            filled += count;
        }
        bytes.truncate(filled);
        result = std::move(bytes);
    }
    ::close(descriptor);
    return result;
}

QImage decodeFile(const QString& path, QSize pixelSize)
{
    const std::optional<QByteArray> bytes = readRegularFile(path, maximumFileBytes);
    if (!bytes)
        return {};
    return decode(*bytes, pixelSize);
}

} // namespace ThumbnailDecoder
