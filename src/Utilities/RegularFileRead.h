#pragma once

#include <QByteArray>
#include <QString>

// Reading files that a folder from outside holds (a contacts folder's cards). A FIFO, a device or a directory can
// stand where a file was listed, behind a link or put there after the listing, so the kind of file is taken from the
// open descriptor and the file is opened without blocking.
namespace RegularFileRead {

enum class Refusal {
    none,
    cannotOpen,
    notRegularFile,
    tooLarge,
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

// Up to count bytes from the descriptor's position, retrying interrupted reads; fewer at the end of the file or after
// a read error.
QByteArray fromDescriptor(int descriptor, qint64 count);

} // namespace RegularFileRead
