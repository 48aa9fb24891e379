#include "PDF/PdfTextLayoutMeasurer.h"

#include <QFontDatabase>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <algorithm>
#include <unicode/uchar.h>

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

// Whether a user-perceived character is meant as a colour emoji: one that asks for emoji presentation (U+FE0F) or
// holds a character whose default presentation is emoji.
bool isEmojiPresentation(QStringView cluster)
{
    for (const char32_t c : cluster.toUcs4()) {
        if (c == 0xFE0F || u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_PRESENTATION))
            return true;
    }
    return false;
}

// Qt 6.4 picks a font per character by coverage alone, so emoji that a text font also holds (DejaVu's black heart
// and smileys) would come out as outlines; such clusters are set in fontconfig's "emoji" family first.
QList<QTextLayout::FormatRange> emojiPresentationFormats(const QString& text, const QFont& font)
{
    QList<QTextLayout::FormatRange> formats;
    // Nothing below the watch (U+231A) has emoji presentation, so most text skips the scan.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x231A; }))
        return formats;
    QTextCharFormat emoji;
    QFont emojiFont = font;
    emojiFont.setFamilies({QStringLiteral("emoji"), font.family()});
    emoji.setFont(emojiFont, QTextCharFormat::FontPropertiesAll);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; start = end, end = finder.toNextBoundary()) {
        if (!isEmojiPresentation(QStringView(text).sliced(start, end - start)))
            continue;
        if (!formats.isEmpty() && formats.last().start + formats.last().length == start)
            formats.last().length += int(end - start);
        else
            formats.append({int(start), int(end - start), emoji});
    }
    return formats;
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
    // Any letter spacing turns Qt's optional ligatures off; 100 percent leaves every advance as it is.
    result.setLetterSpacing(QFont::PercentageSpacing, 100);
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

std::unique_ptr<QTextLayout> PdfTextLayoutMeasurer::textLayout(const QString& text, const QFont& font,
                                                               const QImage& device, QTextOption::WrapMode wrapMode)
{
    auto layout = std::make_unique<QTextLayout>(text, font, &device);
    QTextOption option;
    option.setWrapMode(wrapMode);
    option.setUseDesignMetrics(true);
    layout->setTextOption(option);
    layout->setFormats(emojiPresentationFormats(text, font));
    return layout;
}

PdfMeasuredText PdfTextLayoutMeasurer::measure(const QString& text, const PdfFont& font, qreal width,
                                               qreal lineSpacing) const
{
    PdfMeasuredText result;
    if (text.isEmpty())
        return result;
    const QString laidOut = layoutText(text);
    const std::unique_ptr<QTextLayout> owned =
        textLayout(laidOut, qFont(font), m_device, QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout& layout = *owned;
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
    const std::unique_ptr<QTextLayout> owned = textLayout(layoutText(text), qFont(font), m_device, QTextOption::NoWrap);
    QTextLayout& layout = *owned;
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
