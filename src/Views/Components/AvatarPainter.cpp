/*
 * paint picks a "?" placeholder, one participant, or the tiles of groupTiles placed in a
 * whole-pixel square. paintSingle draws the cached circle from photo() and falls back to a
 * monogram. photo() looks up the resolver's image data and asks the provider. A missing answer is
 * not cached and sets m_awaitingPhoto, so later paints ask again. The provider's photoReady then
 * clears the flag and emits photosChanged once. A resolver change empties the cache. The painter's
 * own address is its surface id for the provider.
 */
#include "Views/Components/AvatarPainter.h"

#include "Contacts/ContactDisplayResolver.h"
#include "Views/Components/ContactPhotoProvider.h"
#include "Views/Components/Monogram.h"
#include "Views/Components/ViewStyle.h"

#include <QPainter>

#include <cmath>

AvatarPainter::AvatarPainter(ContactDisplayResolver* resolver, QObject* parent)
    : AvatarPainter(resolver, ContactPhotoProvider::shared(), parent)
{
}

AvatarPainter::AvatarPainter(ContactDisplayResolver* resolver, ContactPhotoProvider& photos, QObject* parent)
    : QObject(parent), m_provider(photos)
{
    // photoReady fires for every surface's decodes; only a painter that was given nothing
    // repaints, and only once until it waits again.
    connect(&photos, &ContactPhotoProvider::photoReady, this, [this] {
        if (!m_awaitingPhoto)
            return;
        m_awaitingPhoto = false;
        emit photosChanged();
    });
    setResolver(resolver);
}

AvatarPainter::~AvatarPainter()
{
    // A frame that shows nothing drops what this painter alone asked for.
    beginFrame();
    endFrame();
}

void AvatarPainter::setResolver(ContactDisplayResolver* resolver)
{
    // The same resolver again neither clears nor signals.
    if (m_resolver == resolver)
        return;
    // Drops every connection from the old resolver to this painter, so its changed signal no
    // longer clears the cache.
    if (m_resolver)
        m_resolver->disconnect(this);
    m_resolver = resolver;
    if (resolver)
        connect(resolver, &ContactDisplayResolver::changed, this, [this] {
            clearPhotos();
            emit photosChanged();
        });
    // Also runs when the resolver becomes null, which leaves only monograms.
    clearPhotos();
    emit photosChanged();
}

QList<AvatarPainter::Tile> AvatarPainter::groupTiles(int count, qreal size)
{
    const int tiles = std::min(count, 4);
    // Example: size 40 with two people gives tile 18.4, row 38.8 wide, left 0.6, and one row with
    // top (40 − 18.4) / 2 = 10.8.
    const qreal ratio = tiles == 2 ? 0.46 : tiles == 3 ? 0.40 : 0.43;
    const qreal tile = size * ratio;
    constexpr qreal gap = 2;
    const qreal rowWidth = 2 * tile + gap;
    const qreal left = (size - rowWidth) / 2;
    const qreal rows = tiles == 2 ? 1 : 2;
    const qreal top = (size - (rows * tile + (rows - 1) * gap)) / 2;
    QList<Tile> result;
    for (int index = 0; index < tiles; ++index) {
        const int row = index / 2;
        qreal x = left + (index % 2) * (tile + gap);
        // A third tile alone on its row sits centred under the two above it.
        if (tiles == 3 && index == 2)
            x = (size - tile) / 2;
        Tile item{QRectF(x, top + row * (tile + gap), tile, tile), index, 0};
        // Example: five people show participants 0 to 2 and a fourth tile reading +2.
        if (count > 4 && index == 3)
            item = Tile{item.rect, -1, count - 3};
        result.append(item);
    }
    return result;
}

void AvatarPainter::paint(QPainter& painter, const QRectF& rect, const QList<Participant>& participants)
{
    // The square's side is the shorter side of the rect.
    const qreal size = std::min(rect.width(), rect.height());
    // On whole pixels, so that every surface draws a person with the same pixels.
    const QRectF square(std::round(rect.center().x() - size / 2), std::round(rect.center().y() - size / 2), size, size);
    if (participants.isEmpty()) {
        paintSingle(painter, square, Participant{QStringLiteral("?"), QStringLiteral("?")});
        return;
    }
    if (participants.size() == 1) {
        paintSingle(painter, square, participants.first());
        return;
    }
    // Reached only with two or more participants.
    for (const Tile& tile : groupTiles(static_cast<int>(participants.size()), size)) {
        const QRectF placed = tile.rect.translated(square.topLeft());
        if (tile.participant >= 0)
            paintSingle(painter, placed, participants.at(tile.participant));
        else
            paintOverflow(painter, placed, tile.overflowCount);
    }
}

void AvatarPainter::paintSingle(QPainter& painter, const QRectF& rect, const Participant& participant)
{
    // A painter with no device draws at ratio 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Whole pixels, at least 1, so the cache key and the monogram agree across surfaces.
    const int diameter = std::max(1, qRound(rect.width()));
    const QRectF target(std::round(rect.center().x() - diameter / 2.0), std::round(rect.center().y() - diameter / 2.0),
                        diameter, diameter);
    if (!participant.handle.isEmpty()) {
        const QPixmap picture = photo(participant.handle, diameter, ratio);
        if (!picture.isNull()) {
            painter.drawPixmap(target, picture, QRectF(picture.rect()));
            return;
        }
    }
    // With no handle, the display name keys the monogram instead.
    const QString key = participant.handle.isEmpty() ? participant.displayName : participant.handle;
    const QPixmap monogram = Monogram::pixmap(participant.displayName, key, diameter, ratio);
    painter.drawPixmap(target, monogram, QRectF(monogram.rect()));
}

void AvatarPainter::paintOverflow(QPainter& painter, const QRectF& rect, int count)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A mid grey dense enough that the white count reads on light and dark rows alike.
    QColor fill(128, 128, 128);
    fill.setAlphaF(0.7f);
    painter.setBrush(fill);
    painter.drawEllipse(rect);
    painter.setFont(ViewStyle::systemFont(std::max(1.0, rect.width() * 0.4), QFont::DemiBold));
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("+%1").arg(count));
    painter.restore();
}

QPixmap AvatarPainter::photo(const QString& handle, int diameter, qreal devicePixelRatio)
{
    // Handle, diameter and ratio together form the key, so each size and screen density keeps its
    // own circle.
    const QString key = QStringLiteral("%1\x1f%2\x1f%3").arg(handle).arg(diameter).arg(devicePixelRatio);
    if (const auto cached = m_photos.constFind(key); cached != m_photos.cend())
        return *cached;
    QPixmap result;
    // With no resolver or no image data, a null pixmap is cached and the monogram shows until the
    // cache is cleared.
    const std::optional<QByteArray> data = m_resolver ? m_resolver->imageData(handle) : std::nullopt;
    if (data) {
        // The provider works in device pixels: diameter 40 at ratio 2 asks for 80.
        const std::optional<QImage> circle =
            m_provider.photo(*data, std::max(1, qRound(diameter * devicePixelRatio)), surface());
        // Not cached, so the next paint asks the provider again.
        if (!circle) {
            m_awaitingPhoto = true;
            return {};
        }
        // A null image is a photo that did not decode; it is cached as null so it is not asked for
        // again.
        if (!circle->isNull()) {
            result = QPixmap::fromImage(*circle);
            // The ratio makes the 80-pixel image draw at 40 logical pixels.
            result.setDevicePixelRatio(devicePixelRatio);
        }
    }
    m_photos.insert(key, result);
    return result;
}

void AvatarPainter::clearPhotos()
{
    m_photos.clear();
}

void AvatarPainter::beginFrame()
{
    m_provider.beginFrame(surface());
}

void AvatarPainter::endFrame()
{
    m_provider.endFrame(surface());
}
