#include "PDF/PdfPainterBackend.h"

#include "PDF/PdfTextLayoutMeasurer.h"
#include "PDF/ThreadPDFExportError.h"

#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

namespace {

void paintShape(QPainter& painter, const PdfShape& shape)
{
    switch (shape.kind) {
    case PdfShapeKind::rectangle:
        painter.fillRect(shape.rect, shape.color);
        return;
    case PdfShapeKind::roundedRectangle: {
        // A radius past half the shorter side would bend the outline back on itself; clamp as a capsule.
        const qreal radius = qMin(shape.radius, qMin(shape.rect.width(), shape.rect.height()) / 2);
        QPainterPath path;
        path.addRoundedRect(shape.rect, radius, radius);
        painter.fillPath(path, shape.color);
        return;
    }
    case PdfShapeKind::oval: {
        QPainterPath path;
        path.addEllipse(shape.rect);
        painter.fillPath(path, shape.color);
        return;
    }
    case PdfShapeKind::line:
        painter.setPen(QPen(shape.color, shape.lineWidth));
        painter.drawLine(shape.line);
        return;
    }
}

void paintText(QPainter& painter, const PdfTextItem& item)
{
    painter.setFont(PdfTextLayoutMeasurer::qFont(item.font));
    painter.setPen(item.color);
    for (const PdfLineBox& line : item.lines)
        painter.drawText(QPointF(line.x, line.baseline), line.text);
}

} // namespace

void PdfPainterBackend::paint(const PdfDisplayList& list, QIODevice& device)
{
    // QPdfWriter opens no device of its own and reports no write failure, so an unwritable one is refused here.
    if (!device.isOpen() && !device.open(QIODevice::WriteOnly))
        throw ThreadPDFExportError::failedToCreateContext();
    if (!device.isWritable())
        throw ThreadPDFExportError::failedToCreateContext();
    QPdfWriter writer(&device);
    writer.setResolution(72);
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    writer.setCreator(QString());
    writer.setTitle(QString());
    QPainter painter;
    if (!painter.begin(&writer))
        throw ThreadPDFExportError::failedToCreateContext();
    painter.setRenderHint(QPainter::Antialiasing);
    for (qsizetype index = 0; index < list.pages.size(); ++index) {
        if (index > 0)
            writer.newPage();
        for (const PdfDrawItem& item : list.pages.at(index).items) {
            if (const auto* shape = std::get_if<PdfShape>(&item))
                paintShape(painter, *shape);
            else
                paintText(painter, std::get<PdfTextItem>(item));
        }
    }
    painter.end();
}
