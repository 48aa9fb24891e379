#pragma once

#include "Utilities/MorrowlarkError.h"

#include <QString>

// A file or folder of the library that could not be created or written.
class LibraryFileError : public MorrowlarkError {
public:
    explicit LibraryFileError(QString text) : m_text(std::move(text)) {}

    static LibraryFileError couldNotCreateFolder(const QString& path);
    static LibraryFileError couldNotWriteFile(const QString& path, const QString& reason);
    static LibraryFileError couldNotListFolder(const QString& path);
    // The disk that holds the library has no room left; said once for a whole import.
    static LibraryFileError diskFull(const QString& libraryFolder);

    bool isDiskFull() const { return m_diskFull; }
    QString errorDescription() const override { return m_text; }

private:
    QString m_text;
    bool m_diskFull = false;
};
