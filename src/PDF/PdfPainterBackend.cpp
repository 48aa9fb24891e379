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
#include <memory>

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

// Each glyph's box from ascent to descent, at least as wide as high: colour emoji are square, and Qt 6.4 can
// report a far smaller advance for them once the font has been drawn at another size.
QList<QRectF> glyphBoxes(const QGlyphRun& run)
{
    const QRawFont font = run.rawFont();
    const QList<QPointF> positions = run.positions();
    const QList<QPointF> advances = font.advancesForGlyphIndexes(run.glyphIndexes());
    QList<QRectF> boxes;
    if (advances.size() != positions.size())
        return boxes;
    const qreal height = font.ascent() + font.descent();
    for (qsizetype i = 0; i < positions.size(); ++i)
        boxes.append(
            QRectF(positions.at(i).x(), positions.at(i).y() - font.ascent(), qMax(advances.at(i).x(), height), height));
    return boxes;
}

// One unwrapped line of text laid out in the font as the measurer lays it out; the layout keeps the glyph runs
// alive.
std::unique_ptr<QTextLayout> unwrappedLine(const QString& text, const QFont& font, const QImage& device)
{
    std::unique_ptr<QTextLayout> layout = PdfTextLayoutMeasurer::textLayout(text, font, device, QTextOption::NoWrap);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    layout->endLayout();
    return layout;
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
    const std::unique_ptr<QTextLayout> layout = unwrappedLine(line.text, font, device);
    if (layout->lineCount() == 0)
        return;
    const QList<QGlyphRun> runs = layout->glyphRuns();
    if (std::none_of(runs.begin(), runs.end(),
                     [&](const QGlyphRun& run) { return isBitmapFont(run.rawFont(), bitmapFonts); }))
        return;
    // The raster engine draws colour glyphs only untransformed, so the line is laid out again enlarged and its
    // bitmap runs are drawn into images that the page scales back down.
    QFont enlargedFont = font;
    enlargedFont.setPointSizeF(font.pointSizeF() * bitmapGlyphScale);
    const std::unique_ptr<QTextLayout> enlarged = unwrappedLine(line.text, enlargedFont, device);
    if (enlarged->lineCount() == 0)
        return;
    const QPointF origin(line.x, line.baseline - enlarged->lineAt(0).ascent() / bitmapGlyphScale);
    for (const QGlyphRun& run : enlarged->glyphRuns()) {
        if (!isBitmapFont(run.rawFont(), bitmapFonts))
            continue;
        const QList<QRectF> boxes = glyphBoxes(run);
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            const QRectF& box = boxes.at(i);
            QImage image(box.size().toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter imagePainter(&image);
            QGlyphRun glyph = run;
            glyph.setGlyphIndexes({run.glyphIndexes().at(i)});
            glyph.setPositions({run.positions().at(i)});
            imagePainter.drawGlyphRun(-box.topLeft(), glyph);
            imagePainter.end();
            painter.drawImage(
                QRectF(origin + box.topLeft() / bitmapGlyphScale, QSizeF(image.size()) / bitmapGlyphScale), image);
        }
    }
}

void paintText(QPainter& painter, const QImage& device, const PdfTextItem& item, QHash<QString, bool>& bitmapFonts)
{
    const QFont font = PdfTextLayoutMeasurer::qFont(item.font);
    painter.setFont(font);
    painter.setPen(item.color);
    for (const PdfLineBox& line : item.lines) {
        // Drawn from the same layout the measurer made, so that emoji presentation picks the same fonts.
        const std::unique_ptr<QTextLayout> layout = unwrappedLine(line.text, font, device);
        if (layout->lineCount() > 0)
            layout->draw(&painter, QPointF(line.x, line.baseline - layout->lineAt(0).ascent()));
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
