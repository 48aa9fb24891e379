#include "Import/ArchiveParser.h"

#include "Import/MessagesPDFImporter.h"

#include "Import/ArchiveParserError.h"
#include "Import/ArchiveValidator.h"
#include "Import/ConversationArchiveReader.h"
#include "Models/JSONValueDecodingError.h"

#include <QFile>
#include <QFileInfo>

ParsedArchivePayload ArchiveParser::parse(const QByteArray& data, const std::optional<QString>& sourceFilename)
{
    ConversationArchiveDTO document;
    try {
        document = ConversationArchiveReader::decode(data);
    } catch (const JSONValueDecodingError& error) {
        throw ArchiveParserError::invalidJSON(error.errorDescription());
    }
    return ParsedArchivePayload{ArchiveValidator::validate(document, sourceFilename), data,
                                ImportSourceKind::jsonArchive, std::nullopt};
}

ParsedArchivePayload ArchiveParser::parseMessagesPDF(const QByteArray& data, const QString& sourceFilename,
                                                     const QString& extension)
{
    Q_UNUSED(extension);
    return ParsedArchivePayload{MessagesPDFImporter::parse(data, sourceFilename), data, ImportSourceKind::messagesPDF,
                                std::nullopt};
}

ParsedArchivePayload ArchiveParser::parseFile(const QString& filePath)
{
    const QFileInfo info(filePath);
    const QString fileName = info.fileName();
    // Only regular files are opened: a FIFO or device would block or never end.
    if (info.exists() && !info.isFile())
        throw ArchiveParserError::unreadableFile(fileName, QStringLiteral("It is not a regular file."));
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw ArchiveParserError::unreadableFile(fileName, file.errorString());
    if (file.size() > maximumFileSize) {
        throw ArchiveParserError::unreadableFile(
            fileName, QStringLiteral("The file is larger than %1 MB.").arg(maximumFileSize / (1024 * 1024)));
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ArchiveParserError::unreadableFile(fileName, file.errorString());

    const QString extension = info.suffix();
    const QString lowered = extension.toLower();
    if (lowered == u"json")
        return parse(data, fileName);
    if (lowered == u"pdf")
        return parseMessagesPDF(data, fileName, extension);
    throw ArchiveParserError::unsupportedFileType(extension);
}
