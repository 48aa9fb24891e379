#include "Platform/UpdateFeed.h"

#include "Platform/UpdateFeedError.h"

#include <QXmlStreamReader>
#include <optional>

namespace {

struct ItemFields {
    std::optional<QString> version;
    std::optional<QString> link;
    bool invalid = false;
};

class FeedReader {
public:
    explicit FeedReader(QByteArrayView document) : m_reader(QByteArray::fromRawData(document.data(), document.size()))
    {
    }

    std::optional<UpdateFeed::Release> read()
    {
        if (!readRoot())
            return std::nullopt;
        readRssChildren();
        // Everything after the root must still be well-formed.
        while (!m_reader.atEnd())
            m_reader.readNext();
        if (m_reader.hasError())
            return std::nullopt;
        return m_newest;
    }

private:
    static bool isPlain(const QXmlStreamReader& reader, QStringView name)
    {
        return reader.name() == name && reader.namespaceUri().isEmpty();
    }

    bool readRoot()
    {
        while (!m_reader.atEnd()) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::DTD:
                return false;
            case QXmlStreamReader::StartElement:
                return isPlain(m_reader, u"rss") && m_reader.attributes().value(QLatin1String("version")) == u"2.0";
            default:
                break;
            }
        }
        return false;
    }

    void readRssChildren()
    {
        bool seenChannel = false;
        while (m_reader.readNextStartElement()) {
            if (!seenChannel && isPlain(m_reader, u"channel")) {
                seenChannel = true;
                readChannelChildren();
            } else {
                m_reader.skipCurrentElement();
            }
        }
    }

    void readChannelChildren()
    {
        while (m_reader.readNextStartElement()) {
            if (isPlain(m_reader, u"item"))
                readItem();
            else
                m_reader.skipCurrentElement();
        }
    }

    void readItem()
    {
        ItemFields fields;
        while (m_reader.readNextStartElement()) {
            if (isPlain(m_reader, u"link"))
                readField(fields.link, fields);
            else if (m_reader.name() == u"version" && m_reader.namespaceUri() == UpdateFeed::appcastNamespace())
                readField(fields.version, fields);
            else
                m_reader.skipCurrentElement();
        }
        if (fields.invalid || !fields.version || !fields.link)
            return;
        std::optional<UpdateVersion> version = UpdateVersion::parse(*fields.version);
        std::optional<QUrl> link = UpdateFeed::httpsAddress(*fields.link);
        if (!version || !link)
            return;
        if (!m_newest || m_newest->version < *version)
            m_newest = UpdateFeed::Release{std::move(*version), std::move(*link)};
    }

    // A field given twice or holding elements makes its item invalid.
    void readField(std::optional<QString>& field, ItemFields& fields)
    {
        if (field)
            fields.invalid = true;
        QString text;
        while (!m_reader.atEnd()) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            if (token == QXmlStreamReader::Characters) {
                text += m_reader.text();
            } else if (token == QXmlStreamReader::StartElement) {
                fields.invalid = true;
                m_reader.skipCurrentElement();
            } else if (token == QXmlStreamReader::EndElement) {
                break;
            }
        }
        field = text.trimmed();
    }

    QXmlStreamReader m_reader;
    std::optional<UpdateFeed::Release> m_newest;
};

} // namespace

const QString& UpdateFeed::appcastNamespace()
{
    static const QString uri = QStringLiteral("urn:morrowlark:appcast");
    return uri;
}

std::optional<QUrl> UpdateFeed::httpsAddress(const QString& text)
{
    if (!text.startsWith(QLatin1String("https://")))
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

UpdateFeed::Release UpdateFeed::newestRelease(QByteArrayView document)
{
    if (document.size() > maximumSize)
        throw UpdateFeedError();
    std::optional<Release> newest = FeedReader(document).read();
    if (!newest)
        throw UpdateFeedError();
    return std::move(*newest);
}
