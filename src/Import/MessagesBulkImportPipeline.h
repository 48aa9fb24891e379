#pragma once

#include "Database/BatchImportOutcome.h"
#include "Import/MessagesBulkImport.h"
#include "Models/ImportedConversationArchive.h"
#include "Utilities/ImportPerformanceTimer.h"

#include <QFuture>
#include <QList>
#include <functional>
#include <optional>
#include <vector>

// Carries a bulk import's payloads to the store in batches and collects what became of every requested chat.
// A batch is handed over whole once it is full; while the store writes it, the importer loads the next one,
// so at most two batches (the one being written and the one being filled) are held at a time.
class MessagesBulkImportPipeline {
public:
    // Stores one batch of payloads and tells, per payload, whether it was stored.
    using BatchSink = std::function<QFuture<QList<BatchImportOutcome>>(QList<ParsedArchivePayload>)>;

    // A batch is handed over once it reaches any of these; a payload larger than the byte bound goes alone.
    struct Limits {
        qint64 messages = 50000;
        qsizetype payloads = 200;
        qint64 bytes = 32 * 1024 * 1024;
    };

    MessagesBulkImportPipeline(int total, BatchSink sink, const Limits& limits, ImportPerformanceTimer& timer);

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
    void collect();

    int m_total;
    BatchSink m_sink;
    Limits m_limits;
    ImportPerformanceTimer& m_timer;
    Batch m_filling;
    QList<Pending> m_inFlightChats;
    std::optional<QFuture<QList<BatchImportOutcome>>> m_inFlight;
    std::vector<Settled> m_settled;
};
