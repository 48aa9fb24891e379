/*
 * Turns a conversation's messages into a flat list of rows: buildRows splits the messages into
 * calendar days, each a heading row followed by its message rows, and assignBlocks then marks each
 * message row with its sender block. setThread resets the model around a new conversation. A
 * change of resolver reruns only the avatar collection and the block marking, and announces it
 * with dataChanged and namesChanged. The look-up from message id to row is built on first use and
 * dropped with every rebuild of rows. The look-up from a day's start to its heading row fills as
 * the rows are built.
 */
#include "Views/TranscriptModel.h"

#include "Contacts/ContactDisplayResolver.h"
#include "Utilities/AppFormatters.h"
#include "Utilities/BackgroundRelease.h"
#include "Utilities/Calendar.h"
#include "Utilities/CalendarDayCache.h"
#include "Views/TranscriptGrouping.h"

TranscriptModel::TranscriptModel(QObject* parent) : QAbstractListModel(parent) {}

void TranscriptModel::setResolver(ContactDisplayResolver* resolver)
{
    // Cuts every connection from the old resolver to this model, so its changes stop rebuilding
    // blocks here.
    if (m_resolver)
        disconnect(m_resolver, nullptr, this, nullptr);
    m_resolver = resolver;
    if (m_resolver)
        connect(m_resolver, &ContactDisplayResolver::changed, this, &TranscriptModel::rebuildBlocks);
    // Runs even with no rows, because the avatars depend on the resolver whether or not there are
    // rows.
    rebuildBlocks();
}

void TranscriptModel::collectSenderAvatars()
{
    // With no resolver the avatars stay empty, and senderAvatar builds each avatar from the label
    // instead.
    m_senderAvatars = m_resolver ? TranscriptGrouping::SenderAvatars(m_thread.participants, *m_resolver)
                                 : TranscriptGrouping::SenderAvatars();
}

void TranscriptModel::setThread(const ThreadDetail& thread)
{
    beginResetModel();
    // The view model frees the previous messages off the main thread only when no view holds them any more.
    ThreadDetail previous = std::exchange(m_thread, thread);
    // Only a conversation that held messages is passed on; an empty one simply goes out of scope
    // here.
    if (!previous.messages.isEmpty())
        releaseInBackground(std::move(previous));
    collectSenderAvatars();
    buildRows();
    endResetModel();
}

void TranscriptModel::buildRows()
{
    m_rows.clear();
    m_days.clear();
    m_rowByMessageID.clear();
    m_rowByDay.clear();
    const QList<MessageRecord>& messages = m_thread.messages;
    // One row per message, plus one heading for every eight messages; the list grows past this
    // when days hold fewer messages.
    m_rows.reserve(messages.size() + messages.size() / 8 + 1);
    const Calendar calendar = Calendar::current();
    CalendarDayCache days(calendar);
    qint32 dayBegin = 0;
    const auto count = qint32(messages.size());
    // Days are taken in message order: a day runs from its first message to the first message at
    // or past that day's end. So 09:00 and 23:59 of one day, then 00:01 of the next, give a
    // heading, two messages, a heading and one message.
    while (dayBegin < count) {
        const CalendarDayCache::Day day = days.dayOf(messages[dayBegin].timestamp);
        qint32 dayEnd = dayBegin + 1;
        const qint64 dayEndMSecs = day.end.toMSecsSinceEpoch();
        while (dayEnd < count && messages[dayEnd].timestamp.toMSecsSinceEpoch() < dayEndMSecs)
            ++dayEnd;
        const auto dayIndex = qint32(m_days.size());
        m_days.append(day.start);
        // A day that turns up again in a later run replaces its earlier heading row here.
        m_rowByDay.insert(day.start.toMSecsSinceEpoch(), int(m_rows.size()));
        // A heading row carries its day's first message in both index fields; assignBlocks reads
        // its messageIndex to find where that day's messages start.
        m_rows.append(TranscriptRow{TranscriptRow::Kind::day, false, false, false, dayBegin, dayBegin, dayIndex});
        for (qint32 i = dayBegin; i < dayEnd; ++i)
            m_rows.append(TranscriptRow{TranscriptRow::Kind::message, false, false, false, i, i, dayIndex});
        dayBegin = dayEnd;
    }
    // The id look-up was cleared above; rowForMessage builds it again on its next call.
    m_hasMessageIndex = false;
    assignBlocks();
}

void TranscriptModel::rebuildBlocks()
{
    collectSenderAvatars();
    if (m_rows.isEmpty())
        return;
    assignBlocks();
    // Any row may have changed its flags or its sender label, so the whole range is announced,
    // while the rows themselves stay.
    emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    emit namesChanged();
}

void TranscriptModel::assignBlocks()
{
    ContactDisplayResolver fallback;
    // Without a resolver, a default-constructed one groups the senders for this pass only.
    ContactDisplayResolver& resolver = m_resolver ? *m_resolver : fallback;
    const QList<MessageRecord>& messages = m_thread.messages;
    // The rows are walked a day at a time. dayRow is a heading, and the message rows after it, up
    // to the next heading, hold consecutive messages starting at the heading's messageIndex.
    for (int dayRow = 0; dayRow < m_rows.size();) {
        const qsizetype begin = m_rows[dayRow].messageIndex;
        int end = dayRow + 1;
        while (end < m_rows.size() && m_rows[end].kind == TranscriptRow::Kind::message)
            ++end;
        const qsizetype count = end - dayRow - 1;
        const int firstRow = dayRow + 1;
        // Blocks come back as message positions; subtracting begin maps them to rows after the
        // heading. A heading on row 10 with messageIndex 40 puts message 42 on row 13.
        TranscriptGrouping::forEachBlock(messages, begin, begin + count, resolver,
                                         [&](qsizetype first, qsizetype last) {
                                             // The whole block takes its direction from its first
                                             // message.
                                             const bool outgoing = messages[first].isOutgoing;
                                             for (qsizetype i = first; i < last; ++i) {
                                                 TranscriptRow& row = m_rows[firstRow + int(i - begin)];
                                                 row.isOutgoing = outgoing;
                                                 row.isFirstInBlock = i == first;
                                                 row.isLastInRun = i == last - 1;
                                                 // Each row keeps the block's first message, so
                                                 // senderDisplayValue names every row of a block by
                                                 // the same sender.
                                                 row.blockFirstMessage = qint32(first);
                                             }
                                         });
        dayRow = end;
    }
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
            return AppFormatters::transcriptDayHeader().string(day(index.row()));
        return message(index.row()).bodyText;
    case Qt::AccessibleTextRole:
        return accessibleText(index.row());
    case RowKindRole:
        return int(entry.kind);
    case MessageIDRole:
        // A heading row has no id and gets an invalid variant.
        return entry.kind == TranscriptRow::Kind::message ? QVariant(message(index.row()).id) : QVariant();
    case DayAnchorRole:
        // Message rows get their day's anchor too, taken from the day they belong to.
        return TranscriptGrouping::dayAnchorID(day(index.row()), Calendar::current());
    default:
        return {};
    }
}

std::optional<int> TranscriptModel::rowForMessage(const QString& messageID) const
{
    if (!m_hasMessageIndex) {
        // Built on the first look-up rather than with the rows, which keeps it out of the first paint. Walked
        // backwards so that the first occurrence of a repeated id is the one kept, with one insert each.
        m_rowByMessageID.reserve(m_thread.messages.size());
        for (auto row = qint32(m_rows.size()) - 1; row >= 0; --row) {
            if (m_rows[row].kind == TranscriptRow::Kind::message)
                m_rowByMessageID.insert(m_thread.messages[m_rows[row].messageIndex].id, row);
        }
        m_hasMessageIndex = true;
    }
    const auto found = m_rowByMessageID.constFind(messageID);
    if (found == m_rowByMessageID.cend())
        return std::nullopt;
    return *found;
}

std::optional<int> TranscriptModel::rowForDay(const QDateTime& dayStart) const
{
    // The key is the exact millisecond of the day's start, so a time later in the day finds
    // nothing.
    const auto found = m_rowByDay.constFind(dayStart.toMSecsSinceEpoch());
    if (found == m_rowByDay.cend())
        return std::nullopt;
    return *found;
}

QString TranscriptModel::senderDisplayValue(int row) const
{
    return TranscriptGrouping::senderDisplayValue(m_thread.messages[m_rows[row].blockFirstMessage]);
}

QString TranscriptModel::senderName(int row) const
{
    if (!m_resolver)
        return senderDisplayValue(row);
    // The resolver turns the stored sender label into the name that is shown.
    return m_resolver->resolvedName(senderDisplayValue(row));
}

TranscriptGrouping::SenderAvatar TranscriptModel::senderAvatar(int row) const
{
    const QString label = senderDisplayValue(row);
    // With no resolver, the label itself gives both the name and the avatar's handle.
    if (!m_resolver)
        return {label, ContactDisplayResolver::avatarHandle(label)};
    return m_senderAvatars.avatar(label, *m_resolver);
}

QString TranscriptModel::accessibleText(int row) const
{
    const TranscriptRow& entry = m_rows[row];
    if (entry.kind == TranscriptRow::Kind::day)
        return AppFormatters::transcriptDayHeader().string(day(row));
    const MessageRecord& record = message(row);
    QStringList parts;
    // Outgoing rows read as "You"; other rows read as the resolved name of their block's sender.
    parts.append(entry.isOutgoing ? QStringLiteral("You") : senderName(row));
    // A blank or whitespace-only body adds nothing.
    if (const QString body = record.bodyText.trimmed(); !body.isEmpty())
        parts.append(body);
    for (const AttachmentRecord& attachment : record.attachments)
        parts.append(attachment.filename);
    parts.append(QStringLiteral("Message sent ") + AppFormatters::preciseMessageTimestamp().string(record.timestamp));
    // For example: sender name, Hello, photo.jpg, Message sent followed by the precise time.
    return parts.join(QStringLiteral(", "));
}
