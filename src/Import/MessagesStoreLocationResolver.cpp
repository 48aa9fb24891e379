#include "Import/MessagesStoreLocationResolver.h"

#include "Utilities/MorrowlarkLog.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

QString settingsKey()
{
    return QString::fromLatin1(MessagesStoreLocationResolver::bookmarkKey);
}

// A chosen "chat.db" file stands for the folder that holds it.
QString folderOf(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QDir::cleanPath(info.absoluteFilePath());
    return QDir::cleanPath(info.absolutePath());
}

} // namespace

MessagesStoreLocationResolver::MessagesStoreLocationResolver(QString homeDirectory, QSettings& settings)
    : m_homeDirectory(std::move(homeDirectory)), m_settings(&settings)
{
}

void MessagesStoreLocationResolver::log(const QString& text)
{
    qCDebug(MorrowlarkLog::messagesAutoDetect).noquote() << text;
}

std::optional<QString> MessagesStoreLocationResolver::restoredMessagesFolderURL() const
{
    const QVariant stored = m_settings->value(settingsKey());
    if (!stored.isValid())
        return std::nullopt;
    // The remembered folder is stored as its absolute path; anything else cannot lead back to a folder.
    const QString path = stored.toString();
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        m_settings->remove(settingsKey());
        log(QStringLiteral("Saved Messages folder access could not be restored: ") +
            QStringLiteral("The saved value is not an absolute folder path."));
        return std::nullopt;
    }
    return QDir::cleanPath(path);
}

MessagesStoreAutoDetectionResult MessagesStoreLocationResolver::autoDetectionResult() const
{
    if (const auto folder = restoredMessagesFolderURL()) {
        if (QFileInfo(*folder).isDir()) {
            log(QStringLiteral("Using saved Messages folder access at ") + *folder);
            return MessagesStoreAutoDetectionResult::ready(*folder);
        }
    }
    const QString defaultFolder = QDir(m_homeDirectory).filePath(QStringLiteral("Library/Messages"));
    if (QFileInfo(defaultFolder).isDir()) {
        log(QStringLiteral("Using default Messages folder at ") + defaultFolder);
        return MessagesStoreAutoDetectionResult::ready(defaultFolder);
    }
    log(QStringLiteral("Messages folder missing at ") + defaultFolder);
    return MessagesStoreAutoDetectionResult::messagesFolderMissing(defaultFolder);
}

void MessagesStoreLocationResolver::rememberMessagesFolderAccess(const QString& path) const
{
    const QString folder = folderOf(path);
    m_settings->setValue(settingsKey(), folder);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        log(QStringLiteral("Failed to save Messages folder access for ") + folder + QStringLiteral(": ") +
            QStringLiteral("The settings could not be written."));
        return;
    }
    log(QStringLiteral("Saved Messages folder access for ") + folder);
}

bool MessagesStoreLocationResolver::hasSavedMessagesFolderAccess() const
{
    return m_settings->contains(settingsKey());
}

void MessagesStoreLocationResolver::forgetMessagesFolderAccess() const
{
    m_settings->remove(settingsKey());
    log(QStringLiteral("Forgot saved Messages folder access"));
}
