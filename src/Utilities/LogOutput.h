#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <limits.h>

// Where the application's log lines go: its standard error, written only while that output can take them at once, so
// that no thread, the main thread least of all, ever waits on an error output that no one reads (the pipe of a
// launcher that has stopped reading, say). A line that finds the output full, or whose reader has gone, is left out
// and counted, and the count is written before the next line that fits. Each line goes out in one write that a pipe
// takes whole, so that a line is never cut in two by a full output nor mixed with another writer's.
namespace LogOutput {

// The most a line takes, its line break included: what one write puts into a pipe whole.
inline constexpr qsizetype lineBytes = PIPE_BUF;

// Makes the process's standard outputs its own and this its message handler: descriptors 0 to 2 that the launcher
// left closed become /dev/null, and a reader that went away costs a write its EPIPE rather than the process its life
// (SIGPIPE is ignored). First thing in a program's main.
void install();

// Writes one message as the installed handler does.
void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

// The text as one line of at most lineBytes with its line break: a longer text is cut on a character boundary and ends
// in "…".
QByteArray line(QByteArrayView text);

// Writes the text as one line to the descriptor, whole and at once or not at all; false when it was left out. Under
// the log's own lock, so that the log and the lines written through here never race for the last room of one pipe
// that both are given.
bool writeLine(int descriptor, QByteArrayView text);

} // namespace LogOutput
