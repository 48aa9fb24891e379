#pragma once

#include <QString>
#include <exception>

// What became of one payload of a batched import: stored (no error) or failed with the error it threw.
struct BatchImportOutcome {
    QString archiveID;
    std::exception_ptr error;

    bool imported() const { return !error; }
};
