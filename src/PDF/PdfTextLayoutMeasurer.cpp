#include "PDF/PdfTextLayoutMeasurer.h"

#include <QFontDatabase>
#include <QTextLayout>
#include <QTextOption>

namespace {

// 72 dots per inch in dots per metre, the unit QImage keeps.
constexpr int dotsPerMetreAt72Dpi = 2835;
constexpr qreal unwrappedLineWidth = 1e6;

QString trimmedLineText(QString text)
{
    while (!text.isEmpty() && text.back() == QChar::LineSeparator)
        text.chop(1);
    return text;
}

} // namespace

PdfTextLayoutMeasurer::PdfTextLayoutMeasurer() : m_device(pointDevice()) {}

QImage PdfTextLayoutMeasurer::pointDevice()
{
    QImage device(1, 1, QImage::Format_ARGB32);
    device.setDotsPerMeterX(dotsPerMetreAt72Dpi);
    device.setDotsPerMeterY(dotsPerMetreAt72Dpi);
    return device;
}

QFont PdfTextLayoutMeasurer::qFont(const PdfFont& font)
{
    QFont result(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    result.setPointSizeF(font.pointSize);
    switch (font.weight) {
    case PdfFontWeight::regular:
        result.setWeight(QFont::Normal);
        break;
    case PdfFontWeight::medium:
        result.setWeight(QFont::Medium);
        break;
    case PdfFontWeight::semibold:
        result.setWeight(QFont::DemiBold);
        break;
    }
    // Hinting would snap advances to the screen's pixels, which a PDF does not have.
    result.setHintingPreference(QFont::PreferNoHinting);
    return result;
}

QString PdfTextLayoutMeasurer::layoutText(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue;
        result.append(c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator ? QChar(QChar::LineSeparator) : c);
    }
    return result;
}

PdfMeasuredText PdfTextLayoutMeasurer::measure(const QString& text, const PdfFont& font, qreal width,
                                               qreal lineSpacing) const
{
    PdfMeasuredText result;
    if (text.isEmpty())
        return result;
    const QString laidOut = layoutText(text);
    QTextLayout layout(laidOut, qFont(font), &m_device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    qreal top = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setLeadingIncluded(true);
        // QTextLine::height() rounds up to whole units; the fractional metrics keep the points exact.
        const qreal height = line.ascent() + line.descent() + qMax<qreal>(0, line.leading()) + lineSpacing;
        result.lines.append(PdfLineBox{trimmedLineText(laidOut.mid(line.textStart(), line.textLength())), line.x(), top,
                                       height, top + line.ascent(), line.naturalTextWidth()});
        top += height;
    }
    layout.endLayout();
    result.height = top;
    return result;
}

qreal PdfTextLayoutMeasurer::naturalWidth(const QString& text, const PdfFont& font) const
{
    QTextLayout layout(layoutText(text), qFont(font), &m_device);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal width = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A line is only laid out once it has a width; this one is wider than any page.
        line.setLineWidth(unwrappedLineWidth);
        width = qMax(width, line.naturalTextWidth());
    }
    layout.endLayout();
    return width;
}
