#pragma once

#include <QByteArrayView>
#include <QSize>
#include <QtGlobal>

#include <optional>

// libpng reads each text chunk, suggested palette and calibration chunk whole into a buffer of the length the chunk
// declares, which it clears first, however little of it the file holds: a text chunk declaring 1.9 GB in a file of
// 90 bytes cost 10 seconds and 1.9 GB. It keeps every text, inflating a compressed one up to 8 MB, and Qt's reader
// copies each into the picture's texts, those after the pixels as well: twenty compressed chunks in 150 kB cost it
// 7 seconds and 800 MB. A thumbnail shows none of it. This reads the chunks first and says whether Qt may go on.
namespace PngMetadataBudget {

// Bytes that those chunks may declare, compressed text counted as well as it inflates. A camera, a phone or an
// editor writes a few kilobytes and a large XMP packet some hundreds; 4 MB of text cost Qt a sixth of a second.
inline constexpr qint64 maximumBytes = 4 * 1024 * 1024;

// Such chunks a picture may hold: libpng keeps no more than a thousand, and a picture holds a few. It bounds the
// streams inflated here, each of which takes zlib's state anew.
inline constexpr int maximumChunks = 256;

// Whether the bytes start with the PNG signature.
bool isPng(QByteArrayView bytes);

// The size the header chunk announces, which libpng reads first; nothing when the bytes do not start with one.
std::optional<QSize> announcedSize(QByteArrayView png);

// Whether the text chunks (tEXt, zTXt and iTXt), suggested palettes (sPLT) and calibrations (pCAL, sCAL) from the
// signature to the end chunk are no more than maximumChunks and declare no more than maximumBytes, with compressed
// text counted again as it inflates, which is inflated here only as far as that.
bool fits(QByteArrayView png);

} // namespace PngMetadataBudget
