#pragma once

#include "App/ImportSheetServices.h"
#include "Import/MessagesStoreImportError.h"

#include <QString>
#include <exception>
#include <optional>

// An importer failure as the sheet tells them apart: the importer's kind when it is one, and the error's text.
struct ImportSheetFailure {
    std::optional<MessagesStoreImportError::Kind> kind;
    QString description;

    static ImportSheetFailure from(const std::exception_ptr& error);
};

// What the import sheet and its run say: access notes, failures, progress and counts. The sheet's model inherits
// them, so they read as the model's own.
class ImportSheetTexts {
public:
    // Between the parts of a summary line.
    static inline const QString bullet = QStringLiteral(" • ");

    static std::optional<QString> contactsMessage(MessagesContactAccessState state, bool demo);
    static QString describeAutoDetectFailure(const ImportSheetFailure& failure);
    static QString humanReadableAutoDetectFailure(const ImportSheetFailure& failure);
    static QString humanReadableManualSelectionFailure(const ImportSheetFailure& failure);
    static QString humanReadableImportFailure(const ImportSheetFailure& failure);
    static QString bulkImportProgressMessage(const MessagesBulkImportProgress& progress);
    static QString bulkImportCompletionMessage(const MessagesBulkImportResult& result);
    static QString chatMessageCountText(int count);
    static std::optional<QString> simplifiedContactTitle(const QString& raw);
    static QString formattedCount(qint64 count);
    static void logAutoDetect(const QString& message);
    static const QString& contactsUsageMessage();
    static const QString& folderPanelMessage();
};
