#pragma once

#include "Utilities/MorrowlarkError.h"

#include <QList>
#include <QString>

// Every problem that made a conversation-archive document unusable, in the order they were found.
class ArchiveValidationError : public MorrowlarkError {
public:
    explicit ArchiveValidationError(QList<QString> foundIssues) : issues(std::move(foundIssues)) {}

    // One issue per line.
    QString errorDescription() const override { return issues.join(QLatin1Char('\n')); }

    QList<QString> issues;
};
