#pragma once

#include <QByteArrayView>

#include <cerrno>
#include <unistd.h>
#include <utility>

// Closes the descriptor it owns when it goes, unless it was released.
class FileDescriptor {
public:
    explicit FileDescriptor(int value) : m_value(value) {}
    ~FileDescriptor()
    {
        if (m_value >= 0)
            ::close(m_value);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_value; }
    int release() { return std::exchange(m_value, -1); }

    // Writes all the bytes to the descriptor, through interruptions; false once it takes no more.
    static bool writeAll(int descriptor, QByteArrayView bytes)
    {
        while (!bytes.isEmpty()) {
            const ssize_t written = ::write(descriptor, bytes.data(), size_t(bytes.size()));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            bytes = bytes.sliced(written);
        }
        return true;
    }

private:
    int m_value;
};
