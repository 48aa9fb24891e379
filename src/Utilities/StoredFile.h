#pragma once

#include <QString>
#include <sys/stat.h>

// A file that a stored path names, reached only when the path is the file's real path: absolute, without ".",
// ".." or empty components, and without a symbolic link anywhere on the way. A Messages folder copied from
// elsewhere may hold links; this rule keeps one from carrying a file from outside into a thumbnail, an export
// or the desktop. Everything that opens, sizes, hashes, copies or shows a stored attachment file goes through it.
class StoredFile {
public:
    enum class Access {
        // Only the file's status; works without read permission.
        inspect,
        // Reading, without blocking on a FIFO or a device.
        read,
    };

    // A closed file when the path is not its own real path or nothing is there.
    static StoredFile open(const QString& path, Access access);

    StoredFile() = default;
    ~StoredFile();
    StoredFile(StoredFile&& other) noexcept;
    StoredFile& operator=(StoredFile&& other) noexcept;
    StoredFile(const StoredFile&) = delete;
    StoredFile& operator=(const StoredFile&) = delete;

    bool isOpen() const { return m_descriptor >= 0; }
    bool isRegularFile() const { return isOpen() && S_ISREG(m_status.st_mode); }
    // The status of the open file, taken when it was opened.
    const struct stat& status() const { return m_status; }
    int descriptor() const { return m_descriptor; }
    // Hands the descriptor to the caller, who closes it; the file is closed afterwards.
    int takeDescriptor();

private:
    explicit StoredFile(int descriptor);

    int m_descriptor = -1;
    struct stat m_status {};
};
