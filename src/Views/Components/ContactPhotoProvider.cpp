/*
 * photo() answers from the cache or queues a key of bytes and diameter for the asking surface.
 * startQueued moves queued keys into m_running, up to decoderThreads at a time, and decodes them
 * through DecodingWorkers on m_pool, cutting the result with circleOf. finish is posted back to
 * the main thread, so the queue, the running set, the cache and the worker-ender set are touched
 * only there. finish notes bytes that ended a worker, caches the circle or the failure, starts the
 * next key and emits photoReady.
 */
#include "Views/Components/ContactPhotoProvider.h"

#include "Platform/DecodingWorkers.h"
#include "Utilities/MorrowlarkLog.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// Scaled to cover the circle, centred; the overhang is cut off by the clip.
QImage circleOf(const QImage& image, int diameter)
{
    // An image already at the diameter is used unscaled.
    const QImage cover =
        image.size() == QSize(diameter, diameter)
            ? image
            : image.scaled(diameter, diameter, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QImage circle(diameter, diameter, QImage::Format_ARGB32_Premultiplied);
    circle.fill(Qt::transparent);
    QPainter painter(&circle);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, diameter, diameter));
    painter.setClipPath(clip);
    // Negative offsets centre the overhang: a 100×200 image for diameter 50 becomes 50×100, drawn
    // at (0, −25).
    painter.drawImage(QPointF((diameter - cover.width()) / 2.0, (diameter - cover.height()) / 2.0), cover);
    painter.end();
    return circle;
}

} // namespace

ContactPhotoProvider& ContactPhotoProvider::shared()
{
    // Created once and parented to the application object.
    static ContactPhotoProvider* instance =
        new ContactPhotoProvider(DecodingWorkers::shared(), QCoreApplication::instance());
    return *instance;
}

ContactPhotoProvider::ContactPhotoProvider(std::shared_ptr<DecodingWorkers> workers, QObject* parent)
    : QObject(parent), m_workers(std::move(workers))
{
    // As many pool threads as startQueued lets run at once.
    m_pool.setMaxThreadCount(decoderThreads);
    // Costs are counted in bytes by finish.
    m_cache.setMaxCost(cacheBytes);
}

ContactPhotoProvider::~ContactPhotoProvider()
{
    // Cleared first so nothing new starts; running decodes are waited for, and their posted finish
    // calls die with the object.
    m_queue.clear();
    m_pool.waitForDone();
}

std::optional<QImage> ContactPhotoProvider::photo(const QByteArray& bytes, int pixelDiameter, Surface surface)
{
    // Empty bytes, a diameter below 1, or a known failure answer at once with a null image and
    // never queue.
    if (bytes.isEmpty() || pixelDiameter < 1 || m_cache.contains(Key{bytes, 0}))
        return QImage();
    const Key key{bytes, pixelDiameter};
    if (const QImage* circle = m_cache.object(key))
        return *circle;
    // Looked at only when there is no answer, since painting asks for every photo on every frame.
    if (m_workerEnders.contains(bytes))
        return QImage();
    // A key already running is not queued again; its finish emits photoReady.
    if (!m_running.contains(key)) {
        m_queue.ask(key, surface, key);
        startQueued();
    }
    return std::nullopt;
}

void ContactPhotoProvider::beginFrame(Surface surface)
{
    m_queue.beginFrame(surface);
}

void ContactPhotoProvider::endFrame(Surface surface)
{
    m_queue.endFrame(surface);
}

void ContactPhotoProvider::startQueued()
{
    while (!m_queue.isEmpty() && m_running.size() < decoderThreads) {
        // takeNext has a value because the queue is not empty.
        const Key next = *m_queue.takeNext();
        // Failed at another diameter meanwhile; those waiting heard of it when it did.
        if (m_cache.contains(Key{next.bytes, 0}) || m_workerEnders.contains(next.bytes))
            continue;
        m_running.insert(next);
        m_pool.start([this, next] {
            const DecodingWorkers::Outcome outcome =
                m_workers->decodeBytes(next.bytes, QSize(next.diameter, next.diameter));
            // The circle is cut on the pool thread, so the main thread only stores it.
            const QImage circle = outcome.image.isNull() ? QImage() : circleOf(outcome.image, next.diameter);
            const QString workerEnding =
                outcome.ending == DecodingWorkers::Ending::workerEnded ? outcome.reason : QString();
            // The destructor waits for the pool, so this object is alive; a posted call dies with it.
            QMetaObject::invokeMethod(
                this, [this, next, circle, workerEnding] { finish(next, circle, workerEnding); }, Qt::QueuedConnection);
        });
    }
}

void ContactPhotoProvider::finish(const Key& key, const QImage& circle, const QString& workerEnding)
{
    // Removed before startQueued below, freeing its slot.
    m_running.remove(key);
    if (!workerEnding.isEmpty() && !m_workerEnders.contains(key.bytes)) {
        m_workerEnders.insert(key.bytes);
        qCWarning(MorrowlarkLog::app, "A contact photo ended its decoding worker (%s); it is shown as initials",
                  qUtf8Printable(workerEnding));
    }
    // Whatever the diameter, bytes that did not decode once will not decode at another.
    const Key stored = circle.isNull() ? Key{key.bytes, 0} : key;
    // The bytes count even for a failure, since the key holds them; the minimum of 1 keeps every
    // entry costed.
    const qsizetype cost = key.bytes.size() + (circle.isNull() ? 0 : circle.sizeInBytes());
    m_cache.insert(stored, new QImage(circle), std::max<qsizetype>(1, cost));
    // Started before the signal, so repaints that ask again find the next decodes already running.
    startQueued();
    emit photoReady();
}

void ContactPhotoProvider::waitForIdle()
{
    // Loops because delivering finish can start more work; waitForDone lets pool tasks post, and
    // sendPostedEvents runs their finish calls here.
    while (!m_queue.isEmpty() || !m_running.isEmpty()) {
        m_pool.waitForDone();
        QCoreApplication::sendPostedEvents(this);
    }
}
