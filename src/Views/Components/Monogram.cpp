/*
 * Builds a placeholder picture of a person: a filled circle coloured by a hash of a key. It shows
 * up to two initials from the display name, or a person glyph when the name has no letters or
 * looks like a phone number or address. initials and looksLikeUnresolvedHandle walk the text by
 * grapheme cluster, and paint draws into any rectangle. pixmap renders through paint into a shared
 * cache keyed by initials, colour, diameter and pixel ratio, so equal monograms are drawn once.
 */
#include "Views/Components/Monogram.h"

#include "Utilities/StableHash.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ViewStyle.h"

#include <QCache>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace {

// The clusters of a text by their first code point, which decides what kind of character each one is.
template <typename Visit> void forEachCluster(const QString& text, Visit visit)
{
    // toNextBoundary returns -1 once no boundary remains; the check below treats that as the end
    // of the text, so the loop always ends.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end <= start)
            end = text.size();
        const char32_t first = QStringView(text).mid(start, end - start).toUcs4().value(0);
        visit(QStringView(text).mid(start, end - start), first);
        start = end;
    }
}

struct PixmapKey {
    QString text;
    QRgb colour;
    int diameter;
    qreal ratio;

    QString cacheKey() const
    {
        return QStringLiteral("%1\x1f%2\x1f%3\x1f%4").arg(text).arg(colour).arg(diameter).arg(ratio);
    }
};

QCache<QString, QPixmap>& pixmapCache()
{
    // Holds at most 2000 pixmaps, each inserted at the default cost of one; the least recently
    // used are dropped first.
    static QCache<QString, QPixmap> cache(2000);
    return cache;
}

} // namespace

const QList<QColor>& Monogram::palette()
{
    static const QList<QColor> colours = {
        QColor::fromRgbF(0.24f, 0.55f, 0.95f), QColor::fromRgbF(0.36f, 0.73f, 0.41f),
        QColor::fromRgbF(0.96f, 0.56f, 0.22f), QColor::fromRgbF(0.78f, 0.36f, 0.84f),
        QColor::fromRgbF(0.96f, 0.36f, 0.42f), QColor::fromRgbF(0.22f, 0.68f, 0.78f),
        QColor::fromRgbF(0.85f, 0.68f, 0.17f), QColor::fromRgbF(0.45f, 0.45f, 0.92f),
        QColor::fromRgbF(0.92f, 0.42f, 0.63f), QColor::fromRgbF(0.38f, 0.60f, 0.37f),
    };
    return colours;
}

bool Monogram::looksLikeUnresolvedHandle(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.contains(QLatin1Char('@')))
        return true;
    int numeric = 0;
    forEachCluster(trimmed, [&](QStringView, char32_t first) {
        // Counts clusters whose first code point has any Unicode numeric type, so digits of other
        // scripts count too. "+1 555 123 4567" has eleven and reads as a handle, while "Room 101"
        // has three and does not.
        if (u_getIntPropertyValue(static_cast<UChar32>(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE)
            ++numeric;
    });
    return numeric > 6;
}

std::optional<QString> Monogram::initials(const QString& displayName)
{
    if (looksLikeUnresolvedHandle(displayName))
        return std::nullopt;
    QString firstOfFirstWord;
    QString firstOfLastWord;
    bool inWord = false;
    // A word starts at a letter cluster that follows a non-letter or the start of the text. The
    // first such cluster is kept, and each later one replaces firstOfLastWord, so "Anna Maria
    // Lopez" ends with "A" and "L".
    forEachCluster(displayName, [&](QStringView cluster, char32_t first) {
        const bool letter = QChar::isLetter(first);
        if (letter && !inWord) {
            if (firstOfFirstWord.isEmpty())
                firstOfFirstWord = cluster.toString();
            else
                firstOfLastWord = cluster.toString();
        }
        inWord = letter;
    });
    if (firstOfFirstWord.isEmpty())
        return std::nullopt;
    // A single word gives one letter ("anna" gives "A"); a name with no letter at all, such as
    // "42", gives no initials.
    return (firstOfFirstWord + firstOfLastWord).toUpper();
}

int Monogram::paletteIndex(const QString& key)
{
    const QString hash = StableHash::fnv1a64Hex(key.toLower());
    int sum = 0;
    for (const QChar digit : hash)
        sum += QString(digit).toInt(nullptr, 16);
    return sum % static_cast<int>(palette().size());
}

void Monogram::paint(QPainter& painter, const QRectF& rect, const QString& displayName, const QString& paletteKey)
{
    const qreal size = std::min(rect.width(), rect.height());
    const QRectF circle(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().at(paletteIndex(paletteKey)));
    painter.drawEllipse(circle);
    if (const std::optional<QString> letters = initials(displayName)) {
        // The diameter is in the views' points, so the letters take their size from the same scale as any text.
        QFont font = ViewStyle::systemFont(size * 0.4, QFont::DemiBold);
        const qreal available = size * 0.8;
        const qreal natural = QFontMetricsF(font).horizontalAdvance(*letters);
        // Long initials (SS, wide scripts) shrink to at most 0.6 of the size before they would be cut.
        if (natural > available)
            font = ViewStyle::systemFont(size * 0.4 * std::max(0.6, available / natural), QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(circle, Qt::AlignCenter | Qt::TextSingleLine, *letters);
    } else {
        // The glyph is 0.42 of the diameter, at least one unit, and is requested at the device's
        // pixel ratio so it stays sharp.
        const int glyph = std::max(1, qRound(size * 0.42));
        QColor tint(Qt::white);
        tint.setAlphaF(0.92f);
        const QPixmap symbol =
            SymbolIcons::pixmap(QStringLiteral("person.fill"), glyph, tint, painter.device()->devicePixelRatioF());
        const QRectF target(circle.center().x() - glyph / 2.0, circle.center().y() - glyph / 2.0, glyph, glyph);
        painter.drawPixmap(target, symbol, QRectF(symbol.rect()));
    }
    painter.restore();
}

QPixmap Monogram::pixmap(const QString& displayName, const QString& paletteKey, int diameter, qreal devicePixelRatio)
{
    const QColor colour = palette().at(paletteIndex(paletteKey));
    const std::optional<QString> letters = initials(displayName);
    // Names with the same initials and colour share one picture; the glyph's key can be no initials.
    const PixmapKey key{letters.value_or(QStringLiteral("\x1e")), colour.rgba(), diameter, devicePixelRatio};
    const QString cacheKey = key.cacheKey();
    if (const QPixmap* cached = pixmapCache().object(cacheKey))
        return *cached;
    // The backing store has diameter × ratio device pixels, and setting the ratio lets paint work
    // in the diameter's logical units.
    QPixmap picture(QSize(diameter, diameter) * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        paint(painter, QRectF(0, 0, diameter, diameter), displayName, paletteKey);
    }
    pixmapCache().insert(cacheKey, new QPixmap(picture));
    return picture;
}

void Monogram::clearCache()
{
    pixmapCache().clear();
}
