/*
 * Splits a day's messages into runs by one sender, gives senders display values and grouping keys,
 * and maps sender labels to avatars. forEachBlock starts a new run wherever senderKey changes, and
 * groupedMessages records each run with indexes relative to the range start. SenderAvatars is
 * built once from the participant list. It then answers lookups by the resolver's grouping key,
 * next by resolved name when that name points to a single person, and finally falls back to the
 * label's own name and handle. The remaining functions read a sender handle from message metadata,
 * build day anchor ids and bound bubble width.
 */
#include "Views/TranscriptGrouping.h"

#include "Contacts/ContactDisplayResolver.h"
#include "Utilities/Calendar.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace TranscriptGrouping {

namespace {

QString nameKey(const QString& name)
{
    return name.trimmed().toCaseFolded();
}

} // namespace

SenderAvatars::SenderAvatars(const QList<ParticipantRecord>& participants, ContactDisplayResolver& resolver)
{
    QList<QString> labels;
    labels.reserve(participants.size());
    for (const ParticipantRecord& participant : participants)
        labels.append(participant.displayName);
    // The people as the header draws them, one avatar for all the labels of one person.
    for (const ContactDisplayResolver::ResolvedParticipant& person : resolver.uniqueParticipants(labels, true))
        m_byKey.insert(person.canonicalKey, {person.displayName, person.avatarHandle});
    for (const QString& label : std::as_const(labels)) {
        const QString key = resolver.groupingKey(label);
        // Labels whose key has no person in m_byKey add no name.
        if (!m_byKey.contains(key))
            continue;
        const QString name = nameKey(resolver.resolvedName(label));
        const auto known = m_keyByName.constFind(name);
        // A name seen with two different keys is stored with an empty key, which marks it as
        // ambiguous. avatar() skips empty keys, so such a name never picks either person.
        if (known == m_keyByName.cend())
            m_keyByName.insert(name, key);
        else if (*known != key)
            m_keyByName.insert(name, QString());
    }
}

SenderAvatar SenderAvatars::avatar(const QString& senderLabel, ContactDisplayResolver& resolver) const
{
    if (const auto byKey = m_byKey.constFind(resolver.groupingKey(senderLabel)); byKey != m_byKey.cend())
        return *byKey;
    if (const auto byName = m_keyByName.constFind(nameKey(senderLabel));
        byName != m_keyByName.cend() && !byName->isEmpty())
        return m_byKey.value(*byName);
    // An unknown sender gets its own resolved name and a handle derived from the label.
    return {resolver.resolvedName(senderLabel), ContactDisplayResolver::avatarHandle(senderLabel)};
}

QString senderDisplayValue(const MessageRecord& message)
{
    // The order is "You" for outgoing, then the trimmed name, then the trimmed id, then "Unknown".
    if (message.isOutgoing)
        return QStringLiteral("You");
    if (const QString name = message.senderDisplayName.trimmed(); !name.isEmpty())
        return name;
    if (const QString id = message.senderID.trimmed(); !id.isEmpty())
        return id;
    return QStringLiteral("Unknown");
}

QString senderKey(const MessageRecord& message, ContactDisplayResolver& resolver)
{
    // The key prefers the id over the name, so messages with one sender id and differing names
    // stay in one run. If the resolver returns an empty key, the lower-cased name is used instead.
    if (message.isOutgoing)
        return QStringLiteral("you");
    if (const QString id = message.senderID.trimmed(); !id.isEmpty())
        return id;
    const QString name = message.senderDisplayName.trimmed();
    const QString base = name.isEmpty() ? QStringLiteral("Unknown") : name;
    const QString key = resolver.groupingKey(base);
    return key.isEmpty() ? base.toLower() : key;
}

QList<MessageSenderBlock> groupedMessages(const QList<MessageRecord>& dayMessages, ContactDisplayResolver& resolver)
{
    return groupedMessages(dayMessages, 0, dayMessages.size(), resolver);
}

void forEachBlock(const QList<MessageRecord>& messages, qsizetype begin, qsizetype end,
                  ContactDisplayResolver& resolver, const std::function<void(qsizetype first, qsizetype last)>& block)
{
    // An empty range yields no runs. Each run is reported as a half-open range: keys A A B over
    // 0..3 give (0,2) and (2,3).
    if (begin >= end)
        return;
    qsizetype first = begin;
    QString openKey = senderKey(messages[begin], resolver);
    for (qsizetype i = begin + 1; i < end; ++i) {
        QString key = senderKey(messages[i], resolver);
        if (key != openKey) {
            block(first, i);
            first = i;
            openKey = std::move(key);
        }
    }
    block(first, end);
}

QList<MessageSenderBlock> groupedMessages(const QList<MessageRecord>& messages, qsizetype begin, qsizetype end,
                                          ContactDisplayResolver& resolver)
{
    QList<MessageSenderBlock> blocks;
    forEachBlock(messages, begin, end, resolver, [&](qsizetype first, qsizetype last) {
        const MessageRecord& opener = messages[first];
        // Positions are relative to begin: with begin 10, message 12 is stored as 2.
        MessageSenderBlock result{opener.id, {}, first - begin, senderDisplayValue(opener), opener.isOutgoing};
        for (qsizetype i = first; i < last; ++i)
            result.messageIndexes.append(i - begin);
        blocks.append(result);
    });
    return blocks;
}

std::optional<QString> sourceHandle(const MessageRecord& message)
{
    // A missing metadata value, text that is not a JSON object, a non-string sender_handle and a
    // blank handle all give none.
    if (!message.metadataJSON)
        return std::nullopt;
    const QByteArrayView bytes = message.metadataJSON.utf8();
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(bytes.data(), bytes.size()));
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue value = document.object().value(QStringLiteral("sender_handle"));
    if (!value.isString())
        return std::nullopt;
    const QString trimmed = value.toString().trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString dayAnchorID(const QDateTime& date, const Calendar& calendar)
{
    // The date is first moved to the calendar's start of day, so the id follows that calendar's
    // day and is zero-padded as day-YYYY-MM-DD.
    const QDate day = calendar.date(calendar.startOfDay(date));
    return QString::asprintf("day-%04d-%02d-%02d", day.year(), day.month(), day.day());
}

qreal maxBubbleWidth(qreal transcriptWidth)
{
    // Bubbles may use 70% of the transcript but never less than 240: width 300 gives 240, width
    // 1000 gives 700.
    return std::max(0.7 * transcriptWidth, 240.0);
}

} // namespace TranscriptGrouping
