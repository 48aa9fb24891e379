#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

// The four technical details sent with a support message and shown in the form.
struct SupportTechnicalDetails {
    struct Row {
        QString label;
        QString value;
        bool operator==(const Row&) const = default;
    };

    QString appVersion;
    QString buildNumber;
    // Keeps its name for the service; on Linux it holds the distribution's pretty name.
    QString macosVersion;
    QString architecture;

    bool operator==(const SupportTechnicalDetails&) const = default;

    // The details of this build and machine at the moment of the call.
    static SupportTechnicalDetails current();

    // Empty version or build texts become "unknown"; the architecture is the machine field of uname() up to
    // its first NUL, decoded as UTF-8 with replacement characters, unchanged.
    static SupportTechnicalDetails gathered(const QString& appVersion, const QString& buildNumber,
                                            const QString& systemName, QByteArrayView machineField);

    QList<Row> displayRows() const;
};
