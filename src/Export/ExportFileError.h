#pragma once

#include "Utilities/MorrowlarkError.h"

#include <QString>

// A file or folder of an export that could not be made or written; the reason is the system's own text.
class ExportFileError : public MorrowlarkError {
public:
    explicit ExportFileError(QString text) : m_text(std::move(text)) {}

    static ExportFileError couldNotCreateFolder(const QString& path, const QString& reason);
    static ExportFileError couldNotCreateFile(const QString& path, const QString& reason);
    static ExportFileError couldNotWrite(const QString& name, const QString& reason);
    static ExportFileError couldNotCopy(const QString& name, const QString& reason);
    // The system's text for an error number.
    static QString systemText(int errorNumber);

    QString errorDescription() const override { return m_text; }

private:
    QString m_text;
};
