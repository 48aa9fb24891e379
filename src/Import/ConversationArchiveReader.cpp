#include "Import/ConversationArchiveReader.h"

#include "Models/JSONValueDecodingError.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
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

// The keys an object reader knows, in the order its required keys are checked.
struct Field {
    QByteArrayView name;
    bool required;
};

template <std::size_t Count> using Fields = std::array<Field, Count>;

constexpr Fields<5> documentFields{
    {{"thread_id", true}, {"thread_title", true}, {"participants", true}, {"messages", true}, {"attachments", true}}};
constexpr Fields<2> participantFields{{{"id", true}, {"display_name", true}}};
constexpr Fields<4> reactionFields{
    {{"sender_id", false}, {"sender_display_name", false}, {"emoji", true}, {"type", false}}};
constexpr Fields<7> attachmentFields{{{"id", true},
                                      {"type", true},
                                      {"filename", true},
                                      {"local_path", false},
                                      {"mime_type", false},
                                      {"thumbnail", false},
                                      {"url", false}}};
constexpr Fields<11> messageFields{{{"id", true},
                                    {"sender_id", true},
                                    {"sender_display_name", false},
                                    {"is_outgoing", true},
                                    {"body_text", true},
                                    {"timestamp", true},
                                    {"service", true},
                                    {"attachment_ids", true},
                                    {"reply_to_message_id", false},
                                    {"reactions", false},
                                    {"metadata", false}}};

// Walks the document with the reader, keeping the coding path that error texts name.
class Decoder {
public:
    explicit Decoder(QByteArrayView data) : m_data(data), m_reader(data, ConversationArchiveReader::maximumDepth) {}

    ConversationArchiveDTO document()
    {
        ConversationArchiveDTO result;
        readObject(documentFields, [&](std::size_t field) {
            switch (field) {
            case 0:
                result.threadID = requiredString();
                break;
            case 1:
                result.threadTitle = requiredString();
                break;
            case 2:
                requiredArray(result.participants, [this](ArchiveParticipantDTO& entry) { participant(entry); });
                break;
            case 3:
                requiredArray(result.messages, [this](ArchiveMessageDTO& entry) { message(entry); });
                break;
            case 4:
                requiredArray(result.attachments, [this](ArchiveAttachmentDTO& entry) { attachment(entry); });
                break;
            }
        });
        m_reader.finish();
        return result;
    }

private:
    struct PathEntry {
        // The key's UTF-8 bytes: in the document itself, or in ownedKey when it had escapes.
        QByteArrayView key;
        QByteArray ownedKey;
        qsizetype index = -1;
    };

    void participant(ArchiveParticipantDTO& result)
    {
        readObject(participantFields, [&](std::size_t field) {
            if (field == 0)
                result.id = requiredString();
            else
                result.displayName = requiredString();
        });
    }

    void reaction(ArchiveReactionDTO& result)
    {
        readObject(reactionFields, [&](std::size_t field) {
            switch (field) {
            case 0:
                result.senderID = optionalRecurringString();
                break;
            case 1:
                result.senderDisplayName = optionalRecurringString();
                break;
            case 2:
                result.emoji = requiredRecurringString();
                break;
            case 3:
                result.type = optionalRecurringString();
                break;
            }
        });
    }

    void attachment(ArchiveAttachmentDTO& result)
    {
        readObject(attachmentFields, [&](std::size_t field) {
            switch (field) {
            case 0:
                result.id = requiredString();
                break;
            case 1:
                result.type = requiredRecurringString();
                break;
            case 2:
                result.filename = requiredString();
                break;
            case 3:
                result.localPath = optionalString();
                break;
            case 4:
                result.mimeType = optionalRecurringString();
                break;
            case 5:
                result.thumbnail = optionalString();
                break;
            case 6:
                result.url = optionalString();
                break;
            }
        });
    }

    void message(ArchiveMessageDTO& result)
    {
        readObject(messageFields, [&](std::size_t field) {
            switch (field) {
            case 0:
                result.id = requiredString();
                break;
            case 1:
                result.senderID = requiredRecurringString();
                break;
            case 2:
                result.senderDisplayName = optionalRecurringString();
                break;
            case 3:
                expectKind(JSONValue::Kind::boolean);
                result.isOutgoing = m_reader.readBoolean();
                break;
            case 4:
                result.bodyText = requiredString();
                break;
            case 5:
                result.timestamp = requiredString();
                break;
            case 6:
                result.service = requiredRecurringString();
                break;
            case 7:
                result.attachmentIDs.clear();
                requiredArray(result.attachmentIDs, [this](QString& entry) { entry = requiredString(); });
                break;
            case 8:
                result.replyToMessageID = optionalString();
                break;
            case 9:
                result.reactions.reset();
                if (!takeNull()) {
                    result.reactions.emplace();
                    requiredArray(*result.reactions, [this](ArchiveReactionDTO& entry) { reaction(entry); });
                }
                break;
            case 10:
                result.metadata.reset();
                result.metadataCompactText.reset();
                if (!takeNull()) {
                    expectKind(JSONValue::Kind::object);
                    result.metadataCompactText = m_reader.readCompactObjectText();
                    if (!result.metadataCompactText)
                        result.metadata = m_reader.readValue().objectValue();
                }
                break;
            }
        });
    }

    QString pathText(QByteArrayView lastKey = {}) const
    {
        QString text;
        for (const PathEntry& entry : m_path) {
            if (entry.index >= 0) {
                text += QLatin1Char('[') + QString::number(entry.index) + QLatin1Char(']');
            } else {
                if (!text.isEmpty())
                    text += QLatin1Char('.');
                text += QString::fromUtf8(entry.key);
            }
        }
        if (!lastKey.isEmpty())
            text += (text.isEmpty() ? QString() : QStringLiteral(".")) + QString::fromUtf8(lastKey);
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

    // For texts that many entries repeat: names, ids of senders, kinds.
    QString requiredRecurringString()
    {
        expectKind(JSONValue::Kind::string);
        return m_reader.readRecurringString();
    }

    std::optional<QString> optionalString()
    {
        if (takeNull())
            return std::nullopt;
        return requiredString();
    }

    std::optional<QString> optionalRecurringString()
    {
        if (takeNull())
            return std::nullopt;
        return requiredRecurringString();
    }

    // Reads each element straight into its place at the end of the list.
    template <typename Element, typename ReadElement>
    void requiredArray(QList<Element>& elements, ReadElement readElement)
    {
        expectKind(JSONValue::Kind::array);
        m_reader.beginArray();
        elements.clear();
        const qsizetype start = m_reader.offset();
        m_path.push_back(PathEntry{{}, {}, 0});
        while (m_reader.nextElement()) {
            const qsizetype count = elements.size();
            if (count == elements.capacity()) {
                // Entries of one list are alike in size, so the bytes left say roughly how many follow; growing
                // to that at once spares copying a long list again and again. The bound keeps a guess from
                // reserving far more than the entries already read.
                const qsizetype left = m_data.size() - m_reader.offset();
                const qsizetype guess = count + qint64(count) * left / std::max<qint64>(1, m_reader.offset() - start);
                elements.reserve(std::clamp(guess, 2 * count + 4, 8 * count + 4));
            }
            m_path.back().index = count;
            readElement(elements.emplaceBack());
        }
        m_path.pop_back();
    }

    // Reads an object whose listed keys readMember handles by their position, skipping the others;
    // then requires the first absent required key, in the listed order.
    template <std::size_t Count, typename ReadMember>
    void readObject(const Fields<Count>& fields, ReadMember readMember)
    {
        static_assert(Count <= 32);
        expectKind(JSONValue::Kind::object);
        m_reader.beginObject();
        std::uint32_t seen = 0;
        QByteArrayView key;
        while (m_reader.nextMember(key)) {
            std::size_t field = 0;
            while (field < Count && fields[field].name != key)
                ++field;
            PathEntry& entry = m_path.emplace_back();
            // A key that needed decoding lives in the reader's buffer, which the next string reuses.
            const std::less_equal<const char*> notAfter;
            if (notAfter(m_data.data(), key.data()) &&
                notAfter(key.data() + key.size(), m_data.data() + m_data.size())) {
                entry.key = key;
            } else {
                entry.ownedKey = key.toByteArray();
                entry.key = entry.ownedKey;
            }
            if (field < Count) {
                readMember(field);
                seen |= std::uint32_t(1) << field;
            } else {
                m_reader.skipValue();
            }
            m_path.pop_back();
        }
        for (std::size_t field = 0; field < Count; ++field) {
            if (fields[field].required && (seen & (std::uint32_t(1) << field)) == 0)
                throw JSONValueDecodingError(QStringLiteral("Missing value for %1.").arg(pathText(fields[field].name)));
        }
    }

    QByteArrayView m_data;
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
