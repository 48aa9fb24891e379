#pragma once

#include "Models/StoredRecords.h"

#include <QDateTime>
#include <QHash>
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

// The name and key of the avatar beside a sender's bubbles.
struct SenderAvatar {
    QString displayName;
    QString handle;

    friend bool operator==(const SenderAvatar&, const SenderAvatar&) = default;
};

// The avatars of a conversation's other participants, found by what a message's sender label may call them: a
// handle of theirs (or of their contact), their whole stored label, or the name their label shows when nobody
// else in the conversation has it. So a person has the colour and the photo of their tile in the header and the
// sidebar beside their bubbles too, whichever of these their messages were stored with.
class SenderAvatars {
public:
    SenderAvatars() = default;
    SenderAvatars(const QList<ParticipantRecord>& participants, ContactDisplayResolver& resolver);

    // The avatar of the participant the label names, else the label's own name and handle.
    SenderAvatar avatar(const QString& senderLabel, ContactDisplayResolver& resolver) const;

private:
    QHash<QString, SenderAvatar> m_byKey;
    // By case-folded name; an empty key for a name that two people share.
    QHash<QString, QString> m_keyByName;
};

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
