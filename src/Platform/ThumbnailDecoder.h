#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

// Decodes small images of received files, inside a decoding worker (DecodingWorkers), whose limits hold whatever these
// checks miss. Everything here treats the bytes as hostile: sizes and the work a decode repeats are checked from the
// header before any pixel is decoded, a header whose geometry contradicts itself is refused, and every decode's
// allocations are capped. The checks are the cheap first refusal, which spares a worker its limits.
namespace ThumbnailDecoder {

// Larger files are not read at all; a photo is far smaller.
inline constexpr qint64 maximumFileBytes = 64 * 1024 * 1024;
// Pixel area of the full image that a header may announce where the decoder scales while it decodes (a JPEG in one
// sequential scan, SVG), so that only the shown size is ever held.
inline constexpr qint64 maximumScaledSourcePixels = 120'000'000;
// Pixel area for every other format, whose decoder holds the whole picture before it is scaled; a 12-megapixel
// photo fits.
inline constexpr qint64 maximumSourcePixels = 16'000'000;
// Megabytes the picture of one decode may take: a picture of maximumSourcePixels at four bytes a pixel.
inline constexpr int allocationLimitMegabytes = 64;
// Bytes of coefficients that libjpeg may keep for a JPEG it cannot decode in one pass (progressive, or in several
// scans): those of a picture of maximumSourcePixels in four full-resolution components, as a print file in CMYK has,
// with room for the padding of their blocks. A photo of that size in a camera's colours takes half.
inline constexpr qint64 maximumJpegCoefficientBytes = 128 * 1024 * 1024;
static_assert(maximumSourcePixels * 4 * 2 <= maximumJpegCoefficientBytes);

// The image scaled to cover the pixel size (aspect kept, never enlarged), auto-rotated; null on any failure. Of a
// picture that would cover more than four times the pixel size, only the centred part of the pixel size's shape is
// kept, which is all a card that it fills shows. A PDF document gives its first page (PdfThumbnail).
QImage decode(const QByteArray& bytes, QSize pixelSize);

// Reads a regular file of at most maximumFileBytes without ever blocking on a FIFO or a device, then decodes
// it; null when the path is not such a file or does not decode.
QImage decodeFile(const QString& path, QSize pixelSize);

// The whole file when it is a regular file within the cap that its path reaches without a link (StoredFile),
// else nothing; opened without blocking.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maximumBytes);

// Whether the frames of a GIF all lie on its logical screen, which is not empty. Qt's decoder grows its picture
// to take in a frame placed far off the screen, so a few bytes could cost seconds and a large allocation.
bool gifGeometryIsConsistent(QByteArrayView bytes);
// Whether the first picture of an ICO or CUR file, the one Qt reads, is no PNG, or a PNG of the size its entry
// announces whose metadata fits PngMetadataBudget. Qt decodes such a PNG whole with its PNG reader, so that its
// metadata would cost what it costs in a PNG file, and a picture larger than its entry says would be decoded before it
// is refused.
bool iconPictureFits(QByteArrayView bytes);
// SVG documents handed to Qt's reader, and those it then painted, since the process started; tests read them to show
// that a refusal came first.
int svgDocumentsRead();
int svgDocumentsPainted();

// The scale of a source size that covers the target, at most 1.
QSize coveringSize(QSize source, QSize target);
// The centred part of a picture of the whole size that has the pixel size's shape, in the picture's own pixels.
QRect centredPartOf(QSize whole, QSize pixelSize);

} // namespace ThumbnailDecoder
