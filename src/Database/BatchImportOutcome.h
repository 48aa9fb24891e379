#pragma once

#include <QString>
#include <exception>

// What became of one payload of a batched import: stored (no error) or failed with the error it threw.
struct BatchImportOutcome {
    QString archiveID;
    // The id the conversation is stored under, once stored.
    QString threadID;
    std::exception_ptr error;

    bool imported() const { return !error; }
};
