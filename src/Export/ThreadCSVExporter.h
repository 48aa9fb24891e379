#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

class QIODevice;
struct ThreadDetail;
struct ThreadJSONNameResolution;

// One row per message for spreadsheets; times in UTC. The export time is not part of the file.
class ThreadCSVExporter {
public:
    ThreadCSVExporter() = delete;

    static const QList<QString>& columns();

    // Writes the CSV text as UTF-8 without a byte-order mark; throws ExportFileError when the device fails.
    static void write(const ThreadDetail& thread, const ThreadJSONNameResolution& nameResolution,
                      const QDateTime& exportedAt, QIODevice& device);
    // The whole CSV text.
    static QString exportText(const ThreadDetail& thread, const ThreadJSONNameResolution& nameResolution,
                              const QDateTime& exportedAt);

    // The field unchanged, or quoted with inner quotes doubled when it holds a comma, a quote or a line break.
    static QString escapedField(const QString& field);
    static bool needsQuotes(QStringView field);
};
