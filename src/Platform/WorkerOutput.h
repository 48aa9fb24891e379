#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// What a decoding worker wrote to its standard output and error during one request, taken in as it comes: the first
// few lines, each cut short, and how many lines there were in all. The bytes are a decoder's, so as hostile as the
// file it read: whatever they hold, what is kept stays within a few lines of plain text, and a flood of them costs a
// count, never memory.
class WorkerOutput {
public:
    // The lines a request may put into the log; the rest are only counted.
    static constexpr qsizetype keptLines = 5;
    // The characters a line may put into the log.
    static constexpr qsizetype lineCharacters = 200;

    void add(QByteArrayView bytes);
    // The worker wrote nothing more for this request: a last line without a line break counts.
    void finish();

    // Lines that are empty or only spaces are neither kept nor counted.
    qint64 lineCount() const { return m_lineCount; }
    // The first lines, as plain text of at most lineCharacters each, with no control characters, line or paragraph
    // separators, nor bidirectional controls.
    QList<QString> lines() const;

    // Writes the kept lines and one line that counts the rest into the thumbnails' log, and starts afresh.
    void log();

private:
    void endLine();

    QList<QByteArray> m_kept;
    QByteArray m_line;
    bool m_lineHasText = false;
    qint64 m_lineCount = 0;
};
