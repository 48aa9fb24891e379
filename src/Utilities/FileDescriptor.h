#pragma once

#include <QByteArrayView>

#include <cerrno>
#include <fcntl.h>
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

    // Opens /dev/null onto each of standard input, output and error that the launcher left closed, so that no socket,
    // pipe or display connection opened later takes one of their numbers and gets what is written there; first thing
    // in a program.
    static void openClosedStandardOnes()
    {
        for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
            if (::fcntl(standard, F_GETFD) >= 0 || errno != EBADF)
                continue;
            // The lowest free number, which is this one, since those below it are open by now.
            const int opened = ::open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != standard) {
                ::dup2(opened, standard);
                ::close(opened);
            }
        }
    }

private:
    int m_value;
};
