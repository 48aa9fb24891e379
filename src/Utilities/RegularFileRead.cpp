#include "Utilities/RegularFileRead.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFileRead {

Result read(const QString& path, qint64 maximumBytes)
{
    Result result;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        result.refusal = Refusal::cannotOpen;
        result.error = errno;
        return result;
    }
    const auto closer = qScopeGuard([descriptor] { ::close(descriptor); });
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        result.refusal = Refusal::cannotOpen;
        result.error = errno;
        return result;
    }
    if (!S_ISREG(status.st_mode)) {
        result.refusal = Refusal::notRegularFile;
        return result;
    }
    result.size = status.st_size;
    if (result.size > maximumBytes) {
        result.refusal = Refusal::tooLarge;
        return result;
    }
    // A file system that honoured the flag for regular files would answer reads with EAGAIN.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): fcntl is variadic.
    const int flags = ::fcntl(descriptor, F_GETFL);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): fcntl is variadic.
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        result.refusal = Refusal::cannotOpen;
        result.error = errno;
        return result;
    }
    result.bytes = fromDescriptor(descriptor, result.size);
    return result;
}

QByteArray fromDescriptor(int descriptor, qint64 count)
{
    QByteArray bytes(qsizetype(count), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t read = ::read(descriptor, bytes.data() + filled, size_t(bytes.size() - filled));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            break;
        filled += read;
    }
    bytes.truncate(filled);
    return bytes;
}

} // namespace RegularFileRead
