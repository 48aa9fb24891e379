#pragma once

#include <QCache>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>

// The application's one source of attachment thumbnails: decodes on a small pool of its own, keeps results
// (failures too) in a bounded cache keyed by the file's identity and the pixel size, and answers painting
// code at once from that cache. Lives on the main thread.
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

    explicit AttachmentThumbnailProvider(QObject* parent = nullptr);
    ~AttachmentThumbnailProvider() override;

    // The cached answer, or loading with one decode queued per file and size. Requests of a generation older
    // than the newest one begun are not queued.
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
    struct Pending {
        QString key;
        QString path;
        QSize pixelSize;
        quint64 generation = 0;
    };

    static QString cacheKey(const QString& path, QSize pixelSize, qreal devicePixelRatio);
    void startQueued();
    void finish(const QString& key, const QString& path, const QImage& image);

    QThreadPool m_pool;
    QCache<QString, QImage> m_cache;
    QList<Pending> m_queue;
    QSet<QString> m_running;
    quint64 m_generation = 0;
};
