#include "PDF/PdfPainterBackend.h"

#include "PDF/PdfTextLayoutMeasurer.h"
#include "PDF/ThreadPDFExportError.h"

#include <QGlyphRun>
#include <QHash>
#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>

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

// How much finer than a point the images of bitmap glyphs are.
constexpr qreal bitmapGlyphScale = 6;

// Whether the run's font draws bitmaps (colour emoji) rather than outlines; the answer is kept per font.
bool isBitmapFont(const QRawFont& font, QHash<QString, bool>& known)
{
    const QString key = font.familyName() + u'/' + font.styleName();
    const auto found = known.constFind(key);
    if (found != known.constEnd())
        return *found;
    const bool bitmap = !font.fontTable("CBDT").isEmpty() || !font.fontTable("sbix").isEmpty();
    known.insert(key, bitmap);
    return bitmap;
}

// The PDF engine embeds only glyph outlines, so colour emoji (bitmap glyphs) would vanish; they are painted as
// images over the line, whose text stays searchable.
void paintBitmapGlyphs(QPainter& painter, const QImage& device, const PdfLineBox& line, const QFont& font,
                       QHash<QString, bool>& bitmapFonts)
{
    // Bitmap fonts only hold symbols and emoji, far above the scripts of ordinary text; most lines skip the layout.
    const bool mayHoldEmoji =
        std::any_of(line.text.begin(), line.text.end(), [](QChar c) { return c.unicode() >= 0x2000; });
    if (!mayHoldEmoji)
        return;
    QTextLayout layout(line.text, font, &device);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine laidOut = layout.createLine();
    if (!laidOut.isValid()) {
        layout.endLayout();
        return;
    }
    laidOut.setLineWidth(1e6);
    layout.endLayout();
    const QPointF origin(line.x, line.baseline - laidOut.ascent());
    for (const QGlyphRun& run : layout.glyphRuns()) {
        if (!isBitmapFont(run.rawFont(), bitmapFonts))
            continue;
        const QRectF box = run.boundingRect();
        if (box.isEmpty())
            continue;
        QImage image((box.size() * bitmapGlyphScale).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // The raster engine draws colour glyphs only untransformed, so the run itself is enlarged.
        QGlyphRun enlarged = run;
        QRawFont rawFont = run.rawFont();
        rawFont.setPixelSize(rawFont.pixelSize() * bitmapGlyphScale);
        enlarged.setRawFont(rawFont);
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions)
            position *= bitmapGlyphScale;
        enlarged.setPositions(positions);
        QPainter imagePainter(&image);
        imagePainter.drawGlyphRun(-box.topLeft() * bitmapGlyphScale, enlarged);
        imagePainter.end();
        painter.drawImage(QRectF(origin + box.topLeft(), QSizeF(image.size()) / bitmapGlyphScale), image);
    }
}

void paintText(QPainter& painter, const QImage& device, const PdfTextItem& item, QHash<QString, bool>& bitmapFonts)
{
    const QFont font = PdfTextLayoutMeasurer::qFont(item.font);
    painter.setFont(font);
    painter.setPen(item.color);
    for (const PdfLineBox& line : item.lines) {
        painter.drawText(QPointF(line.x, line.baseline), line.text);
        paintBitmapGlyphs(painter, device, line, font, bitmapFonts);
    }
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
    const QImage device72 = PdfTextLayoutMeasurer::pointDevice();
    QHash<QString, bool> bitmapFonts;
    for (qsizetype index = 0; index < list.pages.size(); ++index) {
        if (index > 0)
            writer.newPage();
        for (const PdfDrawItem& item : list.pages.at(index).items) {
            if (const auto* shape = std::get_if<PdfShape>(&item))
                paintShape(painter, *shape);
            else
                paintText(painter, device72, std::get<PdfTextItem>(item), bitmapFonts);
        }
    }
    painter.end();
}
