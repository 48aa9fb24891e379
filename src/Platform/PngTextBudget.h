#pragma once

#include <QByteArrayView>
#include <QSize>
#include <QtGlobal>

#include <optional>

// libpng keeps the text of every text chunk in a PNG, inflating a compressed one up to 8 MB and up to a thousand of
// them, and Qt's reader copies each into the picture's texts, those after the pixels as well: twenty compressed chunks
// in 150 kB cost it 7 seconds and 800 MB, though a thumbnail shows none of it. This reads the chunks first and says
// whether Qt may go on.
namespace PngTextBudget {

// Bytes of text a picture may hold, compressed text counted as it inflates. A camera, a phone or an editor writes a
// few kilobytes and a large XMP packet some hundreds; 4 MB cost Qt a sixth of a second.
inline constexpr qint64 maximumTextBytes = 4 * 1024 * 1024;

// Text chunks a picture may hold: libpng keeps no more than a thousand, and a picture holds a few. It bounds the
// streams inflated here, each of which takes zlib's state anew.
inline constexpr int maximumTextChunks = 256;

// Whether the bytes start with the PNG signature.
bool isPng(QByteArrayView bytes);

// The size the header chunk announces, which libpng reads first; nothing when the bytes do not start with one.
std::optional<QSize> announcedSize(QByteArrayView png);

// Whether the text chunks (tEXt, zTXt and iTXt) from the signature to the end chunk are no more than
// maximumTextChunks and hold no more than maximumTextBytes, compressed text counted as it inflates, which is inflated
// here only as far as that. A chunk cut short by the end of the bytes counts what it holds.
bool fits(QByteArrayView png);

} // namespace PngTextBudget
