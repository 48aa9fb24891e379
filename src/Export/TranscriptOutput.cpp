/*
 * Collects text in a QString and, once it holds 64 Ki UTF-16 units, converts it to UTF-8 and
 * writes it to the device in one call. A short write throws an error that names the file when the
 * device is a file. collect runs a writer against an in-memory buffer and decodes what it wrote.
 */
#include "Export/TranscriptOutput.h"

#include "Export/ExportFileError.h"

#include <QBuffer>
#include <QFileDevice>
#include <QIODevice>

namespace {

// Counted in UTF-16 units, not bytes, so one flush can write up to three times as many bytes.
constexpr qsizetype flushThreshold = 64 * 1024;

} // namespace

TranscriptOutput::TranscriptOutput(QIODevice& device) : m_device(device)
{
    // The extra room lets a small piece pushing the text past the threshold fit without growing
    // the buffer.
    m_pending.reserve(flushThreshold + 1024);
}

TranscriptOutput& TranscriptOutput::operator<<(QStringView text)
{
    m_pending.append(text);
    if (m_pending.size() >= flushThreshold)
        flush();
    return *this;
}

TranscriptOutput& TranscriptOutput::operator<<(QLatin1String text)
{
    m_pending.append(text);
    if (m_pending.size() >= flushThreshold)
        flush();
    return *this;
}

TranscriptOutput& TranscriptOutput::operator<<(QChar character)
{
    m_pending.append(character);
    if (m_pending.size() >= flushThreshold)
        flush();
    return *this;
}

void TranscriptOutput::finish()
{
    flush();
}

void TranscriptOutput::flush()
{
    if (m_pending.isEmpty())
        return;
    const QByteArray bytes = m_pending.toUtf8();
    // Emptied before the write, so after a failed write nothing already taken is written again.
    m_pending.resize(0);
    if (m_device.write(bytes) == bytes.size())
        return;
    const auto* file = qobject_cast<const QFileDevice*>(&m_device);
    // A non-file device such as a buffer gets a generic name in the error.
    const QString name = file ? file->fileName() : QStringLiteral("the export");
    throw ExportFileError::couldNotWrite(name, m_device.errorString());
}

QString TranscriptOutput::collect(const std::function<void(QIODevice&)>& write)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    write(buffer);
    // An error thrown by the writer passes through, so no partial text is returned.
    return QString::fromUtf8(buffer.data());
}
