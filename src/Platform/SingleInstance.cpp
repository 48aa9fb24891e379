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

#include <algorithm>
#include <limits>
#include <sys/un.h>
#include <utility>

namespace {

constexpr std::chrono::milliseconds retryInterval{100};

// "raise ", the time the asker gives up as 16 lower-case hexadecimal digits, and a line feed: small and of one size,
// so the holder reads no more than that from anyone.
constexpr char requestHead[] = "raise ";
constexpr qsizetype requestHeadSize = sizeof(requestHead) - 1;
constexpr qsizetype requestDigits = 16;
constexpr qsizetype requestSize = requestHeadSize + requestDigits + 1;

bool isLowerHexDigit(char byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f');
}

// Whether the bytes received so far can still grow into a request, so a stranger is hung up on at its first wrong
// byte.
bool couldBeRequest(const QByteArray& bytes)
{
    if (bytes.size() > requestSize)
        return false;
    for (qsizetype index = 0; index < bytes.size(); ++index) {
        const char byte = bytes.at(index);
        const bool fits = index < requestHeadSize                   ? byte == requestHead[index]
                          : index < requestHeadSize + requestDigits ? isLowerHexDigit(byte)
                                                                    : byte == '\n';
        if (!fits)
            return false;
    }
    return true;
}

qint64 steadyNow()
{
    return QDeadlineTimer::current().deadlineNSecs();
}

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

SingleInstance::SingleInstance(QString libraryFolder, QString runtimeFolder, QObject* parent)
    : QObject(parent), m_libraryFolder(std::move(libraryFolder))
{
    if (runtimeFolder.isEmpty())
        runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    m_socketPath = socketPath(m_libraryFolder, runtimeFolder);
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock, so a launch that finds the lock free never finds a socket nobody answers.
    delete m_server;
    m_libraryLock.release();
}

QString SingleInstance::socketPath(const QString& libraryFolder, const QString& runtimeFolder)
{
    return baseName(libraryFolder, runtimeFolder);
}

QByteArray SingleInstance::raiseRequest(const QDeadlineTimer& askerGivesUp)
{
    const qint64 givesUpAt = std::max<qint64>(askerGivesUp.deadlineNSecs(), 0);
    return QByteArray(requestHead) +
           QByteArray::number(static_cast<qulonglong>(givesUpAt), 16).rightJustified(requestDigits, '0') + '\n';
}

std::optional<qint64> SingleInstance::askerGivesUpAt(const QByteArray& request)
{
    if (request.size() != requestSize || !couldBeRequest(request))
        return std::nullopt;
    bool valid = false;
    const qulonglong givesUpAt = request.mid(requestHeadSize, requestDigits).toULongLong(&valid, 16);
    if (!valid || givesUpAt > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return static_cast<qint64>(givesUpAt);
}

SingleInstance::Claim SingleInstance::claim(const QString& folderMovingIntoPlace)
{
    if (m_libraryFolder.isEmpty()) {
        qCWarning(MorrowlarkLog::app, "No library folder; this launch cannot tell whether another one has it");
        return Claim::unavailable;
    }
    const bool reachable = !m_socketPath.isEmpty() && fitsASocketAddress(m_socketPath);
    if (!reachable)
        qCWarning(MorrowlarkLog::app, "No usable runtime folder: launches on this library cannot reach each other");
    const QDeadlineTimer deadline(answerTimeout);
    for (;;) {
        switch (m_libraryLock.tryTake(m_libraryFolder, folderMovingIntoPlace)) {
        case LibraryLock::Result::taken:
            if (reachable && !listen())
                qCWarning(MorrowlarkLog::app, "Later launches on this library cannot reach this one: %s",
                          qUtf8Printable(m_server->errorString()));
            return Claim::primary;
        case LibraryLock::Result::noFolder:
            return Claim::unavailable;
        case LibraryLock::Result::unusable:
            return Claim::lockUnusable;
        case LibraryLock::Result::heldElsewhere:
            break;
        }
        const Answer answer = reachable ? askHolderToRaise(deadline) : Answer::noSocket;
        if (answer == Answer::raised)
            return Claim::handedOver;
        // The holder may have only just taken the lock and not listen yet, or be a diagnostic about to end.
        if (deadline.hasExpired()) {
            if (answer == Answer::noSocket) {
                qCWarning(MorrowlarkLog::app,
                          "The Morrowlark window already open on this library has no socket this launch can reach");
                return Claim::outOfReach;
            }
            qCWarning(MorrowlarkLog::app, "The Morrowlark window already open on this library does not answer");
            return Claim::notAnswering;
        }
        const auto pause = std::min<qint64>(retryInterval.count(), deadline.remainingTime());
        QThread::msleep(static_cast<unsigned long>(std::max<qint64>(pause, 0)));
    }
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Left by a holder that died: only the holder of the library's lock listens on it.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* connection = m_server->nextPendingConnection())
            serve(connection);
    });
    return true;
}

SingleInstance::Answer SingleInstance::askHolderToRaise(const QDeadlineTimer& deadline) const
{
    const auto remaining = [&deadline] { return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)); };
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(remaining())) {
        // A stopped or busy holder's socket still takes connections until its queue is full; these errors mean that
        // no live holder listens there for this launch.
        switch (socket.error()) {
        case QLocalSocket::ServerNotFoundError:
        case QLocalSocket::ConnectionRefusedError:
        case QLocalSocket::SocketAccessError:
            return Answer::noSocket;
        default:
            return Answer::noAnswer;
        }
    }
    socket.write(raiseRequest(deadline));
    if (!socket.waitForBytesWritten(remaining()))
        return Answer::noAnswer;
    QByteArray answer;
    while (answer.size() < raiseAnswer().size() && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(remaining()))
            break;
        answer += socket.read(raiseAnswer().size() - answer.size());
    }
    return answer == raiseAnswer() ? Answer::raised : Answer::noAnswer;
}

void SingleInstance::serve(QLocalSocket* connection)
{
    // Whoever connects can ask for the window to come forward and for nothing else; anything else is hung up on.
    connection->setReadBufferSize(requestSize);
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    QTimer::singleShot(answerTimeout, connection, [connection] { connection->abort(); });
    connect(connection, &QLocalSocket::readyRead, this, [this, connection] {
        const QByteArray received = connection->peek(requestSize);
        if (couldBeRequest(received) && received.size() < requestSize)
            return;
        connection->read(requestSize);
        const std::optional<qint64> givesUpAt = askerGivesUpAt(received);
        // A request that waited in the socket while this window was stopped or busy comes from a launch that has
        // already said the window does not answer and ended: the window stays where the user has put it since.
        const bool raise = givesUpAt && steadyNow() < *givesUpAt;
        if (raise) {
            connection->write(raiseAnswer());
            connection->flush();
        }
        connection->disconnectFromServer();
        if (!givesUpAt)
            return;
        if (!raise) {
            qCInfo(MorrowlarkLog::app, "A launch that had already given up asked for this window; it stays as it is");
            return;
        }
        qCInfo(MorrowlarkLog::app, "Another launch on this library asked for this window");
        emit raiseRequested();
    });
}
