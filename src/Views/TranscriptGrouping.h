#pragma once

#include "Models/StoredRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class Calendar;
class ContactDisplayResolver;

// One run of consecutive messages of one sender within one day.
struct MessageSenderBlock {
    QString id;
    QList<qsizetype> messageIndexes; // positions in the day's message list
    qsizetype startIndex = 0;
    QString senderDisplayValue;
    bool isOutgoing = false;

    friend bool operator==(const MessageSenderBlock&, const MessageSenderBlock&) = default;
};

// The rules by which the transcript groups and labels messages.
namespace TranscriptGrouping {

QString senderDisplayValue(const MessageRecord& message);
QString senderKey(const MessageRecord& message, ContactDisplayResolver& resolver);
// The sender blocks of one day's messages, in order.
QList<MessageSenderBlock> groupedMessages(const QList<MessageRecord>& dayMessages, ContactDisplayResolver& resolver);
// Calls back with each block of messages[begin, end) as [first, last) positions, allocating nothing.
void forEachBlock(const QList<MessageRecord>& messages, qsizetype begin, qsizetype end,
                  ContactDisplayResolver& resolver, const std::function<void(qsizetype first, qsizetype last)>& block);
// The same for the day held by messages[begin, end); positions stay relative to begin.
QList<MessageSenderBlock> groupedMessages(const QList<MessageRecord>& messages, qsizetype begin, qsizetype end,
                                          ContactDisplayResolver& resolver);
// The trimmed "sender_handle" of a message's metadata object; nothing when missing, blank or not a string.
std::optional<QString> sourceHandle(const MessageRecord& message);
// "day-2024-03-07"
QString dayAnchorID(const QDateTime& date, const Calendar& calendar);
// The larger of 0.7 of the transcript's width and 240 points.
qreal maxBubbleWidth(qreal transcriptWidth);

} // namespace TranscriptGrouping
