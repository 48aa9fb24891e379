#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

// Decodes small images of received files. Everything here treats the bytes as hostile: sizes are checked
// from the header before any pixel is decoded, and allocations are capped.
namespace ThumbnailDecoder {

// Larger files are not read at all; a photo is far smaller.
inline constexpr qint64 maximumFileBytes = 64 * 1024 * 1024;
// Pixel area of the full image that a header may announce before it is refused.
inline constexpr qint64 maximumSourcePixels = 120'000'000;

// The image scaled to cover the pixel size (aspect kept, never enlarged), auto-rotated; null on any failure.
QImage decode(const QByteArray& bytes, QSize pixelSize);

// Reads a regular file of at most maximumFileBytes without ever blocking on a FIFO or a device, then decodes
// it; null when the path is not such a file or does not decode.
QImage decodeFile(const QString& path, QSize pixelSize);

// The whole file when it is a regular file within the cap, else nothing; opened without blocking.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maximumBytes);

// The scale of a source size that covers the target, at most 1.
QSize coveringSize(QSize source, QSize target);

} // namespace ThumbnailDecoder
