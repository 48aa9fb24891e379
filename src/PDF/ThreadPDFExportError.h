#pragma once

#include "Utilities/MorrowlarkError.h"

#include <QString>

// The PDF export's only failure: no PDF document could be opened on the destination.
class ThreadPDFExportError : public MorrowlarkError {
public:
    enum class Kind { failedToCreateContext };

    explicit ThreadPDFExportError(Kind kind) : m_kind(kind) {}
    static ThreadPDFExportError failedToCreateContext() { return ThreadPDFExportError(Kind::failedToCreateContext); }

    Kind kind() const { return m_kind; }
    QString errorDescription() const override;

    friend bool operator==(const ThreadPDFExportError& a, const ThreadPDFExportError& b)
    {
        return a.m_kind == b.m_kind;
    }

private:
    Kind m_kind;
};
