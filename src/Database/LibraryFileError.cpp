/*
 * Builds the user-facing texts for library file failures: each factory fills its message with the
 * given path, and diskFull also sets the flag that callers read through isDiskFull.
 */
#include "Database/LibraryFileError.h"

LibraryFileError LibraryFileError::couldNotCreateFolder(const QString& path)
{
    return LibraryFileError(QStringLiteral("Could not create the folder `%1`.").arg(path));
}

LibraryFileError LibraryFileError::couldNotWriteFile(const QString& path, const QString& reason)
{
    return LibraryFileError(QStringLiteral("Could not write the file `%1`: %2").arg(path, reason));
}

LibraryFileError LibraryFileError::couldNotListFolder(const QString& path)
{
    return LibraryFileError(QStringLiteral("Could not list the folder `%1`.").arg(path));
}

LibraryFileError LibraryFileError::diskFull(const QString& libraryFolder)
{
    LibraryFileError error(QStringLiteral("There isn\u2019t enough free space on the disk that holds your library "
                                          "(\u201C%1\u201D). Free up some space, then import again.")
                               .arg(libraryFolder));
    // Only this factory sets the flag, which lets callers tell a full disk apart from other write
    // failures.
    error.m_diskFull = true;
    return error;
}
