#include "Views/TranscriptModel.h"

#include "Contacts/ContactDisplayResolver.h"
#include "Utilities/AppFormatters.h"
#include "Utilities/Calendar.h"
#include "Utilities/CalendarDayCache.h"
#include "Views/TranscriptGrouping.h"

TranscriptModel::TranscriptModel(QObject* parent) : QAbstractListModel(parent) {}

void TranscriptModel::setResolver(ContactDisplayResolver* resolver)
{
    if (m_resolver)
        disconnect(m_resolver, nullptr, this, nullptr);
    m_resolver = resolver;
    if (m_resolver)
        connect(m_resolver, &ContactDisplayResolver::changed, this, &TranscriptModel::rebuildBlocks);
    rebuildBlocks();
}

void TranscriptModel::setThread(const ThreadDetail& thread)
{
    beginResetModel();
    m_thread = thread;
    buildRows();
    endResetModel();
}

void TranscriptModel::buildRows()
{
    m_rows.clear();
    m_rowByMessageID.clear();
    m_rowByDay.clear();
    const QList<MessageRecord>& messages = m_thread.messages;
    m_rows.reserve(messages.size() + messages.size() / 8 + 1);
    m_rowByMessageID.reserve(messages.size());
    const Calendar calendar = Calendar::current();
    CalendarDayCache days(calendar);
    qsizetype dayBegin = 0;
    while (dayBegin < messages.size()) {
        const CalendarDayCache::Day day = days.dayOf(messages[dayBegin].timestamp);
        qsizetype dayEnd = dayBegin + 1;
        while (dayEnd < messages.size() && days.dayOf(messages[dayEnd].timestamp).start == day.start)
            ++dayEnd;
        TranscriptRow heading;
        heading.kind = TranscriptRow::Kind::day;
        heading.messageIndex = dayBegin;
        heading.day = day.start;
        m_rowByDay.insert(day.start.toMSecsSinceEpoch(), int(m_rows.size()));
        m_rows.append(heading);
        for (qsizetype i = dayBegin; i < dayEnd; ++i) {
            TranscriptRow row;
            row.messageIndex = i;
            row.day = day.start;
            if (!m_rowByMessageID.contains(messages[i].id))
                m_rowByMessageID.insert(messages[i].id, int(m_rows.size()));
            m_rows.append(row);
        }
        dayBegin = dayEnd;
    }
    rebuildBlocks();
}

void TranscriptModel::rebuildBlocks()
{
    if (m_rows.isEmpty())
        return;
    ContactDisplayResolver fallback;
    ContactDisplayResolver& resolver = m_resolver ? *m_resolver : fallback;
    const QList<MessageRecord>& messages = m_thread.messages;
    for (int dayRow = 0; dayRow < m_rows.size();) {
        const qsizetype begin = m_rows[dayRow].messageIndex;
        int end = dayRow + 1;
        while (end < m_rows.size() && m_rows[end].kind == TranscriptRow::Kind::message)
            ++end;
        const qsizetype count = end - dayRow - 1;
        for (const MessageSenderBlock& block :
             TranscriptGrouping::groupedMessages(messages, begin, begin + count, resolver)) {
            for (qsizetype k = 0; k < block.messageIndexes.size(); ++k) {
                TranscriptRow& row = m_rows[dayRow + 1 + block.messageIndexes[k]];
                row.isOutgoing = block.isOutgoing;
                row.isFirstInBlock = k == 0;
                row.isLastInRun = k == block.messageIndexes.size() - 1;
                row.senderDisplayValue = block.senderDisplayValue;
            }
        }
        dayRow = end;
    }
    emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    emit namesChanged();
}

int TranscriptModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TranscriptModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TranscriptRow& entry = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        if (entry.kind == TranscriptRow::Kind::day)
            return AppFormatters::transcriptDayHeader().string(entry.day);
        return message(index.row()).bodyText;
    case Qt::AccessibleTextRole:
        return accessibleText(index.row());
    case RowKindRole:
        return int(entry.kind);
    case MessageIDRole:
        return entry.kind == TranscriptRow::Kind::message ? QVariant(message(index.row()).id) : QVariant();
    case DayAnchorRole:
        return TranscriptGrouping::dayAnchorID(entry.day, Calendar::current());
    default:
        return {};
    }
}

std::optional<int> TranscriptModel::rowForMessage(const QString& messageID) const
{
    const auto found = m_rowByMessageID.constFind(messageID);
    if (found == m_rowByMessageID.cend())
        return std::nullopt;
    return *found;
}

std::optional<int> TranscriptModel::rowForDay(const QDateTime& dayStart) const
{
    const auto found = m_rowByDay.constFind(dayStart.toMSecsSinceEpoch());
    if (found == m_rowByDay.cend())
        return std::nullopt;
    return *found;
}

QString TranscriptModel::senderName(int row) const
{
    const TranscriptRow& entry = m_rows[row];
    if (!m_resolver)
        return entry.senderDisplayValue;
    return m_resolver->resolvedName(entry.senderDisplayValue);
}

QString TranscriptModel::accessibleText(int row) const
{
    const TranscriptRow& entry = m_rows[row];
    if (entry.kind == TranscriptRow::Kind::day)
        return AppFormatters::transcriptDayHeader().string(entry.day);
    const MessageRecord& record = message(row);
    QStringList parts;
    parts.append(entry.isOutgoing ? QStringLiteral("You") : senderName(row));
    if (const QString body = record.bodyText.trimmed(); !body.isEmpty())
        parts.append(body);
    for (const AttachmentRecord& attachment : record.attachments)
        parts.append(attachment.filename);
    parts.append(QStringLiteral("Message sent ") + AppFormatters::preciseMessageTimestamp().string(record.timestamp));
    return parts.join(QStringLiteral(", "));
}
