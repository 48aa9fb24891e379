#include "Import/FullDiskAccessProbe.h"

#include "Utilities/MorrowlarkLog.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace FullDiskAccessProbe {

const QUrl& systemSettingsURL()
{
    static const QUrl url(QStringLiteral("x-apple.systempreferences") + QLatin1Char(':') +
                          QStringLiteral("com.apple.settings.PrivacySecurity.extension") + QLatin1Char('?') +
                          QStringLiteral("Privacy_AllFiles"));
    return url;
}

FullDiskAccessStatus currentStatus(const QString& homeDirectory)
{
    const QString path = QDir(homeDirectory).filePath(QStringLiteral("Library/Messages/chat.db"));
    const QByteArray encoded = QFile::encodeName(path);
    // Non-blocking, so that a FIFO in its place cannot hang the probe; the open asks for permission only, so a FIFO
    // counts as granted and the copy then refuses it by name.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): the open call is the probe itself.
    const int descriptor = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0) {
        ::close(descriptor);
        return FullDiskAccessStatus::granted();
    }
    const int error = errno;
    if (error == EACCES || error == EPERM) {
        qCDebug(MorrowlarkLog::fullDiskAccess).noquote() << QStringLiteral("chat.db open denied (errno=%1)").arg(error);
        return FullDiskAccessStatus::denied();
    }
    if (error == ENOENT) {
        qCDebug(MorrowlarkLog::fullDiskAccess).noquote() << QStringLiteral("chat.db not present at %1").arg(path);
        return FullDiskAccessStatus::messagesLibraryMissing();
    }
    qCDebug(MorrowlarkLog::fullDiskAccess).noquote() << QStringLiteral("chat.db probe returned errno=%1").arg(error);
    return FullDiskAccessStatus::unknown(error);
}

} // namespace FullDiskAccessProbe
