#include "Database/MessageDuplicateKeyHelpers.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

void appendUnique(QList<QString>& list, const QString& value)
{
    if (!list.contains(value))
        list.append(value);
}

// Taken by value so that a caller's temporary is trimmed and lower-cased in place, without another copy.
std::optional<QString> normalisedGUID(QString raw)
{
    QString trimmed = std::move(raw).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return std::move(trimmed).toLower();
}

// A decimal integer with an optional sign and nothing else, within 64 bits.
std::optional<qint64> strictDecimal(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype start = (text.front() == u'+' || text.front() == u'-') ? 1 : 0;
    if (start == text.size())
        return std::nullopt;
    for (qsizetype index = start; index < text.size(); ++index) {
        if (text.at(index) < u'0' || text.at(index) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<QJsonObject> parseObject(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> guidIn(const QJsonObject& object)
{
    const QJsonValue value = object.value(QStringLiteral("messages_guid"));
    if (!value.isString())
        return std::nullopt;
    return normalisedGUID(value.toString());
}

std::optional<qint64> exactRowIDIn(const QJsonObject& object)
{
    const QJsonValue value = object.value(QStringLiteral("messages_rowid"));
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.2e18)
            return static_cast<qint64>(number);
        return std::nullopt;
    }
    if (value.isString())
        return strictDecimal(value.toString());
    return std::nullopt;
}

// Position just after `"key"` and its colon, or -1.
qsizetype valueStart(const QString& key, const QString& text)
{
    const QString quoted = u'"' + key + u'"';
    const qsizetype keyAt = text.indexOf(quoted);
    if (keyAt < 0)
        return -1;
    const qsizetype colon = text.indexOf(u':', keyAt + quoted.size());
    if (colon < 0)
        return -1;
    qsizetype position = colon + 1;
    while (position < text.size() && text.at(position).isSpace())
        ++position;
    return position;
}

// Reads the GUID and row id of a metadata text without building a document. It answers only when it is sure
// the full parse would give the same result; anything it does not fully understand makes it give up.
class TopLevelKeyScanner {
public:
    explicit TopLevelKeyScanner(const QString& text) : m_data(text.constData()), m_size(text.size()) {}

    // The duplicate key fields, or absent when the full parse must decide.
    std::optional<MessageSourceInfo> scan()
    {
        skipSpace();
        if (!object(0))
            return std::nullopt;
        skipSpace();
        if (m_position != m_size)
            return std::nullopt;
        MessageSourceInfo info;
        if (m_guidState == ValueState::String)
            info.guid = normalisedGUID(std::move(m_guid));
        if (m_rowIDState == ValueState::Integer)
            info.rowID = m_rowID;
        return info;
    }

private:
    enum class ValueState { Absent, String, Integer, Other };
    enum class TopKey { None, GUID, RowID };

    // Deep documents are rare; the full parse handles them with its own limits.
    static constexpr int maximumDepth = 32;

    bool atEnd() const { return m_position >= m_size; }
    char16_t peek() const { return m_data[m_position].unicode(); }

    void skipSpace()
    {
        while (!atEnd() && (peek() == u' ' || peek() == u'\t' || peek() == u'\n' || peek() == u'\r'))
            ++m_position;
    }

    bool consume(char16_t character)
    {
        skipSpace();
        if (atEnd() || peek() != character)
            return false;
        ++m_position;
        return true;
    }

    static bool isHex(char16_t character)
    {
        return (character >= u'0' && character <= u'9') || (character >= u'a' && character <= u'f') ||
               (character >= u'A' && character <= u'F');
    }

    // A string starting at the opening quote; `hasEscape` tells whether its raw content differs from its value.
    bool string(qsizetype& start, qsizetype& length, bool& hasEscape)
    {
        if (atEnd() || peek() != u'"')
            return false;
        ++m_position;
        start = m_position;
        hasEscape = false;
        while (!atEnd()) {
            const char16_t character = peek();
            if (character == u'"') {
                length = m_position - start;
                ++m_position;
                return true;
            }
            if (character < 0x20 || (character >= 0xDC00 && character <= 0xDFFF))
                return false;
            // Only a well-formed surrogate pair converts to UTF-8 unchanged.
            if (character >= 0xD800 && character <= 0xDBFF) {
                if (m_position + 1 >= m_size || m_data[m_position + 1].unicode() < 0xDC00 ||
                    m_data[m_position + 1].unicode() > 0xDFFF)
                    return false;
                ++m_position;
            }
            if (character == u'\\') {
                hasEscape = true;
                ++m_position;
                if (atEnd())
                    return false;
                const char16_t escaped = peek();
                if (escaped == u'u') {
                    for (int digit = 0; digit < 4; ++digit) {
                        ++m_position;
                        if (atEnd() || !isHex(peek()))
                            return false;
                    }
                    // Escaped surrogates are left to the full parse, whose pairing rules decide.
                    const QStringView hex(m_data + m_position - 3, 4);
                    const uint unit = hex.toUInt(nullptr, 16);
                    if (unit >= 0xD800 && unit <= 0xDFFF)
                        return false;
                } else if (QStringView(u"\"\\/bfnrt").indexOf(QChar(escaped)) < 0) {
                    return false;
                }
            }
            ++m_position;
        }
        return false;
    }

    // A JSON number; `integer` is set when it is a plain integer a double holds exactly.
    bool number(std::optional<qint64>& integer)
    {
        const qsizetype start = m_position;
        if (!atEnd() && peek() == u'-')
            ++m_position;
        if (atEnd() || peek() < u'0' || peek() > u'9')
            return false;
        if (peek() == u'0') {
            ++m_position;
        } else {
            while (!atEnd() && peek() >= u'0' && peek() <= u'9')
                ++m_position;
        }
        bool plain = true;
        if (!atEnd() && peek() == u'.') {
            plain = false;
            ++m_position;
            if (atEnd() || peek() < u'0' || peek() > u'9')
                return false;
            while (!atEnd() && peek() >= u'0' && peek() <= u'9')
                ++m_position;
        }
        if (!atEnd() && (peek() == u'e' || peek() == u'E')) {
            plain = false;
            ++m_position;
            if (!atEnd() && (peek() == u'+' || peek() == u'-'))
                ++m_position;
            if (atEnd() || peek() < u'0' || peek() > u'9')
                return false;
            while (!atEnd() && peek() >= u'0' && peek() <= u'9')
                ++m_position;
        }
        const qsizetype length = m_position - start;
        if (plain && length <= 15) {
            bool ok = false;
            integer = QStringView(m_data + start, length).toLongLong(&ok, 10);
            if (!ok)
                integer.reset();
        }
        return true;
    }

    bool literal(QStringView word)
    {
        if (m_size - m_position < word.size() || QStringView(m_data + m_position, word.size()) != word)
            return false;
        m_position += word.size();
        return true;
    }

    bool value(int depth, TopKey key)
    {
        skipSpace();
        if (atEnd())
            return false;
        const char16_t character = peek();
        if (character == u'"') {
            qsizetype start = 0;
            qsizetype length = 0;
            bool hasEscape = false;
            if (!string(start, length, hasEscape))
                return false;
            if (key != TopKey::None && hasEscape)
                m_unsure = true;
            const QString text = key == TopKey::None ? QString() : QString(m_data + start, length);
            if (key == TopKey::GUID) {
                m_guidState = ValueState::String;
                m_guid = text;
            } else if (key == TopKey::RowID) {
                const std::optional<qint64> rowID = strictDecimal(text);
                m_rowIDState = rowID ? ValueState::Integer : ValueState::Other;
                m_rowID = rowID.value_or(0);
            }
            return true;
        }
        if (character == u'{' || character == u'[') {
            setOther(key);
            return character == u'{' ? object(depth + 1) : array(depth + 1);
        }
        if (character == u'-' || (character >= u'0' && character <= u'9')) {
            std::optional<qint64> integer;
            if (!number(integer))
                return false;
            if (key == TopKey::RowID) {
                if (!integer)
                    m_unsure = true;
                m_rowIDState = integer ? ValueState::Integer : ValueState::Other;
                m_rowID = integer.value_or(0);
            } else {
                setOther(key);
            }
            return true;
        }
        setOther(key);
        return literal(u"true") || literal(u"false") || literal(u"null");
    }

    void setOther(TopKey key)
    {
        if (key == TopKey::GUID)
            m_guidState = ValueState::Other;
        else if (key == TopKey::RowID)
            m_rowIDState = ValueState::Other;
    }

    bool object(int depth)
    {
        if (depth > maximumDepth || !consume(u'{'))
            return false;
        skipSpace();
        if (!atEnd() && peek() == u'}') {
            ++m_position;
            return true;
        }
        while (true) {
            skipSpace();
            qsizetype start = 0;
            qsizetype length = 0;
            bool hasEscape = false;
            if (!string(start, length, hasEscape))
                return false;
            TopKey key = TopKey::None;
            if (depth == 0) {
                const QStringView name(m_data + start, length);
                // An escaped key could spell one of ours; only the full parse can tell.
                if (hasEscape)
                    m_unsure = true;
                if (name == u"messages_guid")
                    key = TopKey::GUID;
                else if (name == u"messages_rowid")
                    key = TopKey::RowID;
                // Which of two equal keys wins is the full parse's business.
                if ((key == TopKey::GUID && m_guidState != ValueState::Absent) ||
                    (key == TopKey::RowID && m_rowIDState != ValueState::Absent))
                    m_unsure = true;
            }
            if (!consume(u':') || !value(depth, key))
                return false;
            if (m_unsure)
                return false;
            bool closed = false;
            if (!separator(u'}', closed))
                return false;
            if (closed)
                return true;
        }
    }

    bool array(int depth)
    {
        if (depth > maximumDepth || !consume(u'['))
            return false;
        skipSpace();
        if (!atEnd() && peek() == u']') {
            ++m_position;
            return true;
        }
        while (true) {
            if (!value(depth, TopKey::None))
                return false;
            bool closed = false;
            if (!separator(u']', closed))
                return false;
            if (closed)
                return true;
        }
    }

    // What follows a member: a comma, or the closing bracket, which sets `closed`.
    bool separator(char16_t close, bool& closed)
    {
        skipSpace();
        if (atEnd() || (peek() != close && peek() != u','))
            return false;
        closed = peek() == close;
        ++m_position;
        return true;
    }

    const QChar* m_data;
    qsizetype m_size;
    qsizetype m_position = 0;
    bool m_unsure = false;
    ValueState m_guidState = ValueState::Absent;
    ValueState m_rowIDState = ValueState::Absent;
    QString m_guid;
    qint64 m_rowID = 0;
};

} // namespace

QList<QString> MessageSourceInfo::matchingSourceMessageIDs() const
{
    using MessageDuplicateKeyHelpers::guidPrefix;
    const bool hasGUID = std::any_of(sourceMessageIDs.cbegin(), sourceMessageIDs.cend(),
                                     [](const QString& identity) { return identity.startsWith(guidPrefix); });
    const QString& prefix = hasGUID ? guidPrefix : MessageDuplicateKeyHelpers::rowIDPrefix;
    QList<QString> result;
    for (const QString& identity : sourceMessageIDs) {
        if (identity.startsWith(prefix))
            result.append(identity);
    }
    return result;
}

namespace MessageDuplicateKeyHelpers {

std::optional<QJsonObject> topLevelMetadataObject(const std::optional<QString>& metadataJSON, const QString& key)
{
    if (!metadataJSON)
        return std::nullopt;
    if (!metadataJSON->contains(u'"' + key + u'"'))
        return std::nullopt;
    return parseObject(*metadataJSON);
}

std::optional<QString> messagesGUID(const std::optional<QString>& metadataJSON)
{
    const auto object = topLevelMetadataObject(metadataJSON, QStringLiteral("messages_guid"));
    return object ? guidIn(*object) : std::nullopt;
}

std::optional<qint64> messagesRowID(const std::optional<QString>& metadataJSON)
{
    const auto object = topLevelMetadataObject(metadataJSON, QStringLiteral("messages_rowid"));
    return object ? exactRowIDIn(*object) : std::nullopt;
}

std::optional<qint64> fastJSONIntValue(const QString& key, const QString& text)
{
    qsizetype position = valueStart(key, text);
    if (position < 0)
        return std::nullopt;
    const qsizetype start = position;
    while (position < text.size() && text.at(position).isNumber())
        ++position;
    const QString run = text.mid(start, position - start);
    if (run.isEmpty())
        return std::nullopt;
    for (const QChar character : run) {
        if (character < u'0' || character > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = run.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<QString> fastJSONStringValue(const QString& key, const QString& text)
{
    const qsizetype position = valueStart(key, text);
    if (position < 0 || position >= text.size() || text.at(position) != u'"')
        return std::nullopt;
    bool escaped = false;
    for (qsizetype index = position + 1; index < text.size(); ++index) {
        const QChar character = text.at(index);
        if (character == u'"' && !escaped)
            return text.mid(position + 1, index - position - 1);
        escaped = character == u'\\' ? !escaped : false;
    }
    return std::nullopt;
}

MessageSourceInfo sourceInfo(const std::optional<QString>& metadataJSON)
{
    MessageSourceInfo info;
    if (!metadataJSON)
        return info;
    const QString& text = *metadataJSON;
    if (const auto rowID = fastJSONIntValue(QStringLiteral("messages_rowid"), text))
        appendUnique(info.sourceMessageIDs, rowIDPrefix + QString::number(*rowID));
    if (const auto raw = fastJSONStringValue(QStringLiteral("messages_guid"), text)) {
        if (const auto guid = normalisedGUID(*raw))
            appendUnique(info.sourceMessageIDs, guidPrefix + *guid);
    }
    // When the scan is sure, its top-level values are exactly what the full parse below would read.
    if (const std::optional<MessageSourceInfo> scanned = TopLevelKeyScanner(text).scan()) {
        if (scanned->rowID)
            appendUnique(info.sourceMessageIDs, rowIDPrefix + QString::number(*scanned->rowID));
        if (scanned->guid)
            appendUnique(info.sourceMessageIDs, guidPrefix + *scanned->guid);
        info.guid = scanned->guid;
        info.rowID = scanned->rowID;
        return info;
    }
    if (const auto object = parseObject(text)) {
        const QJsonValue rowValue = object->value(QStringLiteral("messages_rowid"));
        if (rowValue.isDouble()) {
            const double number = rowValue.toDouble();
            if (std::isfinite(number) && std::fabs(number) < 9.2e18)
                appendUnique(info.sourceMessageIDs, rowIDPrefix + QString::number(static_cast<qint64>(number)));
        } else if (rowValue.isString()) {
            if (const auto rowID = strictDecimal(rowValue.toString()))
                appendUnique(info.sourceMessageIDs, rowIDPrefix + QString::number(*rowID));
        }
        if (const auto guid = guidIn(*object))
            appendUnique(info.sourceMessageIDs, guidPrefix + *guid);
        if (text.contains(QStringLiteral("\"messages_guid\"")))
            info.guid = guidIn(*object);
        if (text.contains(QStringLiteral("\"messages_rowid\"")))
            info.rowID = exactRowIDIn(*object);
    }
    return info;
}

MessageSourceInfo duplicateKeyInfo(const std::optional<QString>& metadataJSON)
{
    MessageSourceInfo info;
    if (!metadataJSON)
        return info;
    if (std::optional<MessageSourceInfo> scanned = TopLevelKeyScanner(*metadataJSON).scan())
        return std::move(*scanned);
    static const QString guidKey = QStringLiteral("\"messages_guid\"");
    static const QString rowIDKey = QStringLiteral("\"messages_rowid\"");
    const bool hasGUIDKey = metadataJSON->contains(guidKey);
    const bool hasRowIDKey = metadataJSON->contains(rowIDKey);
    if (!hasGUIDKey && !hasRowIDKey)
        return info;
    if (const auto object = parseObject(*metadataJSON)) {
        if (hasGUIDKey)
            info.guid = guidIn(*object);
        if (hasRowIDKey)
            info.rowID = exactRowIDIn(*object);
    }
    return info;
}

QList<QString> sourceMessageIDs(const std::optional<QString>& metadataJSON)
{
    return sourceInfo(metadataJSON).sourceMessageIDs;
}

QString duplicateKey(const QString& id, const std::optional<QString>& guid, const std::optional<qint64>& rowID)
{
    if (guid)
        return QStringLiteral("guid:") + *guid;
    if (rowID)
        return QStringLiteral("rowid:") + QString::number(*rowID);
    return QStringLiteral("id:") + id;
}

QList<qsizetype> deduplicatedPositions(const QList<QString>& ids, const QList<MessageSourceInfo>& infos)
{
    // The three kinds of duplicateKey never equal one another, so each gets its own table and no key text is built.
    QHash<QString, qsizetype> keptByGUID;
    QHash<qint64, qsizetype> keptByRowID;
    QHash<QString, qsizetype> keptByID;
    keptByGUID.reserve(ids.size());
    QList<bool> kept(ids.size(), false);
    const auto rowIDAt = [&infos](qsizetype position) {
        return infos.at(position).rowID.value_or(std::numeric_limits<qint64>::max());
    };
    for (qsizetype index = 0; index < ids.size(); ++index) {
        const MessageSourceInfo& info = infos.at(index);
        qsizetype* found = nullptr;
        bool inserted = false;
        // One hash look-up per message: a new key shows as a grown table.
        const auto take = [&](auto& table, const auto& key) {
            const qsizetype sizeBefore = table.size();
            qsizetype& slot = table[key];
            inserted = table.size() != sizeBefore;
            if (inserted)
                slot = index;
            found = &slot;
        };
        if (info.guid)
            take(keptByGUID, *info.guid);
        else if (info.rowID)
            take(keptByRowID, *info.rowID);
        else
            take(keptByID, ids.at(index));
        if (inserted) {
            kept[index] = true;
        } else if (rowIDAt(index) < rowIDAt(*found)) {
            kept[*found] = false;
            kept[index] = true;
            *found = index;
        }
    }
    QList<qsizetype> positions;
    positions.reserve(ids.size());
    for (qsizetype index = 0; index < ids.size(); ++index) {
        if (kept.at(index))
            positions.append(index);
    }
    return positions;
}

QList<qsizetype> positionsSkippingExistingSourceDuplicates(const QList<MessageSourceInfo>& infos,
                                                           const QSet<QString>& existing, const QSet<QString>& ignored)
{
    QSet<QString> taken;
    QList<qsizetype> positions;
    for (qsizetype index = 0; index < infos.size(); ++index) {
        const MessageSourceInfo& info = infos.at(index);
        bool alreadyStored = false;
        for (const QString& identity : info.matchingSourceMessageIDs()) {
            if (taken.contains(identity) || (existing.contains(identity) && !ignored.contains(identity))) {
                alreadyStored = true;
                break;
            }
        }
        if (alreadyStored)
            continue;
        positions.append(index);
        for (const QString& identity : info.sourceMessageIDs)
            taken.insert(identity);
    }
    return positions;
}

} // namespace MessageDuplicateKeyHelpers
