/*
 * Scans a JSON text once, checking its whole structure, and records the value of the top-level
 * "messages_guid" and "messages_rowid" members. object, array and value recurse with a depth
 * count, while string and number check the lexical rules. m_unsure and the two ValueState fields
 * record whether a key was seen and what kind of value it had. scanViews answers only when the
 * text is one object followed by nothing but whitespace, and scan copies the GUID view into a
 * QString. m_position is never reset, so a second call on the same instance starts at the end and
 * returns absent.
 */
#include "Database/TopLevelKeyScanner.h"

std::optional<TopLevelKeyScanner::Keys> TopLevelKeyScanner::scan()
{
    const std::optional<KeyViews> views = scanViews();
    if (!views)
        return std::nullopt;
    Keys keys;
    if (views->guid)
        keys.guid = views->guid->toString();
    keys.rowID = views->rowID;
    return keys;
}

std::optional<TopLevelKeyScanner::KeyViews> TopLevelKeyScanner::scanViews()
{
    skipSpace();
    // The top level must be an object; an array or a bare value returns absent.
    if (!object(0))
        return std::nullopt;
    skipSpace();
    // Text after the object, as in "{} x", returns absent.
    if (m_position != m_size)
        return std::nullopt;
    KeyViews keys;
    // A key that is missing or holds another type gives an empty field, while the scan itself
    // still succeeds.
    if (m_guidState == ValueState::String)
        keys.guid = m_guid;
    if (m_rowIDState == ValueState::Integer)
        keys.rowID = m_rowID;
    return keys;
}

std::optional<qint64> TopLevelKeyScanner::strictDecimal(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    // "+12" gives 12 and "-0" gives 0. "+", "1.0" and "" are absent, and "9223372036854775808"
    // passes the digit check but fails toLongLong.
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

void TopLevelKeyScanner::skipSpace()
{
    // Only these four characters count as whitespace in JSON.
    while (!atEnd() && (peek() == u' ' || peek() == u'\t' || peek() == u'\n' || peek() == u'\r'))
        ++m_position;
}

bool TopLevelKeyScanner::consume(char16_t character)
{
    skipSpace();
    if (atEnd() || peek() != character)
        return false;
    ++m_position;
    return true;
}

bool TopLevelKeyScanner::isHex(char16_t character)
{
    return (character >= u'0' && character <= u'9') || (character >= u'a' && character <= u'f') ||
           (character >= u'A' && character <= u'F');
}

// On success, start and length cover the content without its quotes, and m_position is just past
// the closing quote.
bool TopLevelKeyScanner::string(qsizetype& start, qsizetype& length, bool& hasEscape)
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
        // Unescaped control characters are invalid JSON, and a low surrogate here has no high
        // surrogate before it.
        if (character < 0x20 || (character >= 0xDC00 && character <= 0xDFFF))
            return false;
        // Only a well-formed surrogate pair converts to UTF-8 unchanged.
        if (character >= 0xD800 && character <= 0xDBFF) {
            if (m_position + 1 >= m_size || m_data[m_position + 1].unicode() < 0xDC00 ||
                m_data[m_position + 1].unicode() > 0xDFFF)
                return false;
            // This steps over the high half; the increment at the loop's end steps over the low
            // half.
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
        // Moves past the character just read, or past the last character of an escape.
        ++m_position;
    }
    // Text that ends before a closing quote is not a string.
    return false;
}

bool TopLevelKeyScanner::number(std::optional<qint64>& integer)
{
    const qsizetype start = m_position;
    if (!atEnd() && peek() == u'-')
        ++m_position;
    if (atEnd() || peek() < u'0' || peek() > u'9')
        return false;
    if (peek() == u'0') {
        // A leading zero is taken alone. In "01" the '1' is left for separator, which rejects it.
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
    // Only a plain integer of at most 15 characters, sign included, is converted; 999999999999999
    // is below 2^53. "1e3" or a 16-digit integer leaves `integer` empty.
    if (plain && length <= 15) {
        bool ok = false;
        integer = QStringView(m_data + start, length).toLongLong(&ok, 10);
        if (!ok)
            integer.reset();
    }
    return true;
}

bool TopLevelKeyScanner::literal(QStringView word)
{
    if (m_size - m_position < word.size() || QStringView(m_data + m_position, word.size()) != word)
        return false;
    m_position += word.size();
    return true;
}

// `key` names the top-level member this value belongs to. Nested values always get TopKey::None.
bool TopLevelKeyScanner::value(int depth, TopKey key)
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
        // key is only GUID or RowID here, so escapes in other members' values do not matter.
        if (key != TopKey::None && hasEscape)
            m_unsure = true;
        const QStringView text(m_data + start, length);
        if (key == TopKey::GUID) {
            m_guidState = ValueState::String;
            m_guid = text;
        } else if (key == TopKey::RowID) {
            // A string such as "42" counts as row id 42, while "abc" makes the row id Other.
            const std::optional<qint64> rowID = strictDecimal(text);
            m_rowIDState = rowID ? ValueState::Integer : ValueState::Other;
            m_rowID = rowID.value_or(0);
        }
        return true;
    }
    if (character == u'{' || character == u'[') {
        // Our key holding an object or array is marked Other before the nested value is scanned
        // one level deeper.
        setOther(key);
        return character == u'{' ? object(depth + 1) : array(depth + 1);
    }
    if (character == u'-' || (character >= u'0' && character <= u'9')) {
        std::optional<qint64> integer;
        if (!number(integer))
            return false;
        if (key == TopKey::RowID) {
            // A row id number this scanner cannot hold exactly makes it give up.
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
    // The key is marked Other before the literal is checked; a failed literal fails the whole scan
    // anyway.
    return literal(u"true") || literal(u"false") || literal(u"null");
}

void TopLevelKeyScanner::setOther(TopKey key)
{
    if (key == TopKey::GUID)
        m_guidState = ValueState::Other;
    else if (key == TopKey::RowID)
        m_rowIDState = ValueState::Other;
}

bool TopLevelKeyScanner::object(int depth)
{
    // Depth 0 is the top level; a nesting deeper than maximumDepth gives up.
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
            // Keys are compared as written.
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
        // Checked after every member, so scanning stops as soon as the answer is left to the full
        // parse.
        if (m_unsure)
            return false;
        bool closed = false;
        if (!separator(u'}', closed))
            return false;
        if (closed)
            return true;
    }
}

bool TopLevelKeyScanner::array(int depth)
{
    if (depth > maximumDepth || !consume(u'['))
        return false;
    skipSpace();
    if (!atEnd() && peek() == u']') {
        ++m_position;
        return true;
    }
    while (true) {
        // Array elements never carry a key.
        if (!value(depth, TopKey::None))
            return false;
        bool closed = false;
        if (!separator(u']', closed))
            return false;
        if (closed)
            return true;
    }
}

bool TopLevelKeyScanner::separator(char16_t close, bool& closed)
{
    skipSpace();
    // A trailing comma fails in the next member: in "[1,]" value then meets ']', and in {"a":1,}
    // string meets '}'.
    if (atEnd() || (peek() != close && peek() != u','))
        return false;
    closed = peek() == close;
    ++m_position;
    return true;
}
