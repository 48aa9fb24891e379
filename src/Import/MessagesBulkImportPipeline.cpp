#include "Import/MessagesBulkImportPipeline.h"

#include "Utilities/MorrowlarkError.h"

#include <stdexcept>

MessagesBulkImportPipeline::MessagesBulkImportPipeline(int total, BatchSink sink, const Limits& limits,
                                                       ImportPerformanceTimer& timer)
    : m_total(total), m_sink(std::move(sink)), m_limits(limits), m_timer(timer),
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
    // The store may still be writing the batch before; holding a third would exceed the bound.
    collect();
    m_inFlightChats = std::move(m_filling.chats);
    m_inFlight = m_sink(std::move(m_filling.payloads));
    m_filling = Batch();
}

void MessagesBulkImportPipeline::collect()
{
    if (!m_inFlight)
        return;
    QList<BatchImportOutcome> outcomes;
    std::exception_ptr batchError;
    try {
        outcomes = m_inFlight->result();
    } catch (...) {
        batchError = std::current_exception();
    }
    m_inFlight.reset();
    for (qsizetype index = 0; index < m_inFlightChats.size(); ++index) {
        const Pending& chat = m_inFlightChats.at(index);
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
        } catch (const std::exception& thrown) {
            settled.failure = MessagesBulkImportFailure{chat.chatID, chat.title, localizedDescription(thrown)};
        }
    }
    m_inFlightChats.clear();
}

MessagesBulkImportResult MessagesBulkImportPipeline::finish()
{
    send();
    collect();
    MessagesBulkImportResult result;
    result.requestedCount = m_total;
    for (const Settled& settled : m_settled) {
        if (settled.threadID)
            result.importedThreadIDs.append(*settled.threadID);
        else if (settled.failure)
            result.failures.append(*settled.failure);
    }
    return result;
}
