/*
 * Finds the bundled demo Messages data and prepares demo archives for import. Every lookup passes
 * a canonical-path check that keeps results inside the bundle or resource folder, so links or
 * names that lead outside are rejected. bundledMessagesFolderURL resolves the configured resource
 * name and falls back to the folder holding chat.db, throwing DemoLibrarySeedError when neither
 * exists. preparingDemoArchive gives the single participant other than "You" the chat's title and
 * points attachments at bundled files.
 */
#include "App/DemoLibrarySeedProvider.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QChar curlyApostrophe(0x2019);

// The file's canonical path when it exists and lies inside the folder; links pointing out of it do not count.
std::optional<QString> existingInside(const QString& folder, const QString& candidate)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString path = QFileInfo(candidate).canonicalFilePath();
    // An empty canonical path means the file or the folder does not exist.
    if (root.isEmpty() || path.isEmpty())
        return std::nullopt;
    // Comparing against the root plus a slash keeps a sibling such as "/bundle-extra" from
    // matching "/bundle".
    if (path != root && !path.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    return path;
}

// A name that can only ever denote an entry of the folder it is joined to.
bool isPlainName(const QString& name)
{
    // Rejects dot names, slashes and NUL, so the name cannot climb out of or skip past the folder
    // it is joined to.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(QLatin1Char('/')) &&
           !name.contains(QChar(u'\0'));
}

QString lastPathComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

QString DemoLibrarySeedError::errorDescription() const
{
    return QStringLiteral("Morrowlark couldn") + curlyApostrophe +
           QStringLiteral("t find the bundled demo Messages data named `") + m_resourceName + QStringLiteral("`.");
}

DemoLibrarySeedProvider::DemoLibrarySeedProvider(QString resourceBundleFolder, QString resourceName)
    : m_bundleFolder(std::move(resourceBundleFolder)), m_resourceName(std::move(resourceName))
{
}

std::optional<QString> DemoLibrarySeedProvider::bundleResource(const QString& name, const QString& subfolder) const
{
    if (!isPlainName(name))
        return std::nullopt;
    QDir folder(m_bundleFolder);
    if (!subfolder.isEmpty())
        folder.setPath(folder.filePath(subfolder));
    return existingInside(m_bundleFolder, folder.filePath(name));
}

QString DemoLibrarySeedProvider::bundledMessagesFolderURL() const
{
    // Skipping empty parts ignores doubled and edge slashes. "Demo//Chat/" gives the subfolder
    // "Demo" and the name "Chat", and a name made only of slashes throws.
    QStringList pieces = m_resourceName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        throw DemoLibrarySeedError(m_resourceName);
    const QString name = pieces.takeLast();
    const QString subfolder = pieces.join(QLatin1Char('/'));
    // A subfolder made only of spaces is treated as none.
    if (const auto found = bundleResource(name, subfolder.trimmed().isEmpty() ? QString() : subfolder))
        return *found;
    // As a fallback, the folder that holds a bundled chat.db is used.
    if (const auto database = bundleResource(QStringLiteral("chat.db"), QString()))
        return QFileInfo(*database).absolutePath();
    throw DemoLibrarySeedError(m_resourceName);
}

std::optional<QString> DemoLibrarySeedProvider::bundledAttachmentPath(const ImportedAttachment& attachment,
                                                                      const QString& resourceFolder) const
{
    QString name;
    // The last component of the local path is used first; the filename is used when the path is
    // absent or blank. "a/b/IMG_1.heic" gives "IMG_1.heic".
    if (attachment.localPath && !attachment.localPath->trimmed().isEmpty())
        name = lastPathComponent(*attachment.localPath);
    if (name.trimmed().isEmpty())
        name = lastPathComponent(attachment.filename.trimmed());
    if (!isPlainName(name))
        return std::nullopt;
    const QDir folder(resourceFolder);
    // Tried in order: the resource folder itself, its Attachments folder, then Attachments/IM, and
    // last the bundle root.
    for (const QString& candidate : {folder.filePath(name), folder.filePath(QStringLiteral("Attachments/") + name),
                                     folder.filePath(QStringLiteral("Attachments/IM/") + name)}) {
        if (const auto found = existingInside(resourceFolder, candidate))
            return found;
    }
    return bundleResource(name, QString());
}

ParsedArchivePayload DemoLibrarySeedProvider::preparingDemoArchive(const ParsedArchivePayload& payload,
                                                                   const QString& resourceFolder) const
{
    const ImportedConversationArchive& source = payload.archive;
    const QString title = source.title.trimmed();

    std::optional<QString> counterpart;
    // Participants whose trimmed name is "You" in any case are skipped. The counterpart ends as
    // the last other participant seen.
    int others = 0;
    for (const ImportedParticipant& participant : source.participants) {
        if (QString::compare(participant.displayName.trimmed(), QStringLiteral("You"), Qt::CaseInsensitive) == 0)
            continue;
        ++others;
        counterpart = participant.id;
    }
    // Renaming needs exactly one other participant and a non-blank title, so chats with several
    // other participants keep their names.
    const bool renames = others == 1 && !title.isEmpty();

    ImportedConversationArchive archive = source;
    if (renames) {
        for (ImportedParticipant& participant : archive.participants) {
            if (participant.id == *counterpart)
                participant.displayName = title;
        }
        for (ImportedMessage& message : archive.messages) {
            if (message.senderID == *counterpart)
                message.senderDisplayName = title;
        }
    }
    // Attachments that are found nowhere keep their original path.
    for (ImportedAttachment& attachment : archive.attachments) {
        if (const auto path = bundledAttachmentPath(attachment, resourceFolder))
            attachment.localPath = *path;
    }
    ParsedArchivePayload prepared = ParsedArchivePayload::snapshot(archive, payload.sourceKind);
    // The chat's identity decides how the store tells two chats with one archive id apart.
    prepared.sourceChatGUID = payload.sourceChatGUID;
    return prepared;
}
