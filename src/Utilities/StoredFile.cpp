#include "Utilities/StoredFile.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <utility>

namespace {

// The components of an absolute path that names itself, or nothing when the text could name something else.
std::optional<QList<QByteArray>> plainComponents(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (!encoded.startsWith('/') || encoded.contains('\0'))
        return std::nullopt;
    const QList<QByteArray> components = encoded.mid(1).split('/');
    for (const QByteArray& component : components) {
        if (component.isEmpty() || component == "." || component == "..")
            return std::nullopt;
    }
    return components;
}

} // namespace

StoredFile StoredFile::open(const QString& path, Access access)
{
    const std::optional<QList<QByteArray>> components = plainComponents(path);
    if (!components)
        return {};
    // Each folder is entered with O_NOFOLLOW from the one before, so a link at any depth stops the walk.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic.
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (qsizetype index = 0; folder >= 0 && index + 1 < components->size(); ++index) {
        const int next =
            ::openat(folder, components->at(index).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        folder = next;
    }
    if (folder < 0)
        return {};
    const int flags = access == Access::read ? O_RDONLY | O_NONBLOCK | O_NOCTTY : O_PATH;
    const int descriptor = ::openat(folder, components->last().constData(), flags | O_NOFOLLOW | O_CLOEXEC);
    ::close(folder);
    if (descriptor < 0)
        return {};
    StoredFile file(descriptor);
    // O_PATH with O_NOFOLLOW opens a link itself rather than failing.
    if (::fstat(descriptor, &file.m_status) != 0 || S_ISLNK(file.m_status.st_mode))
        return {};
    return file;
}

StoredFile::StoredFile(int descriptor) : m_descriptor(descriptor) {}

StoredFile::~StoredFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

StoredFile::StoredFile(StoredFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_status(other.m_status)
{
}

StoredFile& StoredFile::operator=(StoredFile&& other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_status = other.m_status;
    }
    return *this;
}

int StoredFile::takeDescriptor()
{
    return std::exchange(m_descriptor, -1);
}
