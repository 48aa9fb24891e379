#include "Platform/PdfThumbnail.h"

#include <poppler-qt6.h>

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

// Poppler's complaints about broken files would otherwise reach standard error as if they were ours.
Q_LOGGING_CATEGORY(popplerLog, "com.morrowlark.app.Thumbnails.poppler", QtWarningMsg)

void routePopplerMessage(const QString& message, const QVariant&)
{
    qCDebug(popplerLog, "%s", qUtf8Printable(message));
}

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
    static std::once_flag routed;
    std::call_once(routed, [] { Poppler::setDebugErrorFunction(routePopplerMessage, QVariant()); });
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
    double drawnWidth = width;
    double drawnHeight = height;
    if (width * height > 4.0 * pixelSize.width() * pixelSize.height()) {
        const double shape = double(pixelSize.width()) / pixelSize.height();
        if (width > height * shape)
            drawnWidth = std::clamp(std::ceil(height * shape), 1.0, width);
        else
            drawnHeight = std::clamp(std::ceil(width / shape), 1.0, height);
    }
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    const double resolution = 72.0 * scale;
    return page->renderToImage(resolution, resolution, int((width - drawnWidth) / 2), int((height - drawnHeight) / 2),
                               int(drawnWidth), int(drawnHeight));
}

} // namespace PdfThumbnail
