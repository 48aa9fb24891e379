#include "Import/ArchiveParserError.h"

ArchiveParserError ArchiveParserError::unreadableFile(const QString& fileName, const QString& reason)
{
    return ArchiveParserError(Kind::unreadableFile,
                              QStringLiteral("Could not read `") + fileName + QStringLiteral("`: ") + reason);
}

ArchiveParserError ArchiveParserError::invalidJSON(const QString& decodingError)
{
    return ArchiveParserError(Kind::invalidJSON,
                              QStringLiteral("The archive JSON could not be decoded: ") + decodingError);
}

ArchiveParserError ArchiveParserError::unsupportedFileType(const QString& extension)
{
    return ArchiveParserError(Kind::unsupportedFileType,
                              QStringLiteral("Unsupported import file type `.") + extension +
                                  QStringLiteral("`. Import a Messages PDF or a ConversationArchive JSON file."));
}
