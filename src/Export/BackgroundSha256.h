#pragma once

#include "Export/Sha256.h"

#include <QByteArray>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Hashes files chunk by chunk on a thread of its own while the caller goes on reading and writing the chunks, so
// that a copy costs its reads and writes, not those plus the hashing. The caller fills the buffers it is handed,
// one after the other, and queues each for hashing. Buffers and thread serve file after file: fresh ones for each
// would cost more than the hashing. A file of one chunk is hashed on the caller's thread.
class BackgroundSha256 {
public:
    explicit BackgroundSha256(qsizetype chunkSize);
    ~BackgroundSha256();
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;

    qsizetype chunkSize() const { return m_chunkSize; }
    // Starts a new digest, dropping what an unfinished one had queued.
    void restart(qint64 expectedSize);
    // The buffer for the next chunk, of chunkSize() bytes; waits while the hashing thread still reads it.
    char* nextBuffer();
    // Queues the first `size` bytes of the buffer last handed out.
    void addChunk(qsizetype size);
    // Waits for every queued chunk; the digest as 64 lower-case hexadecimal digits.
    QString hexResult();

private:
    static constexpr int bufferCount = 4;

    void waitUntilHashed(std::unique_lock<std::mutex>& lock);
    void hashQueuedChunks();

    qsizetype m_chunkSize;
    bool m_inBackground = false;
    std::vector<QByteArray> m_buffers;
    std::vector<qsizetype> m_sizes;
    Sha256 m_hash;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Chunks handed to the hashing thread and chunks it has finished, counted from the first.
    qint64 m_queued = 0;
    qint64 m_hashed = 0;
    bool m_finishing = false;
    std::thread m_thread;
};
