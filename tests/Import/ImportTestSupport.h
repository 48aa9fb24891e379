#pragma once

#include "Import/ArchiveParser.h"
#include "Import/ArchiveParserError.h"
#include "Import/ArchiveValidationError.h"
#include "support/TestSupport.h"

#include <QString>
#include <QStringList>
#include <ostream>

// The archive's messages as readable text, for failure output.
inline void PrintTo(const ImportedMessage& message, std::ostream* stream)
{
    QStringList reactions;
    for (const ImportedReaction& reaction : message.reactions)
        reactions << reaction.senderID.value_or(QStringLiteral("-")) + QLatin1Char('/') +
                         reaction.senderDisplayName.value_or(QStringLiteral("-")) + QLatin1Char('/') + reaction.emoji +
                         QLatin1Char('/') + reaction.type.value_or(QStringLiteral("-"));
    *stream << QStringList{message.id,
                           message.senderID,
                           message.senderDisplayName,
                           message.isOutgoing ? QStringLiteral("out") : QStringLiteral("in"),
                           message.bodyText,
                           message.timestamp.toString(Qt::ISODateWithMs),
                           rawValue(message.service),
                           message.attachmentIDs.join(QLatin1Char(',')),
                           message.replyToMessageID.value_or(QStringLiteral("-")),
                           reactions.join(QLatin1Char(';')),
                           message.metadataJSON.value_or(QStringLiteral("-"))}
                   .join(QStringLiteral(" | "))
                   .toStdString();
}

namespace ImportTest {

// How a parse ended: the error's kind and text, or "ok".
struct Outcome {
    QString kind;
    QString text;
};

template <typename Parse> Outcome outcomeOf(Parse parse)
{
    try {
        parse();
        return {QStringLiteral("ok"), {}};
    } catch (const ArchiveValidationError& error) {
        return {QStringLiteral("validation"), error.errorDescription()};
    } catch (const ArchiveParserError& error) {
        static const char* const names[] = {"unreadableFile", "invalidJSON", "unsupportedFileType"};
        return {QString::fromLatin1(names[static_cast<int>(error.kind())]), error.errorDescription()};
    }
}

// A document with the given members of its top-level object, e.g. R"("thread_id": "t")".
inline QByteArray document(const char* members)
{
    return QByteArray("{") + members + "}";
}

} // namespace ImportTest
