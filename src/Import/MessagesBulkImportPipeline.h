#pragma once

#include "Database/BatchImportOutcome.h"
#include "Import/MessagesBulkImport.h"
#include "Models/ImportedConversationArchive.h"
#include "Utilities/ImportPerformanceTimer.h"

#include <QFuture>
#include <QList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

// Carries a bulk import's payloads to the store in batches and collects what became of every requested chat.
// A batch is handed over whole once it is full; while the store writes it, the next one waits at the store (which
// prepares it meanwhile) and the importer loads a third, so at most three batches are held at a time.
class MessagesBulkImportPipeline {
public:
    // Stores one batch of payloads and tells, per payload, whether it was stored.
    using BatchSink = std::function<QFuture<QList<BatchImportOutcome>>(QList<ParsedArchivePayload>)>;
    // Runs once after the last batch was stored.
    using Finish = std::function<void()>;

    // A batch is handed over once it reaches any of these; a payload larger than the byte bound goes alone.
    struct Limits {
        qint64 messages = 50000;
        qsizetype payloads = 200;
        qint64 bytes = 32 * 1024 * 1024;
    };

    MessagesBulkImportPipeline(int total, BatchSink sink, const Limits& limits, ImportPerformanceTimer& timer,
                               Finish finish = {});

    // Nothing is handed over once the library could take no more; the importer stops loading chats then.
    bool stopped() const { return m_libraryFailure.has_value(); }
    void handOver(int position, qint64 chatID, const std::optional<QString>& title, ParsedArchivePayload&& payload);
    void fail(int position, qint64 chatID, const std::optional<QString>& title, const std::exception& error);
    // Hands over what is left, waits for every batch and returns the result in request order.
    MessagesBulkImportResult finish();

    // What a payload holds in memory, roughly: its snapshot bytes and its texts.
    static qint64 estimatedBytes(const ParsedArchivePayload& payload);
    static QString localizedDescription(const std::exception& error);

private:
    struct Pending {
        int position = 0;
        qint64 chatID = 0;
        std::optional<QString> title;
        qsizetype messageCount = 0;
    };
    struct Batch {
        QList<ParsedArchivePayload> payloads;
        QList<Pending> chats;
        qint64 messages = 0;
        qint64 bytes = 0;
    };
    struct Settled {
        std::optional<QString> threadID;
        std::optional<MessagesBulkImportFailure> failure;
    };

    void send();
    // Waits for the oldest batch at the store and settles its chats.
    void collectOldest();

    int m_total;
    BatchSink m_sink;
    Finish m_finish;
    Limits m_limits;
    ImportPerformanceTimer& m_timer;
    Batch m_filling;
    struct InFlight {
        QFuture<QList<BatchImportOutcome>> outcomes;
        QList<Pending> chats;
    };
    std::deque<InFlight> m_inFlight;
    std::vector<Settled> m_settled;
    std::optional<QString> m_libraryFailure;
};
