/*
 * Asks the desktop's file manager over D-Bus to show a path selected, and opens the folder that
 * holds it instead when there is no bus or the call fails. The call is asynchronous, and every
 * path ends in revealFinished: true after an answer without error, false after the folder
 * fallback.
 */
#include "Platform/FileRevealer.h"

#include "Utilities/MorrowlarkLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>

FileRevealer::FileRevealer(QObject* parent)
    : FileRevealer(QDBusConnection::sessionBus(), &QDesktopServices::openUrl, parent)
{
}

FileRevealer::FileRevealer(QDBusConnection bus, FolderOpener openFolder, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_openFolder(std::move(openFolder))
{
}

QString FileRevealer::itemUri(const QString& path)
{
    // QFileInfo makes a relative path absolute before it is encoded.
    return QString::fromUtf8(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded());
}

void FileRevealer::reveal(const QString& path)
{
    // Without a bus the fallback runs at once, so revealFinished is emitted before reveal returns.
    if (!m_bus.isConnected()) {
        openContainingFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The second argument is passed as an empty string.
    call << QStringList{itemUri(path)} << QString();
    // The watcher is a child of this, and the path is captured by value, since the answer comes
    // after reveal has returned.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path](QDBusPendingCallWatcher* finished) {
        // Deleted later, not at once, because it is the sender of the signal being handled.
        finished->deleteLater();
        const QDBusPendingReply<> reply = *finished;
        if (reply.isError()) {
            qCInfo(MorrowlarkLog::app, "The file manager did not show the item (%s); opening its folder",
                   qUtf8Printable(reply.error().name()));
            openContainingFolder(path);
            return;
        }
        emit revealFinished(path, true);
    });
}

void FileRevealer::openContainingFolder(const QString& path)
{
    // An empty opener opens nothing, but revealFinished is still emitted with false.
    if (m_openFolder)
        m_openFolder(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    emit revealFinished(path, false);
}
