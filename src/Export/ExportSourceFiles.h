#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class BackgroundSha256;
class ExportFileManager;
class QIODevice;

// The files that stored paths of one export point to. Only regular files whose real path is the stored path
// count (see StoredFile): anything else, such as a link, a FIFO or a device, is treated as missing so that it is
// never read. Each path is sized once and read once for its checksum; a copy computes the checksum in the same
// read.
class ExportSourceFiles {
public:
    using Progress = std::function<void(qint64 bytesRead)>;

    ExportSourceFiles(ExportFileManager& fileManager, Progress progress);
    ~ExportSourceFiles();

    // The file path that a stored path names: trimmed, a "file://" URL decoded, a leading "~" expanded.
    // Absent for a blank path, a URL that does not parse and a path holding NUL.
    static std::optional<QString> sourceLocation(const std::optional<QString>& storedPath);
    // The source location of a file the library wrote itself, such as a snapshot, with its links resolved: the
    // library's folder may be reached through one.
    static std::optional<QString> libraryFileLocation(const std::optional<QString>& storedPath);

    // The size of the regular file at the path; absent for anything else.
    std::optional<qint64> size(const QString& path);
    // The SHA-256 of the regular file at the path as 64 lower-case hexadecimal digits; absent when it is no
    // regular file or cannot be read.
    std::optional<QString> sha256(const QString& path);
    // Copies the regular file at the source to a new file at the destination, false when the source cannot be
    // read. A destination that cannot be made or written throws ExportFileError. A copy that fails is removed.
    bool copy(const QString& source, const QString& destination);

private:
    struct Facts {
        std::optional<qint64> size;
        bool hashed = false;
        std::optional<QString> sha256;
    };

    Facts& facts(const QString& path);
    // Reads the whole file once, hashing it unless its checksum is known, and writes it to the output when given.
    // True when the file was read to its end and every byte reached the output; a failed write leaves the
    // output's error text in `writeError`.
    bool readFile(const QString& path, Facts& facts, QIODevice* output, QString* writeError = nullptr);

    ExportFileManager& m_fileManager;
    Progress m_progress;
    QHash<QString, Facts> m_facts;
    std::unique_ptr<BackgroundSha256> m_hash;
};
