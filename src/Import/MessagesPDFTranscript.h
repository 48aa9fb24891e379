#pragma once

#include "Import/MessagesPDFLayout.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class MessagesPDFDateParser;

// What one bubble block yields.
struct MessageComponents {
    std::optional<QString> senderDisplayName;
    QString bodyText;
    std::optional<QDateTime> timestamp;

    friend bool operator==(const MessageComponents&, const MessageComponents&) = default;
};

// One message before participants are assigned.
struct MessageDraft {
    std::optional<QString> senderDisplayName;
    bool isOutgoing = false;
    QString bodyText;
    std::optional<QDateTime> timestamp;
    PDFTranscriptAlignment alignment = PDFTranscriptAlignment::left;
    int pageIndex = 0;

    friend bool operator==(const MessageDraft&, const MessageDraft&) = default;
};

struct SenderAndBody {
    QString sender;
    QString body;

    friend bool operator==(const SenderAndBody&, const SenderAndBody&) = default;
};

struct BodyAndTime {
    QString bodyText;
    QString timestampText;

    friend bool operator==(const BodyAndTime&, const BodyAndTime&) = default;
};

// How a reader of a printed transcript tells titles, sender labels, bodies and times apart.
class MessagesPDFTranscript {
public:
    explicit MessagesPDFTranscript(const MessagesPDFDateParser& dates) : m_dates(dates) {}

    static std::optional<QString> normalizedTitle(const std::optional<QString>& title);
    std::optional<QString> inferTitle(const QList<PDFTranscriptBlock>& blocks) const;
    std::optional<QString> senderLabelCandidate(const PDFTranscriptBlock& block) const;
    MessageComponents messageComponents(const PDFTranscriptBlock& block,
                                        const std::optional<QDateTime>& currentDay) const;
    static std::optional<SenderAndBody> inlineSenderAndBody(const QString& line);
    static std::optional<BodyAndTime> trailingTimeSplit(const QString& text);
    static QString fallbackIncomingParticipantName(const QString& inferredTitle, const QList<MessageDraft>& drafts);

    static bool isGenericTitle(const QString& title);
    // Characters as a reader counts them (grapheme clusters), not UTF-16 units.
    static qsizetype characterCount(const QString& text);

private:
    const MessagesPDFDateParser& m_dates;
};
