#pragma once

#include "Models/JSONValue.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Calendar;
class ExportFileManager;
class ExportSourceFiles;
struct MessageRecord;
struct ParticipantRecord;
struct ThreadDetail;
struct ThreadJSONNameResolution;

// The folder an export made and the JSON document inside it.
struct ThreadJSONExportResult {
    QString folderPath;
    QString jsonPath;

    friend bool operator==(const ThreadJSONExportResult&, const ThreadJSONExportResult&) = default;
};

// Writes one conversation as an export folder: a JSON document (schema version 2) and, on request, copies of
// the attachment files that exist, each with its size and SHA-256 in the document.
class ThreadJSONExporter {
public:
    // Bytes of source files read so far and the total to read, as far as it is known beforehand.
    using Progress = std::function<void(qint64 bytesDone, qint64 bytesTotal)>;

    ThreadJSONExporter(std::shared_ptr<ExportFileManager> fileManager, QString appVersion);

    const std::shared_ptr<ExportFileManager>& fileManager() const { return m_fileManager; }
    const QString& appVersion() const { return m_appVersion; }

    // Makes slug-json (or slug-json-2, -3 …) in the destination, copies the attachments when asked and writes
    // slug-date.json atomically; a long slug is cut so that every name fits the file system. Throws ExportFileError
    // when a folder cannot be made, an attachment copy or the document cannot be written; what was made before
    // stays. Missing or unreadable source files only leave their optional keys out.
    ThreadJSONExportResult exportThread(const ThreadDetail& thread, const QString& destinationFolder,
                                        bool includeAttachments, const ThreadJSONNameResolution& nameResolution,
                                        const QDateTime& exportedAt, const Calendar& calendar,
                                        const Progress& progress = {}) const;

    // The copy name for an attachment: the last component of the preferred name, else "attachment-" + slug of the
    // id, made unique against the used names (kept lower-cased) with "-2", "-3" … and shortened to the file
    // system's limit keeping its extension (a stem cut down to dots or spaces becomes "attachment"); the result is
    // added to them.
    static QString uniqueAttachmentFilename(const QString& preferredName, const QString& fallbackID,
                                            QSet<QString>& usedFilenames);
    // The key by which two handles of one participant are the same.
    static QString canonicalHandleKey(const QString& handle);
    // The participant's label when it looks like an e-mail address or phone number, then the sender handles of
    // its messages; without repeats by comparison key.
    static QList<QString> participantHandles(const ParticipantRecord& participant,
                                             const QList<MessageRecord>& messages);
    // "yyyy-MM-dd" of the export time in the calendar's time zone.
    static QString fileDateStamp(const QDateTime& exportedAt, const Calendar& calendar);

private:
    QString uniqueDirectory(const QString& name, const QString& destinationFolder) const;

    std::shared_ptr<ExportFileManager> m_fileManager;
    QString m_appVersion;
};
