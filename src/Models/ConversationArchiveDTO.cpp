#include "Models/ConversationArchiveDTO.h"

namespace {

// Days since 1970-01-01 as a proleptic Gregorian date (the days-to-civil algorithm over 400-year eras).
void civilDate(qint64 days, qint64& year, int& month, int& day)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

} // namespace

QString ArchiveMessageDTO::isoMilliseconds(const QDateTime& instant)
{
    constexpr qint64 msecsPerDay = 86'400'000;
    if (instant.isValid()) {
        const qint64 msecs = instant.toMSecsSinceEpoch();
        const qint64 days = msecs >= 0 ? msecs / msecsPerDay : (msecs - msecsPerDay + 1) / msecsPerDay;
        qint64 ofDay = msecs - days * msecsPerDay;
        qint64 year = 0;
        int month = 0;
        int day = 0;
        civilDate(days, year, month, day);
        // Four-digit years only; Qt writes the others in forms of its own.
        if (year >= 1000 && year <= 9999) {
            char16_t text[24];
            const auto put = [&text](int at, qint64 value, int digits) {
                for (int index = at + digits - 1; index >= at; --index, value /= 10)
                    text[index] = static_cast<char16_t>(u'0' + value % 10);
            };
            put(0, year, 4);
            text[4] = u'-';
            put(5, month, 2);
            text[7] = u'-';
            put(8, day, 2);
            text[10] = u'T';
            put(11, ofDay / 3'600'000, 2);
            ofDay %= 3'600'000;
            text[13] = u':';
            put(14, ofDay / 60'000, 2);
            ofDay %= 60'000;
            text[16] = u':';
            put(17, ofDay / 1000, 2);
            text[19] = u'.';
            put(20, ofDay % 1000, 3);
            text[23] = u'Z';
            return QString(reinterpret_cast<const QChar*>(text), 24);
        }
    }
    return instant.toUTC().toString(Qt::ISODateWithMs);
}

ArchiveMessageDTO::ArchiveMessageDTO(const ImportedMessage& message)
    : id(message.id), senderID(message.senderID), senderDisplayName(message.senderDisplayName),
      isOutgoing(message.isOutgoing), bodyText(message.bodyText), timestamp(isoMilliseconds(message.timestamp)),
      service(rawValue(message.service)), attachmentIDs(message.attachmentIDs),
      replyToMessageID(message.replyToMessageID), reactions(QList<ArchiveReactionDTO>()),
      metadata(JSONValue::objectDictionary(message.metadataJSON))
{
    reactions->reserve(message.reactions.size());
    for (const ImportedReaction& reaction : message.reactions)
        reactions->append(
            ArchiveReactionDTO{reaction.senderID, reaction.senderDisplayName, reaction.emoji, reaction.type});
}

ConversationArchiveDTO::ConversationArchiveDTO(const ImportedConversationArchive& archive)
    : threadID(archive.id), threadTitle(archive.title)
{
    participants.reserve(archive.participants.size());
    for (const ImportedParticipant& participant : archive.participants)
        participants.append(ArchiveParticipantDTO{participant.id, participant.displayName});
    messages.reserve(archive.messages.size());
    for (const ImportedMessage& message : archive.messages)
        messages.append(ArchiveMessageDTO(message));
    attachments.reserve(archive.attachments.size());
    for (const ImportedAttachment& attachment : archive.attachments) {
        attachments.append(ArchiveAttachmentDTO{attachment.id, rawValue(attachment.type), attachment.filename,
                                                attachment.localPath, attachment.mimeType, attachment.thumbnail,
                                                attachment.url});
    }
}
