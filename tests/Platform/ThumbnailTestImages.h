#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

// Small pictures written the way cameras and phones write them, for the thumbnail tests.
namespace ThumbnailTestImages {

// A landscape picture, left half red and right half blue.
QImage halves(int width, int height);
QByteArray png(const QImage& image);
// A JPEG whose EXIF orientation says the picture must be turned 90 degrees clockwise to stand upright.
QByteArray jpegRotatedClockwise(const QImage& image);
// An HEIC file with an embedded thumbnail; empty when this libheif has no HEVC encoder.
QByteArray heic(const QImage& image);

bool isReddish(QColor colour);
bool isBluish(QColor colour);

} // namespace ThumbnailTestImages
