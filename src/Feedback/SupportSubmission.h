#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// The body of one support request.
struct SupportSubmission {
    QString topic;
    // Left out of the body when absent.
    std::optional<QString> replyEmail;
    QString message;
    QString appVersion;
    QString buildNumber;
    QString macosVersion;
    QString architecture;
    QString timestamp;

    bool operator==(const SupportSubmission&) const = default;

    // ISO 8601 in UTC with whole seconds and "Z", e.g. "2026-05-04T09:30:00Z".
    static QString timestampText(const QDateTime& moment);

    // Compact JSON with the keys in the order of the fields above.
    QByteArray jsonBody() const;
};
