#include "Import/MessagesChatPrefetcher.h"

#include "Import/MessagesBulkImportPipeline.h"
#include "Import/MessagesChatLoader.h"
#include "Import/MessagesStoreImportError.h"
#include "Import/MessagesStorePrivateCopy.h"
#include "Import/PreparedMessagesImportState.h"

#include "Database/SQLiteDatabase.h"

#include <QThread>
#include <algorithm>

namespace {

// A little more than the batches the pipeline hands to the store, so the next batch is loaded while one is written.
constexpr qsizetype maxHeldChats = 256;
constexpr qint64 maxHeldBytes = qint64(48) * 1024 * 1024;

} // namespace

MessagesChatPrefetcher::MessagesChatPrefetcher(PreparedMessagesImportState& state, QList<Request> requests, int threads)
    : m_state(state), m_requests(std::move(requests)), m_slots(static_cast<size_t>(m_requests.size()))
{
    for (int index = 0; index < std::max(threads, 1); ++index)
        m_databases.push_back(MessagesStorePrivateCopy::open(state.tempDirectoryURL()));
    for (const std::unique_ptr<SQLiteDatabase>& database : m_databases)
        m_threads.emplace_back([this, connection = database.get()] { work(*connection); });
}

MessagesChatPrefetcher::~MessagesChatPrefetcher()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

int MessagesChatPrefetcher::threadsToUse()
{
    return std::clamp(QThread::idealThreadCount() - 2, 1, 4);
}

bool MessagesChatPrefetcher::mayLoadMore() const
{
    // The chat to be taken next is always loaded, however much is held, so taking never waits on a full window.
    return m_next < m_requests.size() &&
           (m_next == m_taken || (m_next < m_taken + maxHeldChats && m_heldBytes < maxHeldBytes));
}

void MessagesChatPrefetcher::work(SQLiteDatabase& database)
{
    // Resolutions depend on the handle alone, so a cache per thread gives what the shared one would.
    ResolvedHandleCache handles;
    const MessagesChatLoader loader(database, m_state.schema(), m_state.messagesFolderURL(), m_state.contactResolver(),
                                    handles);
    for (;;) {
        qsizetype position = 0;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || m_next >= m_requests.size() || mayLoadMore(); });
            if (m_stopping || m_next >= m_requests.size())
                return;
            position = m_next++;
        }
        const Request& request = m_requests.at(position);
        Slot loaded;
        try {
            if (!request.candidate)
                throw MessagesStoreImportError::threadNotFound();
            loaded.payload = loader.loadPayload(request.chatID, *request.candidate);
            loaded.bytes = MessagesBulkImportPipeline::estimatedBytes(*loaded.payload);
        } catch (...) {
            loaded.error = std::current_exception();
        }
        loaded.done = true;
        {
            std::lock_guard lock(m_mutex);
            m_heldBytes += loaded.bytes;
            m_slots[static_cast<size_t>(position)] = std::move(loaded);
        }
        m_changed.notify_all();
    }
}

ParsedArchivePayload MessagesChatPrefetcher::take(qsizetype position)
{
    Slot slot;
    {
        std::unique_lock lock(m_mutex);
        Slot& waiting = m_slots.at(static_cast<size_t>(position));
        m_changed.wait(lock, [&waiting] { return waiting.done; });
        slot = std::move(waiting);
        waiting = Slot();
        m_taken = position + 1;
        m_heldBytes -= slot.bytes;
    }
    m_changed.notify_all();
    if (slot.error)
        std::rethrow_exception(slot.error);
    return std::move(*slot.payload);
}
