#include "Import/ConversationArchiveReader.h"

#include "Models/JSONValueDecodingError.h"

#include <initializer_list>
#include <vector>

namespace {

QString kindName(JSONValue::Kind kind)
{
    switch (kind) {
    case JSONValue::Kind::string:
        return QStringLiteral("a string");
    case JSONValue::Kind::number:
        return QStringLiteral("a number");
    case JSONValue::Kind::boolean:
        return QStringLiteral("a Boolean");
    case JSONValue::Kind::object:
        return QStringLiteral("an object");
    case JSONValue::Kind::array:
        return QStringLiteral("an array");
    case JSONValue::Kind::null:
        return QStringLiteral("null");
    }
    return {};
}

// Walks the document with the reader, keeping the coding path that error texts name.
class Decoder {
public:
    explicit Decoder(QByteArrayView data) : m_reader(data, ConversationArchiveReader::maximumDepth) {}

    ConversationArchiveDTO document()
    {
        ConversationArchiveDTO result;
        readObject({"thread_id", "thread_title", "participants", "messages", "attachments"}, [&](const QString& key) {
            if (key == u"thread_id")
                result.threadID = requiredString();
            else if (key == u"thread_title")
                result.threadTitle = requiredString();
            else if (key == u"participants")
                result.participants = requiredArray<ArchiveParticipantDTO>([this] { return participant(); });
            else if (key == u"messages")
                result.messages = requiredArray<ArchiveMessageDTO>([this] { return message(); });
            else if (key == u"attachments")
                result.attachments = requiredArray<ArchiveAttachmentDTO>([this] { return attachment(); });
            else
                return false;
            return true;
        });
        m_reader.finish();
        return result;
    }

private:
    struct PathEntry {
        QString key;
        qsizetype index = -1;
    };

    ArchiveParticipantDTO participant()
    {
        ArchiveParticipantDTO result;
        readObject({"id", "display_name"}, [&](const QString& key) {
            if (key == u"id")
                result.id = requiredString();
            else if (key == u"display_name")
                result.displayName = requiredString();
            else
                return false;
            return true;
        });
        return result;
    }

    ArchiveReactionDTO reaction()
    {
        ArchiveReactionDTO result;
        readObject({"emoji"}, [&](const QString& key) {
            if (key == u"sender_id")
                result.senderID = optionalString();
            else if (key == u"sender_display_name")
                result.senderDisplayName = optionalString();
            else if (key == u"emoji")
                result.emoji = requiredString();
            else if (key == u"type")
                result.type = optionalString();
            else
                return false;
            return true;
        });
        return result;
    }

    ArchiveAttachmentDTO attachment()
    {
        ArchiveAttachmentDTO result;
        readObject({"id", "type", "filename"}, [&](const QString& key) {
            if (key == u"id")
                result.id = requiredString();
            else if (key == u"type")
                result.type = requiredString();
            else if (key == u"filename")
                result.filename = requiredString();
            else if (key == u"local_path")
                result.localPath = optionalString();
            else if (key == u"mime_type")
                result.mimeType = optionalString();
            else if (key == u"thumbnail")
                result.thumbnail = optionalString();
            else if (key == u"url")
                result.url = optionalString();
            else
                return false;
            return true;
        });
        return result;
    }

    ArchiveMessageDTO message()
    {
        ArchiveMessageDTO result;
        readObject({"id", "sender_id", "is_outgoing", "body_text", "timestamp", "service", "attachment_ids"},
                   [&](const QString& key) {
                       if (key == u"id") {
                           result.id = requiredString();
                       } else if (key == u"sender_id") {
                           result.senderID = requiredString();
                       } else if (key == u"sender_display_name") {
                           result.senderDisplayName = optionalString();
                       } else if (key == u"is_outgoing") {
                           expectKind(JSONValue::Kind::boolean);
                           result.isOutgoing = m_reader.readBoolean();
                       } else if (key == u"body_text") {
                           result.bodyText = requiredString();
                       } else if (key == u"timestamp") {
                           result.timestamp = requiredString();
                       } else if (key == u"service") {
                           result.service = requiredString();
                       } else if (key == u"attachment_ids") {
                           result.attachmentIDs = requiredArray<QString>([this] { return requiredString(); });
                       } else if (key == u"reply_to_message_id") {
                           result.replyToMessageID = optionalString();
                       } else if (key == u"reactions") {
                           result.reactions.reset();
                           if (!takeNull())
                               result.reactions = requiredArray<ArchiveReactionDTO>([this] { return reaction(); });
                       } else if (key == u"metadata") {
                           result.metadata.reset();
                           if (!takeNull()) {
                               expectKind(JSONValue::Kind::object);
                               result.metadata = m_reader.readValue().objectValue();
                           }
                       } else {
                           return false;
                       }
                       return true;
                   });
        return result;
    }

    QString pathText(const QString& lastKey = {}) const
    {
        QString text;
        for (const PathEntry& entry : m_path) {
            if (entry.index >= 0) {
                text += QLatin1Char('[') + QString::number(entry.index) + QLatin1Char(']');
            } else {
                if (!text.isEmpty())
                    text += QLatin1Char('.');
                text += entry.key;
            }
        }
        if (!lastKey.isEmpty())
            text += (text.isEmpty() ? QString() : QStringLiteral(".")) + lastKey;
        return text.isEmpty() ? QStringLiteral("the top level") : QLatin1Char('`') + text + QLatin1Char('`');
    }

    void expectKind(JSONValue::Kind expected)
    {
        const JSONValue::Kind found = m_reader.peekKind();
        if (found != expected) {
            throw JSONValueDecodingError(QStringLiteral("Expected %1 for %2 but found %3.")
                                             .arg(kindName(expected), pathText(), kindName(found)));
        }
    }

    // Consumes a null and answers true; leaves any other value in place.
    bool takeNull()
    {
        if (m_reader.peekKind() != JSONValue::Kind::null)
            return false;
        m_reader.readNull();
        return true;
    }

    QString requiredString()
    {
        expectKind(JSONValue::Kind::string);
        return m_reader.readString();
    }

    std::optional<QString> optionalString()
    {
        if (takeNull())
            return std::nullopt;
        return requiredString();
    }

    template <typename Element, typename ReadElement> QList<Element> requiredArray(ReadElement readElement)
    {
        expectKind(JSONValue::Kind::array);
        m_reader.beginArray();
        QList<Element> elements;
        m_path.push_back(PathEntry{{}, 0});
        while (m_reader.nextElement()) {
            m_path.back().index = elements.size();
            elements.append(readElement());
        }
        m_path.pop_back();
        return elements;
    }

    // Reads an object whose members readMember handles, skipping the keys it declines; then
    // requires the first absent required key, in declaration order.
    template <typename ReadMember>
    void readObject(std::initializer_list<const char*> requiredKeys, ReadMember readMember)
    {
        expectKind(JSONValue::Kind::object);
        m_reader.beginObject();
        std::vector<bool> seen(requiredKeys.size(), false);
        QString key;
        while (m_reader.nextMember(key)) {
            m_path.push_back(PathEntry{key, -1});
            if (!readMember(key))
                m_reader.skipValue();
            m_path.pop_back();
            std::size_t position = 0;
            for (const char* required : requiredKeys) {
                if (key == QLatin1String(required))
                    seen[position] = true;
                ++position;
            }
        }
        std::size_t position = 0;
        for (const char* required : requiredKeys) {
            if (!seen[position++]) {
                throw JSONValueDecodingError(
                    QStringLiteral("Missing value for %1.").arg(pathText(QString::fromLatin1(required))));
            }
        }
    }

    JSONValueReader m_reader;
    std::vector<PathEntry> m_path;
};

} // namespace

ConversationArchiveDTO ConversationArchiveReader::decode(QByteArrayView data, qsizetype sizeLimit)
{
    if (data.size() > sizeLimit)
        throw JSONValueDecodingError(
            QStringLiteral("The document is larger than the limit of %1 bytes.").arg(sizeLimit));
    return Decoder(data).document();
}
