#include "Platform/AttachmentThumbnailProvider.h"

#include "Platform/ThumbnailDecoder.h"
#include "Utilities/AbandonableWork.h"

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

AttachmentThumbnailProvider::AttachmentThumbnailProvider(QObject* parent)
    : AttachmentThumbnailProvider(&ThumbnailDecoder::decodeFile, parent)
{
}

AttachmentThumbnailProvider::AttachmentThumbnailProvider(Decoder decoder, QObject* parent)
    : QObject(parent), m_decoder(std::move(decoder))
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
    return QStringLiteral("%1\n%2x%3@%4")
        .arg(path)
        .arg(pixelSize.width())
        .arg(pixelSize.height())
        .arg(devicePixelRatio);
}

QString AttachmentThumbnailProvider::fileIdentity(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    return QStringLiteral("%1\n%2\n%3").arg(canonical).arg(info.lastModified().toMSecsSinceEpoch()).arg(info.size());
}

AttachmentThumbnailProvider::Result AttachmentThumbnailProvider::thumbnail(const QString& path, QSize logicalSize,
                                                                           qreal devicePixelRatio, quint64 generation)
{
    const QSize pixelSize(int(std::ceil(logicalSize.width() * devicePixelRatio)),
                          int(std::ceil(logicalSize.height() * devicePixelRatio)));
    if (path.isEmpty())
        return {Status::failed, {}};
    const QString key = cacheKey(path, pixelSize, devicePixelRatio);
    if (const Entry* cached = m_cache.object(key)) {
        if (cached->checkedGeneration < generation && generation >= m_generation)
            enqueue(Pending{key, path, pixelSize, generation, cached->identity});
        if (cached->image.isNull())
            return {Status::failed, {}};
        return {Status::ready, cached->image};
    }
    if (generation < m_generation)
        return {};
    enqueue(Pending{key, path, pixelSize, generation, std::nullopt});
    return {};
}

void AttachmentThumbnailProvider::enqueue(Pending pending)
{
    if (m_running.contains(pending.key))
        return;
    for (Pending& queued : m_queue) {
        if (queued.key == pending.key) {
            queued.generation = std::max(queued.generation, pending.generation);
            return;
        }
    }
    m_generation = std::max(m_generation, pending.generation);
    m_queue.append(std::move(pending));
    startQueued();
}

void AttachmentThumbnailProvider::beginGeneration(quint64 generation)
{
    m_generation = std::max(m_generation, generation);
    m_queue.removeIf([this](const Pending& pending) { return pending.generation < m_generation; });
}

void AttachmentThumbnailProvider::startQueued()
{
    while (!m_queue.isEmpty() && m_running.size() < decoderThreads && !AbandonableWork::isQuitting()) {
        const Pending next = m_queue.takeFirst();
        m_running.insert(next.key);
        m_pool.start([this, next] {
            Entry entry{{}, {}, next.generation};
            bool changed = false;
            {
                // Nothing waits for it at quit, a file on a hung mount included, and nobody wants it once quitting
                // began. Let go before the answer is posted, so that an answer on the main thread means it is over.
                const AbandonableWork::Running running = AbandonableWork::begin();
                if (!running)
                    return;
                entry.identity = fileIdentity(next.path);
                changed = !next.knownIdentity || *next.knownIdentity != entry.identity;
                if (changed && !entry.identity.isEmpty())
                    entry.image = m_decoder(next.path, next.pixelSize);
            }
            // The destructor waits for the pool, so this object is alive; a posted call dies with it.
            QMetaObject::invokeMethod(
                this, [this, next, entry, changed] { finish(next, entry, changed); }, Qt::QueuedConnection);
        });
    }
}

void AttachmentThumbnailProvider::finish(const Pending& done, const Entry& entry, bool changed)
{
    m_running.remove(done.key);
    if (changed) {
        const qsizetype cost = entry.image.isNull() ? 1 : std::max<qsizetype>(1, entry.image.sizeInBytes());
        m_cache.insert(done.key, new Entry(entry), cost);
    } else if (Entry* cached = m_cache.object(done.key)) {
        cached->checkedGeneration = std::max(cached->checkedGeneration, done.generation);
    }
    startQueued();
    if (changed)
        emit thumbnailReady(done.path);
}

void AttachmentThumbnailProvider::waitForIdle()
{
    while (!m_queue.isEmpty() || !m_running.isEmpty()) {
        m_pool.waitForDone();
        QCoreApplication::sendPostedEvents(this);
    }
}
