#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QString>

class ContactDisplayResolver;
class ContactPhotoProvider;
class QPainter;

// Draws the circular avatar of a conversation's people: a placeholder for nobody, one photo or monogram, or a
// grid of up to four tiles whose last reads +N for larger groups. A photo is decoded off the main thread by the
// photo provider; the monogram stands in until it is ready, and photosChanged() asks for the one repaint that shows
// it. What the provider answered is kept per handle and size until the resolver changes. The painter is one surface
// of the provider: the view that paints through it brackets each paint of all it shows with beginFrame and endFrame,
// so that photos it no longer shows are not decoded.
class AvatarPainter : public QObject {
    Q_OBJECT

public:
    struct Participant {
        QString displayName;
        QString handle;

        friend bool operator==(const Participant&, const Participant&) = default;
    };

    // One tile of the picture: a participant's position in the list, or the bubble for the people left out.
    struct Tile {
        QRectF rect;
        int participant = -1;
        int overflowCount = 0;

        friend bool operator==(const Tile&, const Tile&) = default;
    };

    // Photos come from ContactPhotoProvider::shared().
    explicit AvatarPainter(ContactDisplayResolver* resolver, QObject* parent = nullptr);
    // Tests give a provider of their own.
    AvatarPainter(ContactDisplayResolver* resolver, ContactPhotoProvider& photos, QObject* parent = nullptr);
    // The photos it still waits for are not decoded for it.
    ~AvatarPainter() override;

    // Photos come from this resolver from now on; the ones decoded from the previous resolver are dropped.
    void setResolver(ContactDisplayResolver* resolver);

    // Where the tiles of a group of `count` (two or more) sit in a size × size square at the origin.
    static QList<Tile> groupTiles(int count, qreal size);

    void paint(QPainter& painter, const QRectF& rect, const QList<Participant>& participants);

    // The photo of a handle cut to a circle of that diameter, or a null pixmap when there is none or it is not
    // decoded yet.
    QPixmap photo(const QString& handle, int diameter, qreal devicePixelRatio);

    void clearPhotos();

    void beginFrame();
    void endFrame();
    // A photo asked for since the last photosChanged() was not decoded yet.
    bool isAwaitingPhotos() const { return m_awaitingPhoto; }

signals:
    // What this painter draws changed: the resolver changed, or a photo it was waiting for is decoded.
    void photosChanged();

private:
    void paintSingle(QPainter& painter, const QRectF& rect, const Participant& participant);
    void paintOverflow(QPainter& painter, const QRectF& rect, int count);
    quint64 surface() const { return quint64(reinterpret_cast<quintptr>(this)); }

    ContactPhotoProvider& m_provider;
    QPointer<ContactDisplayResolver> m_resolver;
    QHash<QString, QPixmap> m_photos;
    // Set when the provider had no answer yet for a photo asked since the last photosChanged().
    bool m_awaitingPhoto = false;
};
