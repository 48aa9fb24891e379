#pragma once

#include "Utilities/ImportPerformanceTimer.h"

#include <QSaveFile>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

// One payload's rows written inside an open transaction, and what is left to do once they are committed.
struct StagedArchiveImport {
    std::optional<ImportPerformanceTimer> timer;
    // The id the conversation is stored under.
    QString threadID;
    // Written aside; put in place only after the commit. Absent when the payload stored nothing.
    std::unique_ptr<QSaveFile> snapshot;
    // The change to the source-identity cache, applied only once the rows are kept.
    QSet<QString> removedIdentities;
    QSet<QString> insertedIdentities;
    qint64 storedMessageCount = 0;
};
