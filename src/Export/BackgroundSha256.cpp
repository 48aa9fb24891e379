/*
 * Hashes a file's chunks through a ring of four buffers that the caller and one hashing thread
 * share. m_mutex guards the m_queued and m_hashed counters, and m_changed wakes whichever side
 * waits. Each file needs restart, then nextBuffer and addChunk for every chunk, then hexResult. A
 * file no larger than one chunk is hashed inline in the first buffer.
 */
#include "Export/BackgroundSha256.h"

BackgroundSha256::BackgroundSha256(qsizetype chunkSize)
    : m_chunkSize(chunkSize), m_buffers(1, QByteArray(chunkSize, Qt::Uninitialized))
{
}

BackgroundSha256::~BackgroundSha256()
{
    // The thread exists only after a restart that went to the background.
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void BackgroundSha256::restart(qint64 expectedSize)
{
    std::unique_lock lock(m_mutex);
    waitUntilHashed(lock);
    m_hash.reset();
    // With a chunk size of 1 MiB, an expected size of exactly 1 MiB is hashed inline, and one byte
    // more goes to the background.
    m_inBackground = expectedSize > m_chunkSize;
    // A running thread stays for later files, so buffers and sizes are set up only once.
    if (!m_inBackground || m_thread.joinable())
        return;
    while (m_buffers.size() < bufferCount)
        m_buffers.emplace_back(m_chunkSize, Qt::Uninitialized);
    m_sizes.assign(bufferCount, 0);
    m_thread = std::thread([this] { hashQueuedChunks(); });
}

char* BackgroundSha256::nextBuffer()
{
    if (!m_inBackground)
        return m_buffers.front().data();
    std::unique_lock lock(m_mutex);
    // The buffer last held the chunk `bufferCount` places back, which must be hashed before it is filled again.
    m_changed.wait(lock, [&] { return m_hashed + bufferCount > m_queued; });
    return m_buffers[static_cast<size_t>(m_queued % bufferCount)].data();
}

void BackgroundSha256::addChunk(qsizetype size)
{
    if (!m_inBackground) {
        // The inline path always uses the first buffer, the one nextBuffer handed out.
        m_hash.addData(QByteArrayView(m_buffers.front().constData(), size));
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_sizes[static_cast<size_t>(m_queued % bufferCount)] = size;
        ++m_queued;
    }
    m_changed.notify_all();
}

QString BackgroundSha256::hexResult()
{
    std::unique_lock lock(m_mutex);
    waitUntilHashed(lock);
    return m_hash.hexResult();
}

void BackgroundSha256::waitUntilHashed(std::unique_lock<std::mutex>& lock)
{
    m_changed.wait(lock, [&] { return m_hashed == m_queued; });
}

void BackgroundSha256::hashQueuedChunks()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_finishing || m_hashed < m_queued; });
        if (m_finishing)
            return;
        const auto index = static_cast<size_t>(m_hashed % bufferCount);
        const QByteArrayView chunk(m_buffers[index].constData(), m_sizes[index]);
        // Unlocking lets the caller fill the other slots. nextBuffer does not hand this slot out
        // again until m_hashed passes it.
        lock.unlock();
        m_hash.addData(chunk);
        lock.lock();
        ++m_hashed;
        m_changed.notify_all();
    }
}
