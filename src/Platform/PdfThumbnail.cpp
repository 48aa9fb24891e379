#include "Platform/PdfThumbnail.h"

#include "Platform/PopplerMessages.h"
#include "Platform/ThumbnailDecoder.h"

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Pages past this many pixels a side at the drawn scale are not drawn: no real page is that long beside its width.
constexpr double maximumDrawnSide = 1'000'000;

} // namespace

namespace PdfThumbnail {

bool isPdf(const QByteArray& bytes)
{
    return bytes.startsWith("%PDF-");
}

QImage firstPage(const QByteArray& bytes, QSize pixelSize)
{
    PopplerMessages::routeOnce();
    if (pixelSize.isEmpty())
        return {};
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    if (!document || document->isLocked() || document->numPages() < 1)
        return {};
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page)
        return {};
    // In points, turned as the page is shown.
    const QSizeF points = page->pageSizeF();
    if (!(points.width() > 0 && points.height() > 0))
        return {};
    // A page is drawn, so it may be enlarged as well as shrunk to cover the size.
    const double scale = std::max(pixelSize.width() / points.width(), pixelSize.height() / points.height());
    const double width = std::ceil(points.width() * scale);
    const double height = std::ceil(points.height() * scale);
    if (!std::isfinite(scale) || width > maximumDrawnSide || height > maximumDrawnSide)
        return {};
    const QSize whole{int(width), int(height)};
    const QRect drawn = qint64(whole.width()) * whole.height() > 4 * qint64(pixelSize.width()) * pixelSize.height()
                            ? ThumbnailDecoder::centredPartOf(whole, pixelSize)
                            : QRect(QPoint(), whole);
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    const double resolution = 72.0 * scale;
    return page->renderToImage(resolution, resolution, drawn.x(), drawn.y(), drawn.width(), drawn.height());
}

} // namespace PdfThumbnail
