#include "Utilities/RegularFileRead.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace RegularFileRead {

OpenFile OpenFile::open(const QString& path)
{
    OpenFile file;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic.
    file.m_descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.m_descriptor < 0 || ::fstat(file.m_descriptor, &file.m_status) != 0) {
        file.m_error = errno;
        return file;
    }
    if (!S_ISREG(file.m_status.st_mode)) {
        file.m_refusal = Refusal::notRegularFile;
        return file;
    }
    // A file system that honoured the flag for regular files would answer reads with EAGAIN.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): fcntl is variadic.
    const int flags = ::fcntl(file.m_descriptor, F_GETFL);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): fcntl is variadic.
    if (flags < 0 || ::fcntl(file.m_descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        file.m_error = errno;
        return file;
    }
    file.m_refusal = Refusal::none;
    return file;
}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_refusal(other.m_refusal), m_error(other.m_error),
      m_status(other.m_status)
{
}

OpenFile::~OpenFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

Result read(const QString& path, qint64 maximumBytes)
{
    return read(OpenFile::open(path), maximumBytes);
}

Result read(const OpenFile& file, qint64 maximumBytes)
{
    Result result;
    result.refusal = file.refusal();
    result.error = file.error();
    if (result.refusal != Refusal::none)
        return result;
    result.size = file.status().st_size;
    if (result.size > maximumBytes) {
        result.refusal = Refusal::tooLarge;
        return result;
    }
    result.bytes = fromDescriptor(file.descriptor(), result.size);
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
