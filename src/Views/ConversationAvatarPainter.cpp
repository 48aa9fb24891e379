/*
 * Draws round avatars. A single participant gets the resolver's photo clipped to a circle, or else
 * a coloured circle with a monogram. Two or more participants get two overlapping smaller tiles
 * for the first two, and nobody gets a plain dark-gray circle. Decoded photos are shared through
 * the global pixmap cache under a key made from a hash of the image bytes, so the same photo is
 * decoded once across paints.
 */
#include "Views/ConversationAvatarPainter.h"

#include "Contacts/ContactDisplayResolver.h"
#include "Views/Components/ViewStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

namespace {

const QList<QColor>& monogramColours()
{
    static const QList<QColor> colours{QColor(0xE8, 0x6A, 0x5F), QColor(0xF0, 0xA0, 0x3C), QColor(0x5A, 0xB8, 0x6A),
                                       QColor(0x3E, 0xA8, 0xC8), QColor(0x5C, 0x7C, 0xE0), QColor(0x9A, 0x6A, 0xD8),
                                       QColor(0xD8, 0x6A, 0xA8), QColor(0x8A, 0x90, 0x9A)};
    return colours;
}

void paintOne(QPainter& painter, const QRectF& rect, const ConversationAvatarPainter::Participant& participant,
              ContactDisplayResolver* resolver)
{
    QPainterPath circle;
    circle.addEllipse(rect);
    if (resolver) {
        // Without a resolver, or without image data for the handle, the monogram is drawn.
        if (const std::optional<QByteArray> data = resolver->imageData(participant.handle)) {
            const QString key = QStringLiteral("avatar:%1").arg(qHash(*data));
            QPixmap photo;
            // On a cache miss the bytes are decoded and stored. Bytes that don't decode leave the
            // pixmap null, and the check below falls through to the monogram.
            if (!QPixmapCache::find(key, &photo)) {
                photo.loadFromData(*data);
                QPixmapCache::insert(key, photo);
            }
            if (!photo.isNull()) {
                painter.save();
                painter.setClipPath(circle);
                painter.drawPixmap(rect, photo, QRectF(photo.rect()));
                painter.restore();
                return;
            }
        }
    }
    const QList<QColor>& colours = monogramColours();
    // A colour that stays with a person from run to run, which Qt's seeded hashes would not give.
    quint64 hash = 1469598103934665603ULL;
    // The hash runs over the handle, or over the display name when the handle is empty. If both
    // are empty, the starting value alone picks the colour, so every such person gets the same
    // one.
    for (const QChar c : participant.handle.isEmpty() ? participant.displayName : participant.handle)
        hash = (hash ^ c.unicode()) * 1099511628211ULL;
    painter.fillPath(circle, colours[qsizetype(hash % quint64(colours.size()))]);
    // The text is 0.4 of the tile height but never under 6 px. For example, a 40 px tile gets 16
    // px letters, and a 10 px tile gets 6 px rather than 4.
    QFont font = ViewStyle::systemFont(rect.height() * 0.4, QFont::DemiBold);
    font.setPixelSize(std::max(6, int(rect.height() * 0.4)));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, ConversationAvatarPainter::monogram(participant.displayName));
}

} // namespace

namespace ConversationAvatarPainter {

// Takes the upper-cased first characters of the first space-separated words that begin with a
// letter, and stops at two. For example, "ada von lovelace" gives "AV", and "42 Street" gives "S".
// Failing that, it takes the first letter or digit anywhere, so "42" gives "4". If there is none,
// it returns "?".
QString monogram(const QString& displayName)
{
    QString letters;
    for (const QString& word : displayName.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QChar first = word.at(0);
        if (first.isLetter())
            letters.append(first.toUpper());
        if (letters.size() == 2)
            break;
    }
    if (letters.isEmpty()) {
        for (const QChar c : displayName) {
            if (c.isLetterOrNumber()) {
                letters.append(c.toUpper());
                break;
            }
        }
    }
    return letters.isEmpty() ? QStringLiteral("?") : letters;
}

void paint(QPainter& painter, const QRectF& rect, const QList<Participant>& participants,
           ContactDisplayResolver* resolver)
{
    // Saving and restoring keeps the antialiasing hint and any pen set here from leaking back to
    // the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (participants.isEmpty()) {
        QPainterPath circle;
        circle.addEllipse(rect);
        painter.fillPath(circle, ViewStyle::darkGray());
    } else if (participants.size() == 1) {
        paintOne(painter, rect, participants.first(), resolver);
    } else {
        // Two overlapping tiles stand for a group; the front one gets a ring of the background.
        const qreal side = rect.width() * 0.68;
        const QRectF back(rect.topLeft(), QSizeF(side, side));
        const QRectF front(rect.bottomRight() - QPointF(side, side), QSizeF(side, side));
        paintOne(painter, back, participants[0], resolver);
        painter.setPen(QPen(painter.background().color(), 1.5));
        paintOne(painter, front, participants[1], resolver);
    }
    painter.restore();
}

} // namespace ConversationAvatarPainter
