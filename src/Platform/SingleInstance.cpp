#include "Platform/SingleInstance.h"

#include "Utilities/MorrowlarkLog.h"

#include <QCoreApplication>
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
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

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

// The name the holder's socket is bound under before it is renamed into place.
QByteArray bindingName(const QString& path)
{
    return QFile::encodeName(path) + ".new-" + QByteArray::number(QCoreApplication::applicationPid());
}

// The holder binds its socket under a longer name than the one launches connect to, so that name must fit as well.
bool fitsASocketAddress(const QString& path)
{
    return bindingName(path).size() < static_cast<qsizetype>(sizeof(sockaddr_un::sun_path));
}

// Bound under a name of its own and renamed into place, which at once replaces a socket file that a holder that died
// left there. The local server is given only the descriptor, so it never removes the socket's name, which a closing
// process goes on answering on until it ends.
int listeningSocket(const QString& path)
{
    const QByteArray binding = bindingName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(binding.cbegin(), binding.cend(), std::begin(address.sun_path));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    // Left by a process of the same id that died.
    ::unlink(binding.constData());
    const bool listening = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                           ::chmod(binding.constData(), S_IRUSR | S_IWUSR) == 0 && ::listen(socket, SOMAXCONN) == 0 &&
                           ::rename(binding.constData(), QFile::encodeName(path).constData()) == 0;
    if (listening)
        return socket;
    const int error = errno;
    ::unlink(binding.constData());
    ::close(socket);
    errno = error;
    return -1;
}

} // namespace

// Answers every request on the holder's socket with "closing", from a thread of its own because the main thread is
// busy finishing, for as long as it lives. Requests are answered one at a time: each launch writes its request as
// soon as it is connected.
class SingleInstance::ClosingAnswerer {
public:
    ClosingAnswerer(int listening, QByteArray socketName) : m_listening(listening), m_socketName(std::move(socketName))
    {
        if (::pipe2(m_wake.data(), O_CLOEXEC) == 0)
            m_thread = std::thread([this] { run(); });
    }

    ~ClosingAnswerer()
    {
        if (m_thread.joinable()) {
            const char byte = 0;
            ssize_t written = -1;
            do
                written = ::write(m_wake[1], &byte, 1);
            while (written < 0 && errno == EINTR);
            m_thread.join();
        }
        for (const int end : m_wake) {
            if (end >= 0)
                ::close(end);
        }
        // Its name is still this process's own: the lock is let go of after the answerer.
        ::unlink(m_socketName.constData());
        ::close(m_listening);
    }

    ClosingAnswerer(const ClosingAnswerer&) = delete;
    ClosingAnswerer& operator=(const ClosingAnswerer&) = delete;

private:
    // Nothing here uses more of Qt than byte arrays and the steady clock, since the process may be tearing down its
    // statics meanwhile.
    void run() const
    {
        for (;;) {
            std::array<pollfd, 2> watched{{{m_listening, POLLIN, 0}, {m_wake[0], POLLIN, 0}}};
            if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
                return;
            if (watched[1].revents != 0)
                return;
            if (watched[0].revents == 0)
                continue;
            const int connection = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                // No descriptor left, for one: a moment later there may be.
                if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED && woken(retryInterval))
                    return;
                continue;
            }
            answer(connection);
            ::close(connection);
        }
    }

    void answer(int connection) const
    {
        QByteArray received;
        const QDeadlineTimer deadline(SingleInstance::answerTimeout);
        while (received.size() < requestSize && couldBeRequest(received)) {
            std::array<pollfd, 2> watched{{{connection, POLLIN, 0}, {m_wake[0], POLLIN, 0}}};
            const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(deadline.remainingTime()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0 || watched[1].revents != 0)
                return;
            std::array<char, requestSize> bytes{};
            const ssize_t count =
                ::recv(connection, bytes.data(), static_cast<size_t>(requestSize - received.size()), 0);
            if (count <= 0)
                return;
            received.append(bytes.data(), count);
        }
        const std::optional<qint64> givesUpAt = SingleInstance::askerGivesUpAt(received);
        if (!givesUpAt || steadyNow() >= *givesUpAt)
            return;
        const QByteArray closing = SingleInstance::closingAnswer();
        // MSG_NOSIGNAL: a launch that hung up must not end this process with SIGPIPE.
        static_cast<void>(::send(connection, closing.constData(), static_cast<size_t>(closing.size()), MSG_NOSIGNAL));
    }

    bool woken(std::chrono::milliseconds within) const
    {
        pollfd wake{m_wake[0], POLLIN, 0};
        return ::poll(&wake, 1, static_cast<int>(within.count())) > 0;
    }

    int m_listening;
    QByteArray m_socketName;
    std::array<int, 2> m_wake{-1, -1};
    std::thread m_thread;
};

void SingleInstance::keepUntilProcessEnds(LibraryLock lock, std::unique_ptr<ClosingAnswerer> answerer)
{
    // The answerer goes before the lock, so a launch that finds the lock free never finds a socket nobody answers.
    struct Kept {
        LibraryLock lock;
        std::unique_ptr<ClosingAnswerer> answerer;
    };
    // Goes with the statics, after main has closed the library, or with the process when it ends at once.
    static std::vector<Kept> kept;
    kept.push_back({std::move(lock), std::move(answerer)});
}

SingleInstance::SingleInstance(QString libraryFolder, QString runtimeFolder, QObject* parent)
    : QObject(parent), m_libraryFolder(std::move(libraryFolder))
{
    if (runtimeFolder.isEmpty())
        runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    m_socketPath = socketPath(m_libraryFolder, runtimeFolder);
}

SingleInstance::~SingleInstance()
{
    // Taken over only now: the library's opening, on the pool, may settle the lock until the pool has been waited for.
    if (m_closing)
        keepUntilProcessEnds(std::move(m_libraryLock), std::move(m_answerer));
    // The socket goes before the lock, so a launch that finds the lock free never finds a socket nobody answers.
    if (m_server && m_server->isListening())
        ::unlink(QFile::encodeName(m_socketPath).constData());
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
            if (reachable)
                listen();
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
        if (answer == Answer::closing) {
            qCInfo(MorrowlarkLog::app, "The Morrowlark window on this library is closing");
            return Claim::closing;
        }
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

bool SingleInstance::waitWhileHolderCloses(const std::atomic_bool& cancelled) const
{
    while (!cancelled) {
        const Answer answer = askHolderToRaise(QDeadlineTimer(answerTimeout));
        if (answer != Answer::closing)
            return answer == Answer::raised;
        QThread::msleep(static_cast<unsigned long>(retryInterval.count()));
    }
    return false;
}

void SingleInstance::beginClosing()
{
    if (m_closing)
        return;
    m_closing = true;
    if (!m_server || !m_server->isListening())
        return;
    // The same socket, so that the requests already waiting in its queue are answered as well.
    const int listening = ::fcntl(static_cast<int>(m_server->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    // A request taken but not yet answered is hung up on; its launch asks again and hears that this one closes.
    for (QLocalSocket* connection : m_server->findChildren<QLocalSocket*>())
        connection->abort();
    m_server->close();
    if (listening < 0)
        return;
    m_answerer = std::make_unique<ClosingAnswerer>(listening, QFile::encodeName(m_socketPath));
    qCInfo(MorrowlarkLog::app, "Closing; later launches on this library wait until this process has ended");
}

bool SingleInstance::listen()
{
    const int socket = listeningSocket(m_socketPath);
    auto* server = socket < 0 ? nullptr : new QLocalServer(this);
    if (!server || !server->listen(socket)) {
        qCWarning(MorrowlarkLog::app, "Later launches on this library cannot reach this one: %s",
                  socket < 0 ? std::strerror(errno) : qUtf8Printable(server->errorString()));
        delete server;
        if (socket >= 0)
            ::close(socket);
        return false;
    }
    m_server = server;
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
    const qsizetype longest = std::max(raiseAnswer().size(), closingAnswer().size());
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() < longest && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(remaining()))
            break;
        answer += socket.read(longest - answer.size());
    }
    if (answer == raiseAnswer())
        return Answer::raised;
    return answer == closingAnswer() ? Answer::closing : Answer::noAnswer;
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
