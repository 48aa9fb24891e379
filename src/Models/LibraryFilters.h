#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The library list's filter; the default value is the empty filter, which lists everything.
struct LibraryFilters {
    QString keyword;
    std::optional<QDateTime> startDate;
    std::optional<QDateTime> endDate;
    std::optional<QString> participantID;
    bool hasAttachmentsOnly = false;

    friend bool operator==(const LibraryFilters&, const LibraryFilters&) = default;
};
