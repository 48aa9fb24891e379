#pragma once

#include "Import/MessagesChatCandidate.h"
#include "Models/ImportedConversationArchive.h"

#include <QList>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class PreparedMessagesImportState;
class SQLiteDatabase;

// Loads the requested chats of a prepared copy ahead of a bulk import on threads of their own, each with its own
// connection to the copy and its own handle cache, and gives them back in request order. About a batch's worth of
// chats waits to be taken at most, so loading goes on while the store writes, and memory stays bounded.
class MessagesChatPrefetcher {
public:
    struct Request {
        qint64 chatID = 0;
        // Absent for a chat that is not in the copy's list; taking it throws threadNotFound.
        std::optional<MessagesChatCandidate> candidate;
    };

    // Opens the connections here (their errors are thrown) and starts loading.
    MessagesChatPrefetcher(PreparedMessagesImportState& state, QList<Request> requests, int threads);
    // Stops loading; chats being loaded are finished and dropped.
    ~MessagesChatPrefetcher();

    MessagesChatPrefetcher(const MessagesChatPrefetcher&) = delete;
    MessagesChatPrefetcher& operator=(const MessagesChatPrefetcher&) = delete;

    // The payload of the request at `position`, waiting for it; throws the error that stopped its loading.
    // Positions are taken in increasing order.
    ParsedArchivePayload take(qsizetype position);

    // As many loading threads as the machine has cores to spare beside the store and the importer.
    static int threadsToUse();

private:
    struct Slot {
        std::optional<ParsedArchivePayload> payload;
        qint64 bytes = 0;
        std::exception_ptr error;
        bool done = false;
    };

    void work(SQLiteDatabase& database);
    bool mayLoadMore() const;

    PreparedMessagesImportState& m_state;
    const QList<Request> m_requests;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;
    qsizetype m_next = 0;
    qsizetype m_taken = 0;
    // Loaded and not yet taken.
    qint64 m_heldBytes = 0;
    bool m_stopping = false;
    std::vector<std::unique_ptr<SQLiteDatabase>> m_databases;
    std::vector<std::thread> m_threads;
};
