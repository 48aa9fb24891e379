/*
 * Builds the export's user-facing error texts, each naming the item and the system's reason.
 */
#include "Export/ExportFileError.h"

#include <cstring>

ExportFileError ExportFileError::couldNotCreateFolder(const QString& path, const QString& reason)
{
    return ExportFileError(QStringLiteral("Could not create the folder “%1”: %2").arg(path, reason));
}

ExportFileError ExportFileError::couldNotCreateFile(const QString& path, const QString& reason)
{
    return ExportFileError(QStringLiteral("Could not create the file “%1”: %2").arg(path, reason));
}

ExportFileError ExportFileError::couldNotWrite(const QString& name, const QString& reason)
{
    return ExportFileError(QStringLiteral("Could not write “%1”: %2").arg(name, reason));
}

ExportFileError ExportFileError::couldNotCopy(const QString& name, const QString& reason)
{
    return ExportFileError(QStringLiteral("Could not copy “%1” into the export: %2").arg(name, reason));
}

QString ExportFileError::systemText(int errorNumber)
{
    // strerror's text is decoded with the local 8-bit encoding.
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}
