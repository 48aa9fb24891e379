#pragma once

#include <QCache>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>

// The application's one source of attachment thumbnails: decodes on a small pool of its own, keeps results
// (failures too) in a bounded cache keyed by the stored path and the pixel size, and answers painting code at
// once from that cache. The file is never looked at on the main thread, where a hung mount would freeze the
// window: the pool notes the file's identity with each result and checks it again once per generation, so a
// file replaced at the same path is decoded again when its conversation is next shown. Once the application quits no
// decode starts, and one still running ends with the process (AbandonableWork). Lives on the main thread.
class AttachmentThumbnailProvider : public QObject {
    Q_OBJECT

public:
    // Decodes the file at the path to an image that covers the pixel size; a null image when it holds no picture.
    using Decoder = std::function<QImage(const QString& path, QSize pixelSize)>;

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

    // Decodes with ThumbnailDecoder.
    explicit AttachmentThumbnailProvider(QObject* parent = nullptr);
    explicit AttachmentThumbnailProvider(Decoder decoder, QObject* parent = nullptr);
    ~AttachmentThumbnailProvider() override;

    // The cached answer, or loading with one decode queued per file and size. A cached answer of an earlier
    // generation is given at once and checked against the file on the pool. Requests of a generation older than
    // the newest one begun are not queued.
    Result thumbnail(const QString& path, QSize logicalSize, qreal devicePixelRatio, quint64 generation);
    // Drops the queued requests of older generations; decodes already running finish into the cache.
    void beginGeneration(quint64 generation);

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
    struct Pending {
        QString key;
        QString path;
        QSize pixelSize;
        quint64 generation = 0;
        // Set when a cached entry is only being checked: the decode runs only if the file changed.
        std::optional<QString> knownIdentity;
    };

    static QString cacheKey(const QString& path, QSize pixelSize, qreal devicePixelRatio);
    static QString fileIdentity(const QString& path);
    void enqueue(Pending pending);
    void startQueued();
    void finish(const Pending& done, const Entry& entry, bool changed);

    Decoder m_decoder;
    QThreadPool m_pool;
    QCache<QString, Entry> m_cache;
    QList<Pending> m_queue;
    QSet<QString> m_running;
    quint64 m_generation = 0;
};
