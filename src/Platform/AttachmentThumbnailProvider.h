#pragma once

#include "Utilities/ScreenRequestQueue.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <mutex>
#include <optional>

class DecodingWorkers;

// The application's one source of attachment thumbnails: has decoding workers decode them, from a small pool of its own
// that waits for their answers, keeps results (failures too) in a bounded cache keyed by the stored path and the pixel
// size, and answers painting code at once from that cache. Neither this process nor its main thread ever looks at the
// file, where a hung mount would freeze the window: the worker tells the file's identity with each result and the pool
// checks it again once per generation, so a file replaced at the same path is decoded again when its conversation is
// next shown. A file whose decode ended its worker (a crash or a limit) is logged once and not sent again in this
// session while its identity stays the same, at any size. Requests wait in the order the screen asks for them: a
// transcript's paint is a frame (beginFrame, endFrame) of its generation, and a card that its latest frame did not
// paint has scrolled away, so its request is dropped before it reaches a worker; a decode already running finishes
// into the cache. Lives on the main thread.
class AttachmentThumbnailProvider : public QObject {
    Q_OBJECT

public:
    enum class Status { loading, ready, failed };
    struct Result {
        Status status = Status::loading;
        QImage image;
    };

    static constexpr int decoderThreads = 2;
    static constexpr qsizetype cacheBytes = 64 * 1024 * 1024;

    // Created on first use, on the main thread.
    static AttachmentThumbnailProvider& shared();
    // Every shown transcript takes a fresh number, so that work queued for an earlier one can be dropped.
    static quint64 nextGeneration();

    // Decodes with the application's workers (DecodingWorkers::shared()).
    explicit AttachmentThumbnailProvider(QObject* parent = nullptr);
    explicit AttachmentThumbnailProvider(std::shared_ptr<DecodingWorkers> workers, QObject* parent = nullptr);
    ~AttachmentThumbnailProvider() override;

    // The cached answer, or loading with one decode queued per file and size. A cached answer of an earlier
    // generation is given at once and checked against the file on the pool. Requests of a generation older than
    // the newest one begun are not queued.
    Result thumbnail(const QString& path, QSize logicalSize, qreal devicePixelRatio, quint64 generation);
    // Drops the queued requests of older generations; decodes already running finish into the cache.
    void beginGeneration(quint64 generation);
    // Around a paint of every card that the generation's transcript shows: the queued requests of the generation
    // that the paint did not ask for again are dropped at its end.
    void beginFrame(quint64 generation);
    void endFrame(quint64 generation);

    qsizetype queuedCount() const { return m_queue.size(); }
    // Blocks until nothing is queued or running and the results are in the cache; for tests and benchmarks.
    void waitForIdle();

signals:
    // A decode of a file asked for under this path ended; painting code asks again.
    void thumbnailReady(const QString& path);

private:
    struct Entry {
        QImage image;
        // The canonical path, modification time and size the image was decoded from; empty for a missing file.
        QString identity;
        quint64 checkedGeneration = 0;
    };
    // How a decode on the pool ended.
    struct Answer {
        Entry entry;
        bool changed = false;
        // No worker told anything of the file.
        bool unanswered = false;
        // Why the decode ended its worker; empty when it did not.
        QString workerEnding;
    };
    struct Pending {
        QString key;
        QString path;
        QSize pixelSize;
        quint64 generation = 0;
        // Set when a cached entry is only being checked: the decode runs only if the file changed.
        std::optional<QString> knownIdentity;
    };

    static QString cacheKey(const QString& path, QSize pixelSize, qreal devicePixelRatio);
    void enqueue(Pending pending);
    void startQueued();
    // On the pool: a decode of the file unless it is unchanged or ended a worker before.
    Answer decode(const Pending& next);
    void finish(const Pending& done, const Answer& answer);

    std::shared_ptr<DecodingWorkers> m_workers;
    // The identities of files whose decode ended a worker; read on the pool.
    std::mutex m_workerEndersMutex;
    QSet<QString> m_workerEnders;
    QThreadPool m_pool;
    QCache<QString, Entry> m_cache;
    // By cache key; a generation's transcript is the surface that shows its requests.
    ScreenRequestQueue<QString, Pending> m_queue;
    QSet<QString> m_running;
    quint64 m_generation = 0;
};
