#include "Platform/AttachmentThumbnailProvider.h"

#include "Platform/ThumbnailDecoder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <atomic>
#include <cmath>

AttachmentThumbnailProvider& AttachmentThumbnailProvider::shared()
{
    static AttachmentThumbnailProvider* instance = [] {
        auto* provider = new AttachmentThumbnailProvider(QCoreApplication::instance());
        return provider;
    }();
    return *instance;
}

quint64 AttachmentThumbnailProvider::nextGeneration()
{
    static std::atomic<quint64> counter{0};
    return ++counter;
}

AttachmentThumbnailProvider::AttachmentThumbnailProvider(QObject* parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(decoderThreads);
    // Failures cost one byte, so that a folder of broken files cannot crowd out the pictures.
    m_cache.setMaxCost(cacheBytes);
}

AttachmentThumbnailProvider::~AttachmentThumbnailProvider()
{
    m_queue.clear();
    m_pool.waitForDone();
}

QString AttachmentThumbnailProvider::cacheKey(const QString& path, QSize pixelSize, qreal devicePixelRatio)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    return QStringLiteral("%1\n%2\n%3\n%4x%5@%6")
        .arg(canonical)
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(info.size())
        .arg(pixelSize.width())
        .arg(pixelSize.height())
        .arg(devicePixelRatio);
}

AttachmentThumbnailProvider::Result AttachmentThumbnailProvider::thumbnail(const QString& path, QSize logicalSize,
                                                                           qreal devicePixelRatio, quint64 generation)
{
    const QSize pixelSize(int(std::ceil(logicalSize.width() * devicePixelRatio)),
                          int(std::ceil(logicalSize.height() * devicePixelRatio)));
    const QString key = cacheKey(path, pixelSize, devicePixelRatio);
    if (key.isEmpty())
        return {Status::failed, {}};
    if (const QImage* cached = m_cache.object(key)) {
        if (cached->isNull())
            return {Status::failed, {}};
        return {Status::ready, *cached};
    }
    if (generation < m_generation || m_running.contains(key))
        return {};
    for (Pending& pending : m_queue) {
        if (pending.key == key) {
            pending.generation = std::max(pending.generation, generation);
            return {};
        }
    }
    m_generation = std::max(m_generation, generation);
    m_queue.append(Pending{key, path, pixelSize, generation});
    startQueued();
    return {};
}

void AttachmentThumbnailProvider::beginGeneration(quint64 generation)
{
    m_generation = std::max(m_generation, generation);
    m_queue.removeIf([this](const Pending& pending) { return pending.generation < m_generation; });
}

void AttachmentThumbnailProvider::startQueued()
{
    while (!m_queue.isEmpty() && m_running.size() < decoderThreads) {
        const Pending next = m_queue.takeFirst();
        m_running.insert(next.key);
        m_pool.start([this, next] {
            const QImage image = ThumbnailDecoder::decodeFile(next.path, next.pixelSize);
            // The destructor waits for the pool, so this object is alive; a posted call dies with it.
            QMetaObject::invokeMethod(
                this, [this, next, image] { finish(next.key, next.path, image); }, Qt::QueuedConnection);
        });
    }
}

void AttachmentThumbnailProvider::finish(const QString& key, const QString& path, const QImage& image)
{
    m_running.remove(key);
    const qsizetype cost = image.isNull() ? 1 : std::max<qsizetype>(1, image.sizeInBytes());
    m_cache.insert(key, new QImage(image), cost);
    startQueued();
    emit thumbnailReady(path);
}

void AttachmentThumbnailProvider::waitForIdle()
{
    while (!m_queue.isEmpty() || !m_running.isEmpty()) {
        m_pool.waitForDone();
        QCoreApplication::sendPostedEvents(this);
    }
}
