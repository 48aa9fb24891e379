#include "Platform/AttachmentActions.h"

#include "Platform/FileRevealer.h"
#include "Utilities/StoredFile.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString pluginPayloadMarker = QStringLiteral("pluginpayloadattachment");
const QString unavailableText = QStringLiteral("Original attachment isn’t available on this Mac");

// Something at the path, a link included, whether or not the path may be used.
bool occupied(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

bool usable(const QString& path)
{
    return StoredFile::open(path, StoredFile::Access::inspect).isOpen();
}

std::optional<QUrl> storedLink(const AttachmentRecord& attachment)
{
    if (!attachment.url)
        return std::nullopt;
    const QString text = attachment.url->trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// The path of a file: link, when it can name a file at all.
std::optional<QString> linkedFilePath(const AttachmentRecord& attachment)
{
    const std::optional<QUrl> link = storedLink(attachment);
    if (!link || !link->isLocalFile())
        return std::nullopt;
    const QString path = link->toLocalFile();
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    return path;
}

bool isOpenableLinkScheme(const QString& scheme)
{
    const QString lower = scheme.toLower();
    return lower == QLatin1String("http") || lower == QLatin1String("https") || lower == QLatin1String("mailto");
}

// Office documents whose formats cannot hold macros; their macro-enabled siblings inherit from them, so only
// these exact types count.
const QSet<QString>& officeTypes()
{
    static const QSet<QString> types{
        QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation"),
    };
    return types;
}

// Containers whose media types are plain pictures, video or sound.
const QSet<QString>& mediaContainers()
{
    static const QSet<QString> types{
        QStringLiteral("application/octet-stream"), QStringLiteral("application/ogg"),
        QStringLiteral("application/x-matroska"),   QStringLiteral("application/x-iff"),
        QStringLiteral("application/vnd.ms-asf"),   QStringLiteral("application/annodex"),
    };
    return types;
}

// Lists of addresses that a player goes on to fetch, not sound or video themselves.
const QSet<QString>& playlistTypes()
{
    static const QSet<QString> types{
        QStringLiteral("audio/x-mpegurl"),    QStringLiteral("audio/x-scpls"),     QStringLiteral("audio/x-ms-asx"),
        QStringLiteral("audio/x-iriver-pla"), QStringLiteral("video/vnd.mpegurl"),
    };
    return types;
}

bool isMediaFamily(const QString& name)
{
    return name.startsWith(QLatin1String("image/")) || name.startsWith(QLatin1String("video/")) ||
           name.startsWith(QLatin1String("audio/"));
}

} // namespace

namespace AttachmentActions {

bool isOpenableType(const QMimeType& type)
{
    const QString name = type.name();
    if (name == QLatin1String("text/plain") || name == QLatin1String("application/pdf") || officeTypes().contains(name))
        return true;
    if (!isMediaFamily(name) || playlistTypes().contains(name))
        return false;
    // A picture, video or sound whose type also descends from text, XML, PostScript or an archive (SVG, EPS, a
    // playlist) carries a language or other files; a plain one descends from media types and containers only.
    const QStringList ancestors = type.allAncestors();
    return std::all_of(ancestors.cbegin(), ancestors.cend(), [](const QString& ancestor) {
        return isMediaFamily(ancestor) || mediaContainers().contains(ancestor);
    });
}

std::optional<QString> expandedLocalPath(const AttachmentRecord& attachment)
{
    if (!attachment.localPath)
        return std::nullopt;
    const QString trimmed = attachment.localPath->trimmed();
    if (trimmed.isEmpty() || trimmed.contains(QChar(0)))
        return std::nullopt;
    if (trimmed == QLatin1String("~"))
        return QDir::homePath();
    if (trimmed.startsWith(QLatin1String("~/")))
        return QDir::homePath() + trimmed.mid(1);
    return trimmed;
}

std::optional<QString> localAttachmentPath(const AttachmentRecord& attachment)
{
    if (const std::optional<QString> path = expandedLocalPath(attachment); path && usable(*path))
        return path;
    if (const std::optional<QString> path = linkedFilePath(attachment); path && usable(*path))
        return path;
    return std::nullopt;
}

std::optional<QString> unusableLocalPath(const AttachmentRecord& attachment)
{
    for (const std::optional<QString>& path : {expandedLocalPath(attachment), linkedFilePath(attachment)}) {
        if (path && occupied(*path) && !usable(*path))
            return path;
    }
    return std::nullopt;
}

bool isPluginPayloadAttachment(const QString& path)
{
    return QFileInfo(path).fileName().toLower().contains(pluginPayloadMarker);
}

bool isSafeToOpen(const QString& path)
{
    const StoredFile file = StoredFile::open(path, StoredFile::Access::read);
    if (!file.isRegularFile() || (file.status().st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        return false;
    // The name and the content are judged apart: a program or a web page renamed to .jpg must not pass on its
    // name. Content detection knows less than the name (a document is a ZIP archive to it), so an ancestor of
    // the name's type is no contradiction.
    const QMimeDatabase database;
    const QMimeType byName = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!isOpenableType(byName))
        return false;
    QFile content;
    if (!content.open(::dup(file.descriptor()), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return false;
    const QMimeType byContent = database.mimeTypeForData(&content);
    return isOpenableType(byContent) || byName.inherits(byContent.name());
}

std::optional<AttachmentAction> action(const AttachmentRecord& attachment)
{
    if (const std::optional<QString> local = localAttachmentPath(attachment)) {
        if (!isPluginPayloadAttachment(*local) && isSafeToOpen(*local))
            return AttachmentAction{AttachmentAction::Kind::open, QUrl::fromLocalFile(*local)};
        return AttachmentAction{AttachmentAction::Kind::reveal, QUrl::fromLocalFile(*local)};
    }
    // A path that reaches its file only through a link is never opened, but the file manager may show it.
    if (const std::optional<QString> linked = unusableLocalPath(attachment))
        return AttachmentAction{AttachmentAction::Kind::reveal, QUrl::fromLocalFile(*linked)};
    if (const std::optional<QUrl> link = storedLink(attachment); link && isOpenableLinkScheme(link->scheme()))
        return AttachmentAction{AttachmentAction::Kind::open, *link};
    return std::nullopt;
}

QString unavailableHelpText(const AttachmentRecord& attachment)
{
    if (const std::optional<QString> path = expandedLocalPath(attachment))
        return unavailableText + QStringLiteral(": ") + *path;
    if (attachment.localPath && !attachment.localPath->trimmed().isEmpty())
        return unavailableText + QStringLiteral(": ") + attachment.localPath->trimmed();
    return unavailableText;
}

QString helpText(const AttachmentRecord& attachment, const std::optional<AttachmentAction>& action)
{
    if (!action)
        return unavailableHelpText(attachment);
    if (action->kind == AttachmentAction::Kind::reveal)
        return QStringLiteral("Reveal in Finder");
    return action->url.isLocalFile() ? QStringLiteral("Open attachment") : QStringLiteral("Open link");
}

QString subtitle(const AttachmentRecord& attachment, const std::optional<AttachmentAction>& action)
{
    if (!action)
        return unavailableText;
    if (const std::optional<QString> local = localAttachmentPath(attachment);
        local && isPluginPayloadAttachment(*local))
        return QStringLiteral("Messages attachment package");
    QString raw = rawValue(attachment.type);
    if (!raw.isEmpty())
        raw[0] = raw[0].toUpper();
    return raw;
}

std::optional<QString> linkLine(const AttachmentRecord& attachment)
{
    if (!attachment.url)
        return std::nullopt;
    const std::optional<QUrl> link = storedLink(attachment);
    const std::optional<QString> local = localAttachmentPath(attachment);
    const std::optional<QUrl> localURL = local ? std::optional<QUrl>(QUrl::fromLocalFile(*local)) : std::nullopt;
    if (link == localURL)
        return std::nullopt;
    return *attachment.url;
}

QString symbolName(AttachmentKind kind)
{
    switch (kind) {
    case AttachmentKind::image:
        return QStringLiteral("photo");
    case AttachmentKind::video:
        return QStringLiteral("video");
    case AttachmentKind::audio:
        return QStringLiteral("waveform");
    case AttachmentKind::file:
        return QStringLiteral("doc");
    case AttachmentKind::link:
        return QStringLiteral("link");
    case AttachmentKind::unknown:
        break;
    }
    return QStringLiteral("paperclip");
}

} // namespace AttachmentActions

AttachmentActionPerformer::AttachmentActionPerformer(FileRevealer& revealer, Opener open)
    : m_revealer(revealer), m_open(std::move(open))
{
}

std::optional<AttachmentAction> AttachmentActionPerformer::perform(const AttachmentRecord& attachment) const
{
    const std::optional<AttachmentAction> decided = AttachmentActions::action(attachment);
    if (!decided)
        return std::nullopt;
    if (decided->kind == AttachmentAction::Kind::reveal)
        m_revealer.reveal(decided->url.toLocalFile());
    else if (m_open)
        m_open(decided->url);
    return decided;
}
