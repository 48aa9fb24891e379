#include "Import/MessagesAttachmentResolver.h"

#include "Import/MessagesStoreText.h"

#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace {

QString attachmentColumnOr(const MessagesStoreSchema& schema, const QString& column)
{
    return schema.hasColumn(QStringLiteral("attachment"), column) ? QStringLiteral("attachment.") + column
                                                                  : QStringLiteral("NULL");
}

bool extensionIn(const QString& extension, std::initializer_list<const char*> list)
{
    for (const char* candidate : list) {
        if (extension == QLatin1String(candidate))
            return true;
    }
    return false;
}

QString lastPathComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QStringLiteral("/"))
        return {};
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// The text after the last "/", trimmed; empty when the text ends with one.
QString lastPiece(const QString& text)
{
    return text.mid(text.lastIndexOf(QLatin1Char('/')) + 1).trimmed();
}

// Whether a cleaned path lies below a cleaned folder.
bool isInside(const QString& path, const QString& folder)
{
    const QString inside = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.size() > inside.size() && path.startsWith(inside);
}

} // namespace

MessagesAttachmentResolver::MessagesAttachmentResolver(QString messagesFolder)
    : m_messagesFolder(messagesFolder.isEmpty() ? QString()
                                                : QDir::cleanPath(QFileInfo(messagesFolder).absoluteFilePath()))
{
}

std::optional<QString> MessagesAttachmentResolver::resolvePath(const std::optional<QString>& storedName) const
{
    const std::optional<QString> name = MessagesStoreText::trimmedNonBlank(storedName);
    if (!name || name->contains(QChar(u'\0')) || m_messagesFolder.isEmpty())
        return std::nullopt;
    QString path = *name;
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (scheme.match(path).hasMatch()) {
        const QUrl url(path, QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty())
            return std::nullopt;
        path = url.toLocalFile();
        if (path.contains(QChar(u'\0')))
            return std::nullopt;
    }

    // Folders copied from a Mac keep their attachments inside, whether the database names them from the home folder
    // or, in older databases, with the owner's absolute home path.
    static const QRegularExpression platformForm(QStringLiteral("^(?:~|/Users/[^/]+)/Library/Messages/"));
    const QRegularExpressionMatch platform = platformForm.match(path);
    QString joined;
    if (platform.hasMatch())
        joined = m_messagesFolder + QLatin1Char('/') + path.mid(platform.capturedLength());
    else if (path.startsWith(QStringLiteral("~/")))
        joined = QDir::homePath() + path.mid(1);
    else if (path.startsWith(QLatin1Char('/')))
        joined = path;
    else
        joined = m_messagesFolder + QLatin1Char('/') + path;

    // The database is outside input: whatever it names must stay inside the imported folder. The text is checked
    // first, so that a path elsewhere is refused without touching the disk; then the real path, so that a link
    // inside the folder cannot lead out of it. A folder that is itself reached through a link keeps working.
    const QString cleaned = QDir::cleanPath(joined);
    const std::optional<QString> realFolderPath = realFolder(m_messagesFolder);
    if (!realFolderPath || (!isInside(cleaned, m_messagesFolder) && !isInside(cleaned, *realFolderPath)))
        return std::nullopt;
    const std::optional<QString> real = realPath(cleaned);
    if (!real || !isInside(*real, *realFolderPath))
        return std::nullopt;
    return real;
}

std::optional<QString> MessagesAttachmentResolver::realFolder(const QString& cleanedPath) const
{
    const auto known = m_realFolders.constFind(cleanedPath);
    if (known != m_realFolders.cend())
        return *known;
    const std::optional<QString> real = realPath(cleanedPath);
    m_realFolders.insert(cleanedPath, real);
    return real;
}

std::optional<QString> MessagesAttachmentResolver::realPath(const QString& cleanedPath) const
{
    if (!cleanedPath.startsWith(QLatin1Char('/')))
        return std::nullopt;
    if (cleanedPath.size() == 1)
        return cleanedPath;
    const qsizetype slash = cleanedPath.lastIndexOf(QLatin1Char('/'));
    const std::optional<QString> parent = realFolder(slash == 0 ? QStringLiteral("/") : cleanedPath.left(slash));
    if (!parent)
        return std::nullopt;
    const QString candidate =
        (parent->size() == 1 ? QString() : *parent) + QLatin1Char('/') + cleanedPath.mid(slash + 1);
    const QByteArray encoded = QFile::encodeName(candidate);
    struct stat status {};
    if (::lstat(encoded.constData(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? std::optional<QString>(candidate) : std::nullopt;
    if (!S_ISLNK(status.st_mode))
        return candidate;
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(encoded.constData(), nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    return QFile::decodeName(resolved.get());
}

AttachmentKind MessagesAttachmentResolver::inferKind(const std::optional<QString>& path, const QString& filename,
                                                     const std::optional<QString>& mimeType,
                                                     const std::optional<QString>& uti)
{
    if (mimeType) {
        if (mimeType->startsWith(QStringLiteral("image/")))
            return AttachmentKind::image;
        if (mimeType->startsWith(QStringLiteral("video/")))
            return AttachmentKind::video;
        if (mimeType->startsWith(QStringLiteral("audio/")))
            return AttachmentKind::audio;
        if (*mimeType == QStringLiteral("text/html"))
            return AttachmentKind::link;
    }
    const QString type = uti.value_or(QString()).toLower();
    if (type.contains(QStringLiteral("image")))
        return AttachmentKind::image;
    if (type.contains(QStringLiteral("movie")) || type.contains(QStringLiteral("video")))
        return AttachmentKind::video;
    if (type.contains(QStringLiteral("audio")))
        return AttachmentKind::audio;
    if (type.contains(QStringLiteral("url")) || type.contains(QStringLiteral("link")))
        return AttachmentKind::link;

    const QString extension = QFileInfo(lastPathComponent(path ? *path : filename)).suffix().toLower();
    if (extensionIn(extension, {"jpg", "jpeg", "png", "gif", "heic", "webp"}))
        return AttachmentKind::image;
    if (extensionIn(extension, {"mov", "mp4", "m4v", "avi"}))
        return AttachmentKind::video;
    if (extensionIn(extension, {"m4a", "mp3", "wav", "aac"}))
        return AttachmentKind::audio;
    if (extensionIn(extension, {"webloc", "url"}))
        return AttachmentKind::link;
    return AttachmentKind::file;
}

QList<QString> MessagesAttachmentResolver::orderedUniqueIDs(const QList<ImportedAttachment>& attachments)
{
    QList<QString> ids;
    for (const ImportedAttachment& attachment : orderedUnique(attachments))
        ids.append(attachment.id);
    return ids;
}

QList<ImportedAttachment> MessagesAttachmentResolver::orderedUnique(const QList<ImportedAttachment>& attachments)
{
    QList<ImportedAttachment> unique;
    QSet<QString> seen;
    for (const ImportedAttachment& attachment : attachments) {
        if (!seen.contains(attachment.id)) {
            seen.insert(attachment.id);
            unique.append(attachment);
        }
    }
    return unique;
}

QMap<qint64, QList<ImportedAttachment>>
MessagesAttachmentResolver::loadAttachments(qint64 chatID, SQLiteDatabase& database,
                                            const MessagesStoreSchema& schema) const
{
    QMap<qint64, QList<ImportedAttachment>> attachments;
    if (!schema.hasTable(QStringLiteral("message_attachment_join")) || !schema.hasTable(QStringLiteral("attachment")))
        return attachments;
    SQLiteStatement statement(
        database, QStringLiteral("SELECT maj.message_id, attachment.ROWID, ") +
                      attachmentColumnOr(schema, QStringLiteral("filename")) + QStringLiteral(", ") +
                      attachmentColumnOr(schema, QStringLiteral("mime_type")) + QStringLiteral(", ") +
                      attachmentColumnOr(schema, QStringLiteral("transfer_name")) + QStringLiteral(", ") +
                      attachmentColumnOr(schema, QStringLiteral("uti")) +
                      QStringLiteral(" FROM chat_message_join cmj JOIN message_attachment_join maj ON maj.message_id = "
                                     "cmj.message_id JOIN attachment ON attachment.ROWID = maj.attachment_id WHERE "
                                     "cmj.chat_id = ?1 ORDER BY maj.message_id ASC, attachment.ROWID ASC;"));
    statement.bindInt64(1, chatID);
    while (statement.step()) {
        const qint64 messageRowID = statement.int64(0);
        const qint64 attachmentRowID = statement.int64(1);
        const std::optional<QString> storedName = MessagesStoreText::trimmedNonBlank(statement.optionalText(2));
        const std::optional<QString> mimeType = MessagesStoreText::trimmedNonBlank(statement.optionalText(3));
        const std::optional<QString> transferName = MessagesStoreText::trimmedNonBlank(statement.optionalText(4));
        const std::optional<QString> uti = MessagesStoreText::trimmedNonBlank(statement.optionalText(5));

        const std::optional<QString> localPath = resolvePath(storedName);
        // A name from the database may carry folders of its own; only its last component names the file.
        QString filename = transferName ? lastPiece(*transferName) : QString();
        if (filename.isEmpty() && localPath)
            filename = lastPathComponent(*localPath);
        if (filename.isEmpty() && storedName)
            filename = lastPiece(*storedName);
        if (filename.isEmpty())
            filename = QStringLiteral("Attachment ") + QString::number(attachmentRowID);

        ImportedAttachment attachment;
        attachment.id = QStringLiteral("messages-attachment-") + QString::number(attachmentRowID);
        attachment.type = inferKind(localPath, filename, mimeType, uti);
        attachment.filename = filename;
        attachment.localPath = localPath;
        attachment.mimeType = mimeType;
        if (storedName && storedName->startsWith(QStringLiteral("http")))
            attachment.url = storedName;
        attachments[messageRowID].append(std::move(attachment));
    }
    return attachments;
}
