#include "Import/ArchiveValidator.h"

#include "Import/ArchiveValidationError.h"
#include "Models/JSONEncodingError.h"
#include "Models/JSONTextWriter.h"
#include "Utilities/StringHelpers.h"

#include <QCollator>
#include <QSet>
#include <algorithm>

namespace {

std::optional<QString> nilIfBlank(const std::optional<QString>& text)
{
    return text ? ::nilIfBlank(*text) : std::nullopt;
}

// Ids are equal when canonically equivalent, so lookups and duplicate checks key on the composed form.
QString identityKey(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

QString quoted(const QString& text)
{
    return QLatin1Char('`') + text + QLatin1Char('`');
}

int digitsValue(QStringView text, qsizetype start, qsizetype count)
{
    if (start + count > text.size())
        return -1;
    int value = 0;
    for (qsizetype i = start; i < start + count; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < u'0' || unit > u'9')
            return -1;
        value = value * 10 + (unit - u'0');
    }
    return value;
}

// The checks that participant and attachment entries share, in order; a refused entry does not take its id.
bool acceptEntry(const QString& id, const QString& requiredText, const QString& noun, const QString& requiredKey,
                 const QString& listKey, QSet<QString>& acceptedIDs, QList<QString>& issues)
{
    if (id.isEmpty()) {
        issues.append(noun + QStringLiteral(" entries must include a non-empty `id`."));
        return false;
    }
    if (requiredText.isEmpty()) {
        issues.append(noun + QLatin1Char(' ') + quoted(id) + QStringLiteral(" must include a non-empty `") +
                      requiredKey + QStringLiteral("`."));
        return false;
    }
    const QString key = identityKey(id);
    if (acceptedIDs.contains(key)) {
        issues.append(QStringLiteral("Duplicate ") + noun.toLower() + QStringLiteral(" id ") + quoted(id) +
                      QStringLiteral(" found in `") + listKey + QStringLiteral("`."));
        return false;
    }
    acceptedIDs.insert(key);
    return true;
}

// "Message `id`", built only when a message has something to report.
struct MessagePrefix {
    const QString& id;
};

QString operator+(const MessagePrefix& prefix, const QString& text)
{
    return QStringLiteral("Message ") + quoted(prefix.id) + text;
}

// Snapshots are written in order, and a stable sort of a sorted list changes nothing.
template <typename Iterator, typename Less> void sortStablyUnlessSorted(Iterator first, Iterator last, Less less)
{
    if (!std::is_sorted(first, last, less))
        std::stable_sort(first, last, less);
}

bool characterAt(QStringView text, qsizetype index, char16_t expected)
{
    return index < text.size() && text[index].unicode() == expected;
}

} // namespace

std::optional<QDateTime> ArchiveValidator::parseTimestamp(QStringView text)
{
    // yyyy-MM-ddTHH:mm:ss[.fraction](Z|±HH:mm|±HHmm)
    const int year = digitsValue(text, 0, 4);
    const int month = digitsValue(text, 5, 2);
    const int day = digitsValue(text, 8, 2);
    const int hour = digitsValue(text, 11, 2);
    const int minute = digitsValue(text, 14, 2);
    const int second = digitsValue(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || !characterAt(text, 4, u'-') ||
        !characterAt(text, 7, u'-') || !(characterAt(text, 10, u'T') || characterAt(text, 10, u't')) ||
        !characterAt(text, 13, u':') || !characterAt(text, 16, u':'))
        return std::nullopt;
    qsizetype position = 19;
    int milliseconds = 0;
    if (characterAt(text, position, u'.')) {
        ++position;
        const qsizetype fractionStart = position;
        while (position < text.size() && text[position].unicode() >= u'0' && text[position].unicode() <= u'9') {
            if (position - fractionStart < 3)
                milliseconds = milliseconds * 10 + (text[position].unicode() - u'0');
            ++position;
        }
        const qsizetype fractionDigits = position - fractionStart;
        if (fractionDigits == 0)
            return std::nullopt;
        for (qsizetype i = fractionDigits; i < 3; ++i)
            milliseconds *= 10;
    }
    int offsetSeconds = 0;
    if (characterAt(text, position, u'Z') || characterAt(text, position, u'z')) {
        ++position;
    } else if (characterAt(text, position, u'+') || characterAt(text, position, u'-')) {
        const int sign = text[position].unicode() == u'-' ? -1 : 1;
        const int offsetHours = digitsValue(text, position + 1, 2);
        qsizetype minutesAt = position + 3;
        if (characterAt(text, minutesAt, u':'))
            ++minutesAt;
        const int offsetMinutes = digitsValue(text, minutesAt, 2);
        if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
        position = minutesAt + 2;
    } else {
        return std::nullopt;
    }
    if (position != text.size())
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, milliseconds);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

QList<ImportedParticipant> ArchiveValidator::normalizeParticipants(const QList<ArchiveParticipantDTO>& participants,
                                                                   QList<QString>& issues)
{
    QList<ImportedParticipant> result;
    QSet<QString> acceptedIDs;
    for (const ArchiveParticipantDTO& participant : participants) {
        const QString id = participant.id.trimmed();
        const QString displayName = participant.displayName.trimmed();
        if (acceptEntry(id, displayName, QStringLiteral("Participant"), QStringLiteral("display_name"),
                        QStringLiteral("participants"), acceptedIDs, issues))
            result.append(ImportedParticipant{id, displayName});
    }
    return result;
}

QList<ImportedAttachment> ArchiveValidator::normalizeAttachments(const QList<ArchiveAttachmentDTO>& attachments,
                                                                 QList<QString>& issues)
{
    QList<ImportedAttachment> result;
    QSet<QString> acceptedIDs;
    for (const ArchiveAttachmentDTO& attachment : attachments) {
        const QString id = attachment.id.trimmed();
        const QString filename = attachment.filename.trimmed();
        if (!acceptEntry(id, filename, QStringLiteral("Attachment"), QStringLiteral("filename"),
                         QStringLiteral("attachments"), acceptedIDs, issues))
            continue;
        const AttachmentKind kind =
            attachmentKindFromRaw(attachment.type.trimmed().toLower()).value_or(AttachmentKind::unknown);
        result.append(ImportedAttachment{id, kind, filename, nilIfBlank(attachment.localPath),
                                         nilIfBlank(attachment.mimeType), nilIfBlank(attachment.thumbnail),
                                         nilIfBlank(attachment.url)});
    }
    return result;
}

QList<ImportedMessage> ArchiveValidator::normalizeMessages(const QList<ArchiveMessageDTO>& messages,
                                                           const QHash<QString, ImportedParticipant>& participantLookup,
                                                           const QHash<QString, ImportedAttachment>& attachmentLookup,
                                                           QList<QString>& issues, QList<QString>& warnings)
{
    QList<ImportedMessage> result;
    result.reserve(messages.size());
    QSet<QString> takenIDs;
    takenIDs.reserve(messages.size());
    for (const ArchiveMessageDTO& message : messages) {
        const QString id = message.id.trimmed();
        const QString senderID = message.senderID.trimmed();
        if (id.isEmpty()) {
            issues.append(QStringLiteral("Message entries must include a non-empty `id`."));
            continue;
        }
        const QString key = identityKey(id);
        if (takenIDs.contains(key)) {
            issues.append(QStringLiteral("Duplicate message id ") + quoted(id) +
                          QStringLiteral(" found in `messages`."));
            continue;
        }
        // The id is taken even if a later check fails, so a repeat of it is still reported.
        takenIDs.insert(key);
        const MessagePrefix prefix{id};
        if (senderID.isEmpty()) {
            issues.append(prefix + QStringLiteral(" must include a non-empty `sender_id`."));
            continue;
        }
        const auto sender = participantLookup.constFind(identityKey(senderID));
        if (sender == participantLookup.cend()) {
            issues.append(prefix + QStringLiteral(" references unknown `sender_id` ") + quoted(senderID) +
                          QLatin1Char('.'));
            continue;
        }
        if (message.bodyText.trimmed().isEmpty() && message.attachmentIDs.isEmpty()) {
            issues.append(prefix + QStringLiteral(" must include `body_text` or at least one attachment."));
            continue;
        }
        const std::optional<QDateTime> timestamp = parseTimestamp(message.timestamp);
        if (!timestamp) {
            issues.append(prefix + QStringLiteral(" has invalid `timestamp` ") + quoted(message.timestamp) +
                          QStringLiteral(". Use ISO 8601."));
            continue;
        }
        // References are handed on as declared, once each, so the store links what the document declares.
        QList<QString> attachmentIDs;
        QSet<QString> linkedAttachmentIDs;
        for (const QString& attachmentID : message.attachmentIDs) {
            const auto attachment = attachmentLookup.constFind(identityKey(attachmentID));
            if (attachment == attachmentLookup.cend()) {
                issues.append(prefix + QStringLiteral(" references missing attachment id ") + quoted(attachmentID) +
                              QLatin1Char('.'));
            } else if (!linkedAttachmentIDs.contains(attachment->id)) {
                linkedAttachmentIDs.insert(attachment->id);
                attachmentIDs.append(attachment->id);
            }
        }
        QList<ImportedReaction> reactions;
        for (const ArchiveReactionDTO& reaction : message.reactions.value_or(QList<ArchiveReactionDTO>())) {
            const QString emoji = reaction.emoji.trimmed();
            if (emoji.isEmpty()) {
                warnings.append(prefix +
                                QStringLiteral(" contained a reaction with an empty emoji and it was ignored."));
                continue;
            }
            std::optional<QString> reactionSender = nilIfBlank(reaction.senderID);
            if (reactionSender) {
                const auto participant = participantLookup.constFind(identityKey(*reactionSender));
                if (participant != participantLookup.cend())
                    reactionSender = participant->id;
            }
            reactions.append(ImportedReaction{reactionSender, nilIfBlank(reaction.senderDisplayName), emoji,
                                              nilIfBlank(reaction.type)});
        }
        const QString senderDisplayName = nilIfBlank(message.senderDisplayName).value_or(sender->displayName);
        std::optional<QString> metadataJSON;
        if (message.metadataCompactText) {
            metadataJSON = message.metadataCompactText;
        } else if (message.metadata) {
            try {
                metadataJSON = QString::fromUtf8(JSONTextWriter::compactObject(*message.metadata));
            } catch (const JSONEncodingError&) {
                warnings.append(prefix + QStringLiteral(" metadata could not be serialized and was skipped."));
            }
        }
        result.append(ImportedMessage{id, sender->id, senderDisplayName, message.isOutgoing, message.bodyText,
                                      *timestamp, serviceKindFromRawArchiveValue(message.service), attachmentIDs,
                                      nilIfBlank(message.replyToMessageID), reactions, metadataJSON});
    }
    return result;
}

ImportedConversationArchive ArchiveValidator::validate(const ConversationArchiveDTO& document,
                                                       const std::optional<QString>& sourceFilename)
{
    QList<QString> issues;
    QList<QString> warnings;
    const QString threadID = document.threadID.trimmed();
    const QString threadTitle = document.threadTitle.trimmed();
    if (threadID.isEmpty())
        issues.append(QStringLiteral("`thread_id` must be a non-empty string."));
    if (threadTitle.isEmpty())
        issues.append(QStringLiteral("`thread_title` must be a non-empty string."));
    if (document.participants.isEmpty())
        issues.append(QStringLiteral("`participants` must contain at least one participant."));
    if (document.messages.isEmpty())
        issues.append(QStringLiteral("`messages` must contain at least one message."));

    QList<ImportedParticipant> participants = normalizeParticipants(document.participants, issues);
    QHash<QString, ImportedParticipant> participantLookup;
    for (const ImportedParticipant& participant : participants)
        participantLookup.insert(identityKey(participant.id), participant);
    QList<ImportedAttachment> attachments = normalizeAttachments(document.attachments, issues);
    QHash<QString, ImportedAttachment> attachmentLookup;
    for (const ImportedAttachment& attachment : attachments)
        attachmentLookup.insert(identityKey(attachment.id), attachment);
    QList<ImportedMessage> messages =
        normalizeMessages(document.messages, participantLookup, attachmentLookup, issues, warnings);

    QHash<QString, QString> messageIDs;
    if (std::any_of(messages.cbegin(), messages.cend(),
                    [](const ImportedMessage& message) { return message.replyToMessageID.has_value(); })) {
        messageIDs.reserve(messages.size());
        for (const ImportedMessage& message : messages)
            messageIDs.insert(identityKey(message.id), message.id);
    }
    for (ImportedMessage& message : messages) {
        if (!message.replyToMessageID)
            continue;
        const auto replied = messageIDs.constFind(identityKey(*message.replyToMessageID));
        if (replied != messageIDs.cend()) {
            message.replyToMessageID = *replied;
        } else {
            issues.append(QStringLiteral("Message ") + quoted(message.id) +
                          QStringLiteral(" references missing `reply_to_message_id` ") +
                          quoted(*message.replyToMessageID) + QLatin1Char('.'));
        }
    }
    if (!issues.isEmpty())
        throw ArchiveValidationError(issues);

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    sortStablyUnlessSorted(participants.begin(), participants.end(),
                           [&collator](const ImportedParticipant& a, const ImportedParticipant& b) {
                               return collator.compare(a.displayName, b.displayName) < 0;
                           });
    sortStablyUnlessSorted(attachments.begin(), attachments.end(),
                           [&collator](const ImportedAttachment& a, const ImportedAttachment& b) {
                               return collator.compare(a.filename, b.filename) < 0;
                           });
    sortStablyUnlessSorted(messages.begin(), messages.end(), [](const ImportedMessage& a, const ImportedMessage& b) {
        if (a.timestamp != b.timestamp)
            return a.timestamp < b.timestamp;
        return codePointLess(a.id, b.id);
    });

    return ImportedConversationArchive{threadID,    threadTitle, participants,  messages,
                                       attachments, warnings,    sourceFilename};
}
