#include "Database/ArchiveImportError.h"

ArchiveImportError ArchiveImportError::repeatedMessageID(const QString& id)
{
    return ArchiveImportError(QStringLiteral("The conversation has two messages with the id “%1”.").arg(id));
}
