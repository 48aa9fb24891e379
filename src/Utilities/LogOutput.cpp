#include "Utilities/LogOutput.h"

#include "Utilities/FileDescriptor.h"

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cerrno>
#include <limits.h>
#include <mutex>

#include <poll.h>
#include <unistd.h>

namespace {

std::mutex s_mutex;
qint64 s_leftOut = 0;

} // namespace

namespace LogOutput {

// A pipe's atomic write at a time, each only once the output has room for it: a pipe with room for PIPE_BUF bytes
// takes such a write whole, and a file or a terminal always has room.
bool writeWithoutWaiting(int descriptor, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        pollfd output{descriptor, POLLOUT, 0};
        int ready = 0;
        do {
            ready = ::poll(&output, 1, 0);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0 || !(output.revents & POLLOUT))
            return false;
        const ssize_t written = ::write(descriptor, bytes.data(), size_t(std::min<qsizetype>(bytes.size(), PIPE_BUF)));
        if (written > 0)
            bytes = bytes.sliced(written);
        else if (!(written < 0 && errno == EINTR))
            return false;
    }
    return true;
}

void install()
{
    qInstallMessageHandler(&handle);
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
    const std::lock_guard lock(s_mutex);
    // The last words before Qt ends the process are worth waiting for.
    if (type == QtFatalMsg) {
        FileDescriptor::writeAll(STDERR_FILENO, line);
        return;
    }
    if (s_leftOut > 0) {
        const QByteArray note =
            "Left " + QByteArray::number(s_leftOut) + " log lines out while the error output was full\n";
        if (!writeWithoutWaiting(STDERR_FILENO, note)) {
            ++s_leftOut;
            return;
        }
        s_leftOut = 0;
    }
    if (!writeWithoutWaiting(STDERR_FILENO, line))
        ++s_leftOut;
}

} // namespace LogOutput
