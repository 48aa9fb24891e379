#include "Platform/SingleInstance.h"

#include "Utilities/MorrowlarkLog.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <sys/un.h>

namespace {

constexpr std::chrono::milliseconds retryInterval{100};

// The folder's path with every link resolved, also when the folder (or more of the path) does not exist yet.
QString realPath(const QString& path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString missing;
    while (!QFileInfo::exists(existing) && existing != QStringLiteral("/")) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        missing.prepend(existing.mid(slash));
        existing = slash > 0 ? existing.left(slash) : QStringLiteral("/");
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return (canonical == QStringLiteral("/") ? QString() : canonical) + missing;
}

QString baseName(const QString& libraryFolder, const QString& runtimeFolder)
{
    if (libraryFolder.isEmpty() || runtimeFolder.isEmpty())
        return QString();
    const QByteArray digest =
        QCryptographicHash::hash(realPath(libraryFolder).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(runtimeFolder).filePath(QStringLiteral("morrowlark-") + QString::fromLatin1(digest.left(24)));
}

bool fitsASocketAddress(const QString& path)
{
    return QFile::encodeName(path).size() < static_cast<qsizetype>(sizeof(sockaddr_un::sun_path));
}

} // namespace

SingleInstance::SingleInstance(QString libraryFolder, QString runtimeFolder, QObject* parent) : QObject(parent)
{
    if (runtimeFolder.isEmpty())
        runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    m_lockPath = lockFilePath(libraryFolder, runtimeFolder);
    m_socketPath = socketPath(libraryFolder, runtimeFolder);
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock, so a launch that finds the lock free never finds a socket nobody answers.
    delete m_server;
    m_lock.reset();
}

QString SingleInstance::lockFilePath(const QString& libraryFolder, const QString& runtimeFolder)
{
    const QString base = baseName(libraryFolder, runtimeFolder);
    return base.isEmpty() ? QString() : base + QStringLiteral(".lock");
}

QString SingleInstance::socketPath(const QString& libraryFolder, const QString& runtimeFolder)
{
    return baseName(libraryFolder, runtimeFolder);
}

SingleInstance::Claim SingleInstance::claim()
{
    if (m_lockPath.isEmpty()) {
        qCWarning(MorrowlarkLog::app,
                  "No runtime or library folder; another launch on this library will open its own window");
        return Claim::unavailable;
    }
    if (!fitsASocketAddress(m_socketPath)) {
        qCWarning(MorrowlarkLog::app, "The runtime folder's path is too long for a socket: %s",
                  qUtf8Printable(m_socketPath));
        return Claim::unavailable;
    }
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // Only a holder that is gone makes the lock stale: a window may stay open for weeks.
    m_lock->setStaleLockTime(0);
    const QDeadlineTimer deadline(answerTimeout);
    for (;;) {
        if (m_lock->tryLock(0)) {
            if (!listen())
                qCWarning(MorrowlarkLog::app, "Later launches on this library cannot reach this one: %s",
                          qUtf8Printable(m_server ? m_server->errorString() : QString()));
            return Claim::primary;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            qCWarning(MorrowlarkLog::app, "Couldn't take the library's instance lock %s", qUtf8Printable(m_lockPath));
            return Claim::unavailable;
        }
        if (askHolderToRaise())
            return Claim::handedOver;
        // The holder may have only just taken the lock and not listen yet.
        if (deadline.hasExpired()) {
            // A holder keeps its lock file flock-locked for as long as it lives, so only a lock that nobody holds
            // any more (left half-written by a process that died) can be removed and taken.
            if (m_lock->removeStaleLockFile())
                continue;
            qCWarning(MorrowlarkLog::app, "The Morrowlark window already open on this library does not answer");
            return Claim::notAnswering;
        }
        QThread::msleep(static_cast<unsigned long>(retryInterval.count()));
    }
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Left by a holder that died: the lock says nobody answers on it.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* connection = m_server->nextPendingConnection())
            serve(connection);
    });
    return true;
}

bool SingleInstance::askHolderToRaise() const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(static_cast<int>(answerTimeout.count())))
        return false;
    socket.write(raiseRequest());
    if (!socket.waitForBytesWritten(static_cast<int>(answerTimeout.count())))
        return false;
    const QDeadlineTimer deadline(answerTimeout);
    QByteArray answer;
    while (answer.size() < raiseAnswer().size() && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        answer += socket.read(raiseAnswer().size() - answer.size());
    }
    return answer == raiseAnswer();
}

void SingleInstance::serve(QLocalSocket* connection)
{
    // Whoever connects can ask for the window to come forward and for nothing else; anything else is hung up on.
    connection->setReadBufferSize(raiseRequest().size());
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    QTimer::singleShot(answerTimeout, connection, [connection] { connection->abort(); });
    connect(connection, &QLocalSocket::readyRead, this, [this, connection] {
        if (connection->bytesAvailable() < raiseRequest().size())
            return;
        const bool raise = connection->read(raiseRequest().size()) == raiseRequest();
        if (raise) {
            connection->write(raiseAnswer());
            connection->flush();
        }
        connection->disconnectFromServer();
        if (!raise)
            return;
        qCInfo(MorrowlarkLog::app, "Another launch on this library asked for this window");
        emit raiseRequested();
    });
}
