#pragma once

#include <QHash>
#include <QString>
#include <optional>

// The names a PDF export prints, resolved by the caller; blank or absent texts fall back to the stored ones.
struct PDFNameResolution {
    std::optional<QString> threadTitle;
    std::optional<QString> participantSummary;
    // Keyed by the message's stored sender display name.
    QHash<QString, QString> senderNames;

    friend bool operator==(const PDFNameResolution&, const PDFNameResolution&) = default;
};
