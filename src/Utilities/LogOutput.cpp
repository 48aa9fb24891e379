#include "Utilities/LogOutput.h"

#include "Utilities/FileDescriptor.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>

#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The last words before a fatal end may wait this long for room in all; an output that no one reads must not keep the
// process from ending.
constexpr std::chrono::milliseconds fatalWait{1000};

std::mutex s_mutex;
qint64 s_leftOut = 0;
// The standard outputs whose last line only got partly out (a file or a terminal can take part of a write): the next
// line written there starts on a line of its own.
std::array<bool, 3> s_unterminated{};

enum class Written { whole, part, none };

// One write of all the bytes once the descriptor has room for them, waiting for that room until the deadline, or not
// at all once it has passed. A pipe with room takes a write of at most PIPE_BUF bytes whole; a file or a terminal
// always has room.
Written writeOnce(int descriptor, QByteArrayView bytes, Clock::time_point deadline)
{
    for (;;) {
        const int timeout =
            int(std::max<qint64>(0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count()));
        pollfd output{descriptor, POLLOUT, 0};
        const int ready = ::poll(&output, 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || !(output.revents & POLLOUT))
            return Written::none;
        const ssize_t written = ::write(descriptor, bytes.data(), size_t(bytes.size()));
        if (written == ssize_t(bytes.size()))
            return Written::whole;
        if (written > 0)
            return Written::part;
        if (!(written < 0 && errno == EINTR))
            return Written::none;
    }
}

// Writes the whole line or nothing of it, waiting for room until the deadline, which by default has long passed;
// called under the lock.
bool put(int descriptor, QByteArrayView line, Clock::time_point deadline = Clock::time_point())
{
    bool ignored = false;
    bool& unterminated =
        descriptor >= 0 && descriptor < int(s_unterminated.size()) ? s_unterminated[size_t(descriptor)] : ignored;
    if (unterminated) {
        if (writeOnce(descriptor, "\n", deadline) != Written::whole)
            return false;
        unterminated = false;
    }
    const Written written = writeOnce(descriptor, line, deadline);
    unterminated = written == Written::part;
    return written == Written::whole;
}

} // namespace

namespace LogOutput {

QByteArray line(QByteArrayView text)
{
    if (text.size() < lineBytes)
        return text.toByteArray() + '\n';
    const QByteArrayView ellipsis("\xe2\x80\xa6\n");
    qsizetype cut = lineBytes - ellipsis.size();
    // Back to the first byte of the character that does not fit, so that none is cut in two; a character has at most
    // three bytes after its first, and bytes that are no UTF-8 may be cut anywhere.
    for (int back = 0; back < 3 && (uchar(text[cut]) & 0xc0) == 0x80; ++back)
        --cut;
    return text.first(cut).toByteArray() + ellipsis.toByteArray();
}

void install()
{
    FileDescriptor::openClosedStandardOnes();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
    qInstallMessageHandler(&handle);
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray text = line(qFormatLogMessage(type, context, message).toLocal8Bit());
    const std::lock_guard lock(s_mutex);
    // The last words before Qt ends the process are worth a short wait.
    const Clock::time_point deadline = type == QtFatalMsg ? Clock::now() + fatalWait : Clock::time_point();
    if (s_leftOut > 0) {
        const QByteArray note =
            "Left " + QByteArray::number(s_leftOut) + " log lines out while the error output was full\n";
        if (!put(STDERR_FILENO, note, deadline)) {
            ++s_leftOut;
            return;
        }
        s_leftOut = 0;
    }
    if (!put(STDERR_FILENO, text, deadline))
        ++s_leftOut;
}

bool writeLine(int descriptor, QByteArrayView text)
{
    const QByteArray whole = line(text);
    const std::lock_guard lock(s_mutex);
    return put(descriptor, whole);
}

} // namespace LogOutput
