#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// Where the application's log lines go: its standard error, written only while that output can take them at once, so
// that no thread, the main thread least of all, ever waits on an error output that no one reads (the pipe of a
// launcher that has stopped reading, say). A line that finds the output full is left out and counted, and the count
// is written before the next line that fits.
namespace LogOutput {

// Makes this the process's message handler.
void install();

// Writes one message as the installed handler does.
void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Writes the bytes to the descriptor only as far as it takes them at once; false when it was full before all were
// written.
bool writeWithoutWaiting(int descriptor, QByteArrayView bytes);

} // namespace LogOutput
