#include "FixedAdvanceMeasurer.h"

#include "PDF/PdfTextLayoutMeasurer.h"

#include <QStringList>
#include <utility>

PdfMeasuredText FixedAdvanceMeasurer::measure(const QString& text, const PdfFont& font, qreal width,
                                              qreal lineSpacing) const
{
    ++measureCounts[text];
    PdfMeasuredText result;
    if (text.isEmpty())
        return result;
    const qreal advance = font.pointSize / 2;
    const qsizetype perLine = qMax<qsizetype>(1, qsizetype(width / advance + 1e-9));
    QStringList lines;
    for (const QString& paragraph : PdfTextLayoutMeasurer::layoutText(text).split(QChar::LineSeparator)) {
        QString line;
        for (QString word : paragraph.split(u' ')) {
            const QString joined = line.isEmpty() ? word : line + u' ' + word;
            if (joined.size() <= perLine) {
                line = joined;
                continue;
            }
            if (!line.isEmpty())
                lines.append(std::exchange(line, {}));
            while (word.size() > perLine) {
                lines.append(word.left(perLine));
                word.remove(0, perLine);
            }
            line = word;
        }
        lines.append(line);
    }
    for (const QString& line : lines) {
        const qreal height = font.pointSize * 1.15 + lineSpacing;
        result.lines.append(
            PdfLineBox{line, 0, result.height, height, result.height + font.pointSize, qreal(line.size()) * advance});
        result.height += height;
    }
    return result;
}

qreal FixedAdvanceMeasurer::naturalWidth(const QString& text, const PdfFont& font) const
{
    return qreal(text.size()) * font.pointSize / 2;
}
