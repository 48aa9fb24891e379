#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// The first page of a PDF document as its thumbnail, drawn by poppler. Only a decoding worker draws one: a hostile
// document costs poppler what it costs, which the worker's limits bound.
namespace PdfThumbnail {

// Whether the bytes begin as a PDF document does.
bool isPdf(const QByteArray& bytes);

// The first page drawn to cover the pixel size; of a page that would cover more than four times its area, only the
// centred part of the size's shape, as of any other picture. Null when the document has no page that draws, or is
// locked.
QImage firstPage(const QByteArray& bytes, QSize pixelSize);

} // namespace PdfThumbnail
