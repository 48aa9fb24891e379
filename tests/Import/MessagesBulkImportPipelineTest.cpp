#include "Import/MessagesBulkImportPipeline.h"
#include "Import/MessagesStoreImportError.h"
#include "Utilities/MorrowlarkLog.h"

#include <QPromise>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

ParsedArchivePayload payloadOf(const QString& id, int messages, qsizetype snapshotBytes = 0)
{
    ParsedArchivePayload payload;
    payload.archive.id = id;
    for (int index = 0; index < messages; ++index)
        payload.archive.messages.append(ImportedMessage{});
    payload.rawData = QByteArray(snapshotBytes, 'x');
    return payload;
}

// Records the batches handed over; a payload whose id starts with "bad" fails in the store.
struct RecordingSink {
    QList<QList<QString>> batches;

    QFuture<QList<BatchImportOutcome>> operator()(const QList<ParsedArchivePayload>& payloads)
    {
        QList<QString> ids;
        QList<BatchImportOutcome> outcomes;
        for (const ParsedArchivePayload& payload : payloads) {
            ids.append(payload.archive.id);
            const bool refused = payload.archive.id.startsWith(QStringLiteral("bad"));
            outcomes.append({payload.archive.id, refused ? QString() : payload.archive.id,
                             refused ? std::make_exception_ptr(std::runtime_error("store refused")) : nullptr});
        }
        batches.append(ids);
        QPromise<QList<BatchImportOutcome>> promise;
        promise.start();
        promise.addResult(outcomes);
        promise.finish();
        return promise.future();
    }
};

} // namespace

TEST(MessagesBulkImportPipelineTest, BatchesCloseAtTheirBoundsAndResultsKeepRequestOrder)
{
    ImportPerformanceTimer timer(QStringLiteral("test"), MorrowlarkLog::importer());
    RecordingSink sink;
    MessagesBulkImportPipeline::Limits limits;
    limits.messages = 10;
    limits.payloads = 3;
    const qint64 oneMessage = MessagesBulkImportPipeline::estimatedBytes(payloadOf(QString(), 1));
    limits.bytes = 20 * oneMessage;
    MessagesBulkImportPipeline pipeline(
        9, [&sink](QList<ParsedArchivePayload> payloads) { return sink(payloads); }, limits, timer);

    pipeline.handOver(0, 100, QStringLiteral("A"), payloadOf(QStringLiteral("a"), 1));
    pipeline.fail(1, 101, std::nullopt, MessagesStoreImportError::threadNotFound());
    pipeline.handOver(2, 102, QStringLiteral("B"), payloadOf(QStringLiteral("bad-b"), 1));
    pipeline.handOver(3, 103, QStringLiteral("C"), payloadOf(QStringLiteral("c"), 1));  // three payloads: full
    pipeline.handOver(4, 104, QStringLiteral("D"), payloadOf(QStringLiteral("d"), 12)); // ten messages: full
    pipeline.handOver(5, 105, QStringLiteral("E"), payloadOf(QStringLiteral("e"), 2));
    // Larger than the byte bound: what is waiting goes first, then this one alone.
    pipeline.handOver(6, 106, QStringLiteral("F"), payloadOf(QStringLiteral("f"), 1, 30 * oneMessage));
    pipeline.handOver(7, 107, QStringLiteral("G"), payloadOf(QStringLiteral("g"), 1));
    pipeline.handOver(8, 108, QStringLiteral("H"), payloadOf(QStringLiteral("bad-h"), 1));
    const MessagesBulkImportResult result = pipeline.finish();

    EXPECT_EQ(sink.batches, (QList<QList<QString>>{{QStringLiteral("a"), QStringLiteral("bad-b"), QStringLiteral("c")},
                                                   {QStringLiteral("d")},
                                                   {QStringLiteral("e")},
                                                   {QStringLiteral("f")},
                                                   {QStringLiteral("g"), QStringLiteral("bad-h")}}));
    EXPECT_EQ(result.importedThreadIDs,
              (QList<QString>{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e"),
                              QStringLiteral("f"), QStringLiteral("g")}));
    EXPECT_EQ(result.failures,
              (QList<MessagesBulkImportFailure>{
                  {101, std::nullopt, QStringLiteral(u"That conversation wasn’t available from Messages on this Mac.")},
                  {102, QStringLiteral("B"), QStringLiteral("store refused")},
                  {108, QStringLiteral("H"), QStringLiteral("store refused")}}));
    EXPECT_EQ(result.requestedCount, 9);
}
