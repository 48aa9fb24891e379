#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// libtiff takes the first directory of a TIFF, the picture Qt reads, further on trust than a thumbnail of a received
// file can afford. It reads the value of every tag the directory lists wherever it lies, so that a thousand tags naming
// the same megabyte cost it 14 seconds and a gigabyte; it decodes every sample of each strip or tile, however many
// samples a pixel declares and whatever Qt keeps of them; it decodes a JPEG strip once for each of its scans, up to a
// hundred, and a JBIG strip at the size the JBIG stream announces, which it compares with the strip's only afterwards.
// This reads the directory first and says whether Qt may go on.
namespace TiffDecodeBudget {

// Bytes a pixel's samples may take: four samples of 32 bits, the widest pixel Qt's reader keeps.
inline constexpr int maximumBytesPerPixel = 16;

// Whether Qt may read the TIFF: a classic TIFF (a BigTIFF's 8-byte offsets serve files far beyond the largest read at
// all) whose first directory can be read, lists none of the tags read here twice, and holds values that take no more
// bytes in all than the file; whose strips or tiles, padding included, decode to no more than maximumBytesPerPixel for
// each of maximumPixels; not compressed with JBIG; and, when compressed with JPEG, whose strips or tiles take no more
// bytes in all than the file and each hold a JPEG that decodes in one pass (JpegLayout).
bool fits(QByteArrayView file, qint64 maximumPixels);

} // namespace TiffDecodeBudget
