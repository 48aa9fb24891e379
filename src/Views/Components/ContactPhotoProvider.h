#pragma once

#include "Utilities/ScreenRequestQueue.h"

#include <QByteArray>
#include <QCache>
#include <QHashFunctions>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QThreadPool>

#include <memory>
#include <optional>

class DecodingWorkers;

// The application's one source of contact photos: has decoding workers decode them, from a small pool of its own that
// waits for their answers, cuts them to circles of the asked diameter, and keeps the circles, and the photos that did
// not decode, in a bounded cache that painting code reads at once. The photo bytes come from contacts folders and are
// hostile until decoded, so this process never decodes them. A photo is decoded once per diameter; one that fails is
// not tried again at any diameter, and one whose decode ended its worker (a crash or a limit) is logged once and never
// sent again in this session. Requests wait in the order the screen asks for them: each surface that draws photos (an
// avatar painter) brackets a paint of all it shows with beginFrame and endFrame, and a photo that the frame did not ask
// for again has scrolled away, so its request is dropped before it reaches a worker unless another surface shows it.
// Lives on the main thread.
class ContactPhotoProvider : public QObject {
    Q_OBJECT

public:
    static constexpr int decoderThreads = 2;
    // Photo bytes count too, since the cache keeps them as keys.
    static constexpr qsizetype cacheBytes = 64 * 1024 * 1024;

    // Created on first use, on the main thread; decodes with the application's workers (DecodingWorkers::shared()).
    static ContactPhotoProvider& shared();

    explicit ContactPhotoProvider(std::shared_ptr<DecodingWorkers> workers, QObject* parent = nullptr);
    ~ContactPhotoProvider() override;

    using Surface = quint64;

    // The photo scaled to cover a circle of that many pixels, centred, transparent outside it; a null image when it
    // does not decode. Nothing while it is being decoded, with one decode queued per photo and diameter, shown by the
    // surface.
    std::optional<QImage> photo(const QByteArray& bytes, int pixelDiameter, Surface surface);
    // Around a paint of every photo the surface shows: its queued photos that the paint did not ask for again are
    // dropped at the end.
    void beginFrame(Surface surface);
    void endFrame(Surface surface);

    qsizetype queuedCount() const { return m_queue.size(); }
    // Blocks until nothing is queued or running and the results are in the cache; for tests and benchmarks.
    void waitForIdle();

signals:
    // A decode ended; painting code that was given nothing asks again.
    void photoReady();

private:
    struct Key {
        QByteArray bytes;
        // Zero stands for the photo at any diameter, the key of its failure.
        int diameter = 0;

        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& key, size_t seed = 0) { return qHashMulti(seed, key.bytes, key.diameter); }
    };

    void startQueued();
    void finish(const Key& key, const QImage& circle, const QString& workerEnding);

    std::shared_ptr<DecodingWorkers> m_workers;
    // Photos whose decode ended a worker; the bytes are shared with the contacts that hold them.
    QSet<QByteArray> m_workerEnders;
    QThreadPool m_pool;
    QCache<Key, QImage> m_cache;
    ScreenRequestQueue<Key, Key> m_queue;
    QSet<Key> m_running;
};
