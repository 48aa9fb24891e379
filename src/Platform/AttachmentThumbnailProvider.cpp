/*
 * Serves thumbnails to painting code from a cache on the main thread and decodes the misses on a
 * two-thread pool through DecodingWorkers. thumbnail() works out the pixel size and cache key,
 * answers from the cache, and queues a Pending either to decode or to recheck an entry left from
 * an older generation. enqueue and startQueued move requests from the screen-ordered queue onto
 * the pool while the running set stays below decoderThreads. Each pool task runs decode, then
 * posts finish back to this object's thread, which records identities that ended a worker, updates
 * the cache and emits thumbnailReady.
 */
#include "Platform/AttachmentThumbnailProvider.h"

#include "Platform/DecodingWorkers.h"
#include "Utilities/MorrowlarkLog.h"

#include <QCoreApplication>

#include <atomic>
#include <cmath>

AttachmentThumbnailProvider& AttachmentThumbnailProvider::shared()
{
    static AttachmentThumbnailProvider* instance = [] {
        // Parented to the application, so it is destroyed with it; the lambda runs once, when the
        // static is first initialised.
        auto* provider = new AttachmentThumbnailProvider(QCoreApplication::instance());
        return provider;
    }();
    return *instance;
}

quint64 AttachmentThumbnailProvider::nextGeneration()
{
    static std::atomic<quint64> counter{0};
    // The increment comes first, so the first number handed out is 1 and an Entry's default
    // checkedGeneration of 0 is below all of them.
    return ++counter;
}

AttachmentThumbnailProvider::AttachmentThumbnailProvider(QObject* parent)
    : AttachmentThumbnailProvider(DecodingWorkers::shared(), parent)
{
}

AttachmentThumbnailProvider::AttachmentThumbnailProvider(std::shared_ptr<DecodingWorkers> workers, QObject* parent)
    : QObject(parent), m_workers(std::move(workers))
{
    m_pool.setMaxThreadCount(decoderThreads);
    // Failures cost one byte, so that a folder of broken files cannot crowd out the pictures.
    m_cache.setMaxCost(cacheBytes);
}

AttachmentThumbnailProvider::~AttachmentThumbnailProvider()
{
    // Queued requests are dropped so that waitForDone waits only for decodes already on the pool.
    m_queue.clear();
    m_pool.waitForDone();
}

QString AttachmentThumbnailProvider::cacheKey(const QString& path, QSize pixelSize, qreal devicePixelRatio)
{
    // For example, "/a.png" at 100x50 pixels and ratio 2 gives the key "/a.png\n100x50@2".
    return QStringLiteral("%1\n%2x%3@%4")
        .arg(path)
        .arg(pixelSize.width())
        .arg(pixelSize.height())
        .arg(devicePixelRatio);
}

AttachmentThumbnailProvider::Result AttachmentThumbnailProvider::thumbnail(const QString& path, QSize logicalSize,
                                                                           qreal devicePixelRatio, quint64 generation)
{
    // Rounded up so the image never falls short: logical 33x20 at ratio 1.5 gives 50x30 pixels,
    // since 49.5 becomes 50.
    const QSize pixelSize(int(std::ceil(logicalSize.width() * devicePixelRatio)),
                          int(std::ceil(logicalSize.height() * devicePixelRatio)));
    if (path.isEmpty())
        return {Status::failed, {}};
    const QString key = cacheKey(path, pixelSize, devicePixelRatio);
    if (const Entry* cached = m_cache.object(key)) {
        // A stale entry is still returned at once. A recheck is queued only when this generation
        // is newer than the one last checked and not older than the newest begun; it carries the
        // cached identity, so decode can skip an unchanged file.
        if (cached->checkedGeneration < generation && generation >= m_generation)
            enqueue(Pending{key, path, pixelSize, generation, cached->identity});
        if (cached->image.isNull())
            return {Status::failed, {}};
        return {Status::ready, cached->image};
    }
    // Not cached and from an older generation: loading, with nothing queued.
    if (generation < m_generation)
        return {};
    enqueue(Pending{key, path, pixelSize, generation, std::nullopt});
    return {};
}

void AttachmentThumbnailProvider::enqueue(Pending pending)
{
    // A key that is already decoding is not queued again; its finish emits thumbnailReady and
    // painting asks again.
    if (m_running.contains(pending.key))
        return;
    // Raising m_generation here means that a request of a newer generation alone, without
    // beginGeneration, stops thumbnail from queueing older ones.
    m_generation = std::max(m_generation, pending.generation);
    const QString key = pending.key;
    const quint64 generation = pending.generation;
    Pending& queued = m_queue.ask(key, generation, std::move(pending));
    // When the key was already waiting, the queued request keeps the higher of the two
    // generations.
    queued.generation = std::max(queued.generation, generation);
    startQueued();
}

void AttachmentThumbnailProvider::beginGeneration(quint64 generation)
{
    m_generation = std::max(m_generation, generation);
    // Compares against m_generation after it is raised, so passing an older number still drops
    // everything below the newest.
    m_queue.removeIf([this](const Pending& pending) { return pending.generation < m_generation; });
}

void AttachmentThumbnailProvider::beginFrame(quint64 generation)
{
    m_queue.beginFrame(generation);
}

void AttachmentThumbnailProvider::endFrame(quint64 generation)
{
    m_queue.endFrame(generation);
}

void AttachmentThumbnailProvider::startQueued()
{
    // Called after every enqueue and finish; m_running counts the tasks started here by key, so at
    // most decoderThreads of them are on the pool at once.
    while (!m_queue.isEmpty() && m_running.size() < decoderThreads) {
        const Pending next = *m_queue.takeNext();
        m_running.insert(next.key);
        m_pool.start([this, next] {
            const Answer answer = decode(next);
            // The destructor waits for the pool, so this object is alive; a posted call dies with it.
            QMetaObject::invokeMethod(
                this, [this, next, answer] { finish(next, answer); }, Qt::QueuedConnection);
        });
    }
}

AttachmentThumbnailProvider::Answer AttachmentThumbnailProvider::decode(const Pending& next)
{
    Answer answer;
    // Records the generation that was checked, so that thumbnail() of the same generation does not
    // queue this key again.
    answer.entry.checkedGeneration = next.generation;
    const DecodingWorkers::FileOutcome outcome =
        m_workers->decodeFile(next.path, next.pixelSize, [this, &next, &answer](const QString& identity) {
            answer.changed = !next.knownIdentity || *next.knownIdentity != identity;
            if (!answer.changed || identity.isEmpty())
                return false;
            const std::lock_guard lock(m_workerEndersMutex);
            return !m_workerEnders.contains(identity);
        });
    answer.entry.identity = outcome.identity;
    answer.entry.image = outcome.image;
    // A decode that ended its worker is still cached, and its reason is passed on to finish.
    if (outcome.ending == DecodingWorkers::Ending::workerEnded && outcome.decoded) {
        answer.changed = true;
        answer.workerEnding = outcome.reason;
    } else if (outcome.ending != DecodingWorkers::Ending::answered) {
        // Nothing was learnt of the file, so an answer already cached stands, and is checked when next shown.
        answer.unanswered = true;
        answer.changed = true;
    }
    return answer;
}

void AttachmentThumbnailProvider::finish(const Pending& done, const Answer& answer)
{
    // Removed first, so startQueued can reuse the slot and enqueue no longer ignores this key.
    m_running.remove(done.key);
    if (!answer.workerEnding.isEmpty()) {
        bool first = false;
        {
            const std::lock_guard lock(m_workerEndersMutex);
            // Only the first worker ending for an identity is logged.
            first = !m_workerEnders.contains(answer.entry.identity);
            m_workerEnders.insert(answer.entry.identity);
        }
        if (first)
            qCWarning(MorrowlarkLog::app, "An attachment’s thumbnail ended its decoding worker (%s); it gets none",
                      qUtf8Printable(answer.workerEnding));
    }
    // An unanswered decode leaves a cached entry as it is and emits nothing. Without a cached
    // entry, it is cached like any changed answer.
    if (answer.unanswered && m_cache.contains(done.key)) {
        startQueued();
        return;
    }
    if (answer.changed) {
        const Entry& entry = answer.entry;
        const qsizetype cost = entry.image.isNull() ? 1 : std::max<qsizetype>(1, entry.image.sizeInBytes());
        m_cache.insert(done.key, new Entry(entry), cost);
    } else if (Entry* cached = m_cache.object(done.key)) {
        cached->checkedGeneration = std::max(cached->checkedGeneration, done.generation);
    }
    startQueued();
    // Emitted last, so a slot that calls thumbnail() again finds the cache and m_running already
    // up to date.
    if (answer.changed)
        emit thumbnailReady(done.path);
}

void AttachmentThumbnailProvider::waitForIdle()
{
    // Loops because each finish can start more queued work. sendPostedEvents delivers the posted
    // finish calls, which waitForDone alone leaves waiting.
    while (!m_queue.isEmpty() || !m_running.isEmpty()) {
        m_pool.waitForDone();
        QCoreApplication::sendPostedEvents(this);
    }
}
