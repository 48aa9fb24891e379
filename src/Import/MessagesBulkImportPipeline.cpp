#include "Import/MessagesBulkImportPipeline.h"

#include "Database/LibraryFileError.h"
#include "Utilities/MorrowlarkError.h"

#include <stdexcept>

MessagesBulkImportPipeline::MessagesBulkImportPipeline(int total, BatchSink sink, const Limits& limits,
                                                       ImportPerformanceTimer& timer, Finish finish)
    : m_total(total), m_sink(std::move(sink)), m_finish(std::move(finish)), m_limits(limits), m_timer(timer),
      m_settled(static_cast<size_t>(std::max(total, 0)))
{
}

QString MessagesBulkImportPipeline::localizedDescription(const std::exception& error)
{
    if (const auto* ours = dynamic_cast<const MorrowlarkError*>(&error))
        return ours->errorDescription();
    return QString::fromUtf8(error.what());
}

qint64 MessagesBulkImportPipeline::estimatedBytes(const ParsedArchivePayload& payload)
{
    // Texts are held as UTF-16; every message also carries a few small allocations of its own.
    constexpr qint64 perMessage = 256;
    qint64 bytes = payload.rawData.size();
    for (const ImportedMessage& message : payload.archive.messages) {
        bytes += perMessage + 2 * (message.id.size() + message.senderID.size() + message.senderDisplayName.size() +
                                   message.bodyText.size() + (message.metadataJSON ? message.metadataJSON->size() : 0));
    }
    return bytes;
}

void MessagesBulkImportPipeline::handOver(int position, qint64 chatID, const std::optional<QString>& title,
                                          ParsedArchivePayload&& payload)
{
    if (stopped())
        return;
    const qint64 bytes = estimatedBytes(payload);
    const qsizetype messageCount = payload.archive.messages.size();
    // A payload that would overflow the batch starts the next one; one larger than the bound goes alone.
    if (!m_filling.payloads.isEmpty() && m_filling.bytes + bytes > m_limits.bytes)
        send();
    m_filling.payloads.append(std::move(payload));
    m_filling.chats.append({position, chatID, title, messageCount});
    m_filling.messages += messageCount;
    m_filling.bytes += bytes;
    if (m_filling.messages >= m_limits.messages || m_filling.payloads.size() >= m_limits.payloads ||
        m_filling.bytes >= m_limits.bytes)
        send();
}

void MessagesBulkImportPipeline::fail(int position, qint64 chatID, const std::optional<QString>& title,
                                      const std::exception& error)
{
    m_settled.at(static_cast<size_t>(position)).failure =
        MessagesBulkImportFailure{chatID, title, localizedDescription(error)};
}

void MessagesBulkImportPipeline::send()
{
    if (m_filling.payloads.isEmpty())
        return;
    // One batch being written and one waiting are enough to keep the store busy; more would only hold memory.
    if (m_inFlight.size() >= 2)
        collectOldest();
    m_inFlight.push_back({m_sink(std::move(m_filling.payloads)), std::move(m_filling.chats)});
    m_filling = Batch();
}

void MessagesBulkImportPipeline::collectOldest()
{
    if (m_inFlight.empty())
        return;
    const InFlight batch = std::move(m_inFlight.front());
    m_inFlight.pop_front();
    QList<BatchImportOutcome> outcomes;
    std::exception_ptr batchError;
    try {
        outcomes = batch.outcomes.result();
    } catch (...) {
        batchError = std::current_exception();
    }
    for (qsizetype index = 0; index < batch.chats.size(); ++index) {
        const Pending& chat = batch.chats.at(index);
        Settled& settled = m_settled.at(static_cast<size_t>(chat.position));
        const std::exception_ptr error =
            batchError ? batchError
                       : (index < outcomes.size() ? outcomes.at(index).error
                                                  : std::make_exception_ptr(std::runtime_error("not stored")));
        if (!error) {
            settled.threadID = outcomes.at(index).threadID;
            m_timer.mark(QStringLiteral("archive parsed + stored"), chat.messageCount);
            continue;
        }
        try {
            std::rethrow_exception(error);
        } catch (const LibraryFileError& thrown) {
            if (!thrown.isDiskFull())
                settled.failure = MessagesBulkImportFailure{chat.chatID, chat.title, localizedDescription(thrown)};
            else if (!m_libraryFailure)
                m_libraryFailure = thrown.errorDescription();
        } catch (const std::exception& thrown) {
            settled.failure = MessagesBulkImportFailure{chat.chatID, chat.title, localizedDescription(thrown)};
        }
    }
}

MessagesBulkImportResult MessagesBulkImportPipeline::finish()
{
    send();
    while (!m_inFlight.empty())
        collectOldest();
    if (m_finish)
        m_finish();
    MessagesBulkImportResult result;
    result.requestedCount = m_total;
    result.libraryFailure = m_libraryFailure;
    for (const Settled& settled : m_settled) {
        if (settled.threadID)
            result.importedThreadIDs.append(*settled.threadID);
        else if (settled.failure)
            result.failures.append(*settled.failure);
    }
    return result;
}
