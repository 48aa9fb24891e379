#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>
#include <optional>

// A stored message's metadata JSON: the UTF-8 bytes the library holds, made into text only when a caller asks.
// Messages read together share one buffer, so holding metadata costs no allocation per message.
class MessageMetadataJSON {
public:
    // Absent.
    MessageMetadataJSON() = default;
    MessageMetadataJSON(std::nullopt_t) {}
    MessageMetadataJSON(const QString& text) : m_bytes(text.toUtf8()), m_size(m_bytes.size()), m_present(true) {}
    MessageMetadataJSON(const std::optional<QString>& text)
    {
        if (text)
            *this = MessageMetadataJSON(*text);
    }
    // `size` bytes of `buffer` from `offset`, which other messages may share.
    MessageMetadataJSON(QByteArray buffer, qsizetype offset, qsizetype size)
        : m_bytes(std::move(buffer)), m_offset(offset), m_size(size), m_present(true)
    {
    }

    bool has_value() const { return m_present; }
    explicit operator bool() const { return m_present; }
    void reset() { *this = MessageMetadataJSON(); }

    // Empty when absent.
    QByteArrayView utf8() const { return QByteArrayView(m_bytes.constData() + m_offset, m_size); }
    std::optional<QString> text() const
    {
        if (!m_present)
            return std::nullopt;
        return QString::fromUtf8(utf8());
    }

    friend bool operator==(const MessageMetadataJSON& a, const MessageMetadataJSON& b)
    {
        return a.m_present == b.m_present && a.utf8() == b.utf8();
    }

private:
    QByteArray m_bytes;
    qsizetype m_offset = 0;
    qsizetype m_size = 0;
    bool m_present = false;
};

inline size_t qHash(const MessageMetadataJSON& value, size_t seed = 0)
{
    return value ? qHash(value.utf8(), seed) : seed;
}
