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
