#pragma once

#include <QByteArray>

// Reading files that a folder from outside holds, without ever blocking on what stands where a file was expected.
namespace RegularFileRead {

// Up to count bytes from the descriptor's position, retrying interrupted reads; fewer at the end of the file or after
// a read error.
QByteArray fromDescriptor(int descriptor, qint64 count);

} // namespace RegularFileRead
