#pragma once

#include <QString>
#include <QStringView>
#include <functional>

class QIODevice;

// Collects transcript text and writes it to a device as UTF-8 without a byte-order mark, in large pieces
// so that a long conversation is converted and written a few times rather than once per line.
class TranscriptOutput {
public:
    explicit TranscriptOutput(QIODevice& device);

    TranscriptOutput& operator<<(QStringView text);
    TranscriptOutput& operator<<(QLatin1String text);
    TranscriptOutput& operator<<(QChar character);
    // Writes what is left; throws ExportFileError when the device takes fewer bytes than given.
    void finish();

    // The text that a writer puts on a device, collected in memory.
    static QString collect(const std::function<void(QIODevice&)>& write);

private:
    void flush();

    QIODevice& m_device;
    QString m_pending;
};
