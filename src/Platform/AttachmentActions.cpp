#include "Platform/AttachmentActions.h"

#include "Platform/FileRevealer.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

#include <sys/stat.h>

namespace {

const QString pluginPayloadMarker = QStringLiteral("pluginpayloadattachment");
const QString unavailableText = QStringLiteral("Original attachment isn’t available on this Mac");

bool existsAt(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0;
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

bool isOpenableLinkScheme(const QString& scheme)
{
    const QString lower = scheme.toLower();
    return lower == QLatin1String("http") || lower == QLatin1String("https") || lower == QLatin1String("mailto");
}

// Types that start programs when handed to the desktop; their descendants (scripts, AppImages) count too.
const QStringList& launchingTypes()
{
    static const QStringList types{
        QStringLiteral("application/x-executable"),   QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-desktop"),      QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-java-archive"),
    };
    return types;
}

} // namespace

namespace AttachmentActions {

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
    if (const std::optional<QString> path = expandedLocalPath(attachment); path && existsAt(*path))
        return path;
    if (const std::optional<QUrl> link = storedLink(attachment); link && link->isLocalFile()) {
        const QString path = link->toLocalFile();
        if (!path.isEmpty() && !path.contains(QChar(0)) && existsAt(path))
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
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    struct stat status {};
    if (::stat(QFile::encodeName(canonical).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    if ((status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        return false;
    // The name and the content are judged apart: a program renamed to .jpg must not pass on its name.
    const QMimeDatabase database;
    for (const QMimeDatabase::MatchMode mode : {QMimeDatabase::MatchExtension, QMimeDatabase::MatchContent}) {
        const QMimeType type = database.mimeTypeForFile(canonical, mode);
        for (const QString& launching : launchingTypes()) {
            if (type.inherits(launching))
                return false;
        }
    }
    return true;
}

std::optional<AttachmentAction> action(const AttachmentRecord& attachment)
{
    if (const std::optional<QString> local = localAttachmentPath(attachment)) {
        const QString absolute = QFileInfo(*local).absoluteFilePath();
        if (!isPluginPayloadAttachment(absolute) && isSafeToOpen(absolute))
            return AttachmentAction{AttachmentAction::Kind::open,
                                    QUrl::fromLocalFile(QFileInfo(absolute).canonicalFilePath())};
        return AttachmentAction{AttachmentAction::Kind::reveal, QUrl::fromLocalFile(absolute)};
    }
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
