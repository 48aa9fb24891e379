#include "Platform/DecodingWorker.h"

#include "Platform/DecodeExchange.h"
#include "Platform/ThumbnailDecoder.h"
#include "Platform/WorkerOutput.h"
#include "Utilities/FileDescriptor.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MORROWLARK_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define MORROWLARK_SHADOW_MEMORY 1
#endif
#endif

namespace {

using DecodeExchange::Kind;

constexpr int applicationSocket = 3;

qint64 numberArgument(int argc, char** argv, const char* name, qint64 fallback)
{
    const size_t length = std::strlen(name);
    for (int index = 1; index < argc; ++index) {
        if (std::strncmp(argv[index], name, length) == 0) {
            bool ok = false;
            const qint64 value = QByteArray(argv[index] + length).toLongLong(&ok);
            if (ok && value > 0)
                return value;
        }
    }
    return fallback;
}

// The application went away (ended, killed, or done with this worker): so does the worker, in the middle of a decode
// too.
void* watchApplication(void*)
{
    pollfd socket{applicationSocket, POLLRDHUP, 0};
    for (;;) {
        if (::poll(&socket, 1, -1) < 0 && errno == EINTR)
            continue;
        if (socket.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
            ::_exit(0);
    }
}

void startWatchingApplication()
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // A thread stack counts against the data limit; this one only polls.
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, watchApplication, nullptr);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        ::_exit(1);
}

// Qt's messages go where the C libraries' complaints go, to the output the application takes in and counts, whatever
// logging the environment would otherwise choose. The first few of a request are written at once, so that a crash
// right after them loses none; the rest are gathered and written in large pieces, since a decoder that warns of every
// chunk of a crafted file would otherwise spend its CPU time on a write a line.
class MessageOutput {
public:
    static MessageOutput& instance()
    {
        static MessageOutput output;
        return output;
    }

    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        instance().write(message.toUtf8() + '\n', type == QtFatalMsg);
    }

    void beginRequest()
    {
        const std::lock_guard lock(m_mutex);
        m_lines = 0;
    }

    // Before an answer, so that what the request wrote is there when the application reads its output.
    void flush()
    {
        const std::lock_guard lock(m_mutex);
        writePending();
    }

private:
    static constexpr qsizetype gatheredBytes = 64 * 1024;
    static constexpr qsizetype keptCapacity = 2 * gatheredBytes;

    // The buffer is kept, not freed and taken again: giving back the top of the heap each time cost a flood of warnings
    // more CPU time than writing them.
    MessageOutput() { m_pending.reserve(keptCapacity); }

    void write(const QByteArray& line, bool fatal)
    {
        const std::lock_guard lock(m_mutex);
        m_pending.append(line);
        if (++m_lines <= WorkerOutput::keptLines || fatal || m_pending.size() >= gatheredBytes)
            writePending();
    }

    void writePending()
    {
        FileDescriptor::writeAll(STDERR_FILENO, m_pending);
        // One huge message must not hold its memory for the rest of the worker's life, under its memory limit.
        if (m_pending.capacity() > keptCapacity) {
            m_pending = QByteArray();
            m_pending.reserve(keptCapacity);
        } else {
            m_pending.resize(0);
        }
    }

    std::mutex m_mutex;
    QByteArray m_pending;
    qsizetype m_lines = 0;
};

void receiveExactly(char* data, size_t count)
{
    size_t received = 0;
    while (received < count) {
        const ssize_t read = ::recv(applicationSocket, data + received, count - received, 0);
        if (read > 0)
            received += size_t(read);
        else if (read < 0 && errno == EINTR)
            continue;
        else
            ::_exit(0);
    }
}

struct Request {
    quint32 kind = 0;
    QByteArray payload;
};

Request receive()
{
    char header[DecodeExchange::headerBytes];
    receiveExactly(header, sizeof header);
    const DecodeExchange::Header read = DecodeExchange::readHeader(QByteArrayView(header, sizeof header));
    if (read.length > DecodeExchange::maximumRequestBytes)
        ::_exit(2);
    QByteArray payload(qsizetype(read.length), Qt::Uninitialized);
    receiveExactly(payload.data(), size_t(payload.size()));
    return {read.kind, payload};
}

void send(Kind kind, const QByteArray& payload)
{
    MessageOutput::instance().flush();
    const QByteArray bytes = DecodeExchange::message(kind, payload);
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t written =
            ::send(applicationSocket, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (written > 0)
            sent += written;
        else if (written < 0 && errno == EINTR)
            continue;
        else
            ::_exit(0);
    }
}

// Ends the process with SIGKILL once it has used the given CPU time since it was armed; nothing can catch that.
class CpuLimit {
public:
    explicit CpuLimit(qint64 milliseconds) : m_milliseconds(milliseconds)
    {
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGKILL;
        if (::timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &m_timer) != 0)
            ::_exit(1);
    }

    void arm() const { set(m_milliseconds); }
    void disarm() const { set(0); }

private:
    void set(qint64 milliseconds) const
    {
        itimerspec value{};
        value.it_value.tv_sec = time_t(milliseconds / 1000);
        value.it_value.tv_nsec = long(milliseconds % 1000) * 1'000'000;
        if (::timer_settime(m_timer, 0, &value, nullptr) != 0)
            ::_exit(1);
    }

    qint64 m_milliseconds;
    timer_t m_timer{};
};

void answerPicture(const QImage& picture)
{
    send(Kind::picture, DecodeExchange::picturePayload(picture));
}

} // namespace

namespace DecodingWorker {

QString fileIdentity(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    return QStringLiteral("%1\n%2\n%3").arg(canonical).arg(info.lastModified().toMSecsSinceEpoch()).arg(info.size());
}

void run(int argc, char** argv, const Decode& decode)
{
    // Started without them, what it opens must not take their numbers, where its messages are written.
    FileDescriptor::openClosedStandardOnes();
    const qint64 cpuMilliseconds = numberArgument(argc, argv, "--cpu-milliseconds=", 2000);
    [[maybe_unused]] const qint64 dataBytes = numberArgument(argc, argv, "--data-bytes=", qint64(300) * 1024 * 1024);
    // A crash of a decoder is an everyday event here, not one to keep a picture of the process for.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
#ifndef MORROWLARK_SHADOW_MEMORY
    const rlimit data{rlim_t(dataBytes), rlim_t(dataBytes)};
    ::setrlimit(RLIMIT_DATA, &data);
#endif
    startWatchingApplication();
    qInstallMessageHandler(&MessageOutput::handle);
    // Text in an SVG document needs the fonts of a GUI application; there is no display to draw on.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const CpuLimit cpuLimit(cpuMilliseconds);
    for (;;) {
        const Request request = receive();
        MessageOutput::instance().beginRequest();
        cpuLimit.arm();
        switch (Kind(request.kind)) {
        case Kind::look: {
            const QString path = QString::fromUtf8(request.payload);
            send(Kind::identity, fileIdentity(path).toUtf8());
            const Request next = receive();
            if (Kind(next.kind) == Kind::skip)
                break;
            const std::optional<QSize> size = DecodeExchange::readSize(next.payload);
            if (Kind(next.kind) != Kind::decode || !size)
                ::_exit(2);
            const std::optional<QByteArray> bytes =
                ThumbnailDecoder::readRegularFile(path, ThumbnailDecoder::maximumFileBytes);
            answerPicture(bytes ? decode(*bytes, *size) : QImage());
            break;
        }
        case Kind::decodeBytes: {
            const std::optional<QSize> size = DecodeExchange::readSize(request.payload);
            if (!size)
                ::_exit(2);
            answerPicture(decode(request.payload.mid(8), *size));
            break;
        }
        default:
            ::_exit(2);
        }
        cpuLimit.disarm();
    }
}

} // namespace DecodingWorker
