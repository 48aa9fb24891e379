#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// Reading files that a folder from outside holds (a contacts folder's cards, the Messages database). A FIFO, a device
// or a directory can stand where a file was listed, behind a link or put there after the listing, so the kind of file
// is taken from the open descriptor and the file is opened without blocking.
namespace RegularFileRead {

enum class Refusal {
    none,
    cannotOpen,
    notRegularFile,
    tooLarge,
};

// The regular file at a path, links followed, open for reading with blocking reads; the descriptor is closed with it.
class OpenFile {
public:
    static OpenFile open(const QString& path);

    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&&) = delete;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();

    // none when the file is open; cannotOpen with error() set, or notRegularFile, when it is not.
    Refusal refusal() const { return m_refusal; }
    // The errno of a failed open.
    int error() const { return m_error; }
    int descriptor() const { return m_descriptor; }
    const struct stat& status() const { return m_status; }

private:
    OpenFile() = default;

    int m_descriptor = -1;
    Refusal m_refusal = Refusal::cannotOpen;
    int m_error = 0;
    struct stat m_status {};
};

struct Result {
    QByteArray bytes;
    Refusal refusal = Refusal::none;
    // The errno of a failed open.
    int error = 0;
    // The file's size when it was opened; also given when it was too large.
    qint64 size = 0;
};

// The whole of the regular file at the path, links followed, when it holds at most maximumBytes; never more than the
// size it had when it was opened.
Result read(const QString& path, qint64 maximumBytes);
// The same of a file already open, for a caller that looks at its status before reading it.
Result read(const OpenFile& file, qint64 maximumBytes);

// Up to count bytes from the descriptor's position, retrying interrupted reads; fewer at the end of the file or after
// a read error.
QByteArray fromDescriptor(int descriptor, qint64 count);

} // namespace RegularFileRead
