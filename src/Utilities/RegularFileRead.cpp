#include "Utilities/RegularFileRead.h"

#include <cerrno>
#include <unistd.h>

namespace RegularFileRead {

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
