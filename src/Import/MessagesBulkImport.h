#pragma once

#include <QList>
#include <QString>
#include <optional>

// One report of a bulk import's progress.
struct MessagesBulkImportProgress {
    enum class Phase { preparing, importing, finishing };

    Phase phase = Phase::preparing;
    int completedCount = 0;
    int totalCount = 0;
    std::optional<QString> chatTitle;

    friend bool operator==(const MessagesBulkImportProgress&, const MessagesBulkImportProgress&) = default;
};

// One requested chat that could not be imported or stored.
struct MessagesBulkImportFailure {
    qint64 chatID = 0;
    std::optional<QString> chatTitle;
    QString errorDescription;

    friend bool operator==(const MessagesBulkImportFailure&, const MessagesBulkImportFailure&) = default;
};

struct MessagesBulkImportResult {
    QList<QString> importedThreadIDs;
    QList<MessagesBulkImportFailure> failures;
    int requestedCount = 0;
    // Why the run stopped when the library itself could take no more (a full disk): said once, the chats it left
    // out are not listed among the failures.
    std::optional<QString> libraryFailure = std::nullopt;

    friend bool operator==(const MessagesBulkImportResult&, const MessagesBulkImportResult&) = default;
};
