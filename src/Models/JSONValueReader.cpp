#include "Models/JSONValueReader.h"

#include "Utilities/Utf8Validator.h"

#include "Models/JSONValueDecodingError.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

bool isDigit(char character)
{
    return character >= '0' && character <= '9';
}

int hexDigitValue(char character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

void appendCodePoint(std::string& utf8, char32_t codePoint)
{
    if (codePoint < 0x80) {
        utf8.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        utf8.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        utf8.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        utf8.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        utf8.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        utf8.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        utf8.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        utf8.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        utf8.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        utf8.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

} // namespace

JSONValueReader::JSONValueReader(QByteArrayView text, int maximumDepth) : m_text(text), m_maximumDepth(maximumDepth) {}

void JSONValueReader::fail(const QString& reason) const
{
    throw JSONValueDecodingError(
        QStringLiteral("The data isn’t valid JSON: %1 at byte %2.").arg(reason).arg(m_position));
}

void JSONValueReader::skipWhitespace()
{
    while (m_position < m_text.size()) {
        const char character = m_text[m_position];
        if (character != ' ' && character != '\t' && character != '\n' && character != '\r')
            return;
        ++m_position;
    }
}

void JSONValueReader::expect(char character)
{
    if (m_position >= m_text.size())
        fail(QStringLiteral("unexpected end of data"));
    if (m_text[m_position] != character)
        fail(QStringLiteral("unexpected character"));
    ++m_position;
}

void JSONValueReader::expectLiteral(const char* literal)
{
    for (const char* cursor = literal; *cursor != '\0'; ++cursor)
        expect(*cursor);
}

JSONValue::Kind JSONValueReader::peekKind()
{
    skipWhitespace();
    if (m_position >= m_text.size())
        fail(QStringLiteral("unexpected end of data"));
    const char character = m_text[m_position];
    switch (character) {
    case '"':
        return JSONValue::Kind::string;
    case '{':
        return JSONValue::Kind::object;
    case '[':
        return JSONValue::Kind::array;
    case 't':
    case 'f':
        return JSONValue::Kind::boolean;
    case 'n':
        return JSONValue::Kind::null;
    default:
        if (character == '-' || isDigit(character))
            return JSONValue::Kind::number;
        fail(QStringLiteral("unexpected character"));
    }
}

void JSONValueReader::appendEscape(std::string& utf8)
{
    // The backslash has been consumed.
    if (m_position >= m_text.size())
        fail(QStringLiteral("unexpected end of data"));
    const char character = m_text[m_position++];
    switch (character) {
    case '"':
    case '\\':
    case '/':
        utf8.push_back(character);
        return;
    case 'b':
        utf8.push_back('\b');
        return;
    case 'f':
        utf8.push_back('\f');
        return;
    case 'n':
        utf8.push_back('\n');
        return;
    case 'r':
        utf8.push_back('\r');
        return;
    case 't':
        utf8.push_back('\t');
        return;
    case 'u':
        break;
    default:
        --m_position;
        fail(QStringLiteral("invalid escape sequence"));
    }
    const auto readHexQuad = [this]() -> char32_t {
        if (m_text.size() - m_position < 4)
            fail(QStringLiteral("unexpected end of data"));
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigitValue(m_text[m_position]);
            if (digit < 0)
                fail(QStringLiteral("invalid escape sequence"));
            value = value * 16 + static_cast<char32_t>(digit);
            ++m_position;
        }
        return value;
    };
    char32_t codePoint = readHexQuad();
    if (codePoint >= 0xDC00 && codePoint <= 0xDFFF)
        fail(QStringLiteral("unpaired surrogate"));
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
        if (m_text.size() - m_position < 2 || m_text[m_position] != '\\' || m_text[m_position + 1] != 'u')
            fail(QStringLiteral("unpaired surrogate"));
        m_position += 2;
        const char32_t low = readHexQuad();
        if (low < 0xDC00 || low > 0xDFFF)
            fail(QStringLiteral("unpaired surrogate"));
        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
    }
    appendCodePoint(utf8, codePoint);
}

void JSONValueReader::appendMultibyte(std::string& utf8)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_text.data()) + m_position;
    std::size_t accepted = 0;
    const std::size_t length =
        Utf8Validator::sequenceLength(bytes, static_cast<std::size_t>(m_text.size() - m_position), &accepted);
    if (length == 0) {
        m_position += static_cast<qsizetype>(accepted);
        fail(QStringLiteral("invalid UTF-8"));
    }
    utf8.append(m_text.data() + m_position, length);
    m_position += static_cast<qsizetype>(length);
}

QString JSONValueReader::readString()
{
    if (peekKind() != JSONValue::Kind::string)
        fail(QStringLiteral("expected a string"));
    ++m_position;
    std::string utf8;
    for (;;) {
        const qsizetype runStart = m_position;
        while (m_position < m_text.size()) {
            const auto byte = static_cast<unsigned char>(m_text[m_position]);
            if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80)
                break;
            ++m_position;
        }
        if (m_position >= m_text.size())
            fail(QStringLiteral("unterminated string"));
        const auto byte = static_cast<unsigned char>(m_text[m_position]);
        if (byte == '"') {
            ++m_position;
            // Most strings are one plain ASCII run, which needs no intermediate buffer.
            if (utf8.empty())
                return QString::fromLatin1(m_text.data() + runStart, m_position - 1 - runStart);
            utf8.append(m_text.data() + runStart, static_cast<size_t>(m_position - 1 - runStart));
            return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        }
        utf8.append(m_text.data() + runStart, static_cast<size_t>(m_position - runStart));
        if (byte == '\\') {
            ++m_position;
            appendEscape(utf8);
        } else if (byte < 0x20) {
            fail(QStringLiteral("unescaped control character in a string"));
        } else {
            appendMultibyte(utf8);
        }
    }
}

double JSONValueReader::readNumber()
{
    if (peekKind() != JSONValue::Kind::number)
        fail(QStringLiteral("expected a number"));
    const qsizetype start = m_position;
    const auto digitAt = [this](qsizetype index) { return index < m_text.size() && isDigit(m_text[index]); };
    if (m_text[m_position] == '-')
        ++m_position;
    if (!digitAt(m_position))
        fail(QStringLiteral("invalid number"));
    if (m_text[m_position] == '0') {
        ++m_position;
    } else {
        while (digitAt(m_position))
            ++m_position;
    }
    if (m_position < m_text.size() && m_text[m_position] == '.') {
        ++m_position;
        if (!digitAt(m_position))
            fail(QStringLiteral("invalid number"));
        while (digitAt(m_position))
            ++m_position;
    }
    if (m_position < m_text.size() && (m_text[m_position] == 'e' || m_text[m_position] == 'E')) {
        ++m_position;
        if (m_position < m_text.size() && (m_text[m_position] == '+' || m_text[m_position] == '-'))
            ++m_position;
        if (!digitAt(m_position))
            fail(QStringLiteral("invalid number"));
        while (digitAt(m_position))
            ++m_position;
    }
    double value = 0;
    const char* first = m_text.data() + start;
    const char* last = m_text.data() + m_position;
    const auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value)) {
        m_position = start;
        fail(QStringLiteral("number out of range"));
    }
    return value;
}

bool JSONValueReader::readBoolean()
{
    if (peekKind() != JSONValue::Kind::boolean)
        fail(QStringLiteral("expected a Boolean"));
    if (m_text[m_position] == 't') {
        expectLiteral("true");
        return true;
    }
    expectLiteral("false");
    return false;
}

void JSONValueReader::readNull()
{
    if (peekKind() != JSONValue::Kind::null)
        fail(QStringLiteral("expected null"));
    expectLiteral("null");
}

void JSONValueReader::enterContainer()
{
    if (static_cast<int>(m_awaitingFirst.size()) >= m_maximumDepth)
        fail(QStringLiteral("nesting deeper than %1 levels").arg(m_maximumDepth));
    ++m_position;
    m_awaitingFirst.push_back(true);
}

void JSONValueReader::beginObject()
{
    if (peekKind() != JSONValue::Kind::object)
        fail(QStringLiteral("expected an object"));
    enterContainer();
}

bool JSONValueReader::nextMember(QString& key)
{
    skipWhitespace();
    if (m_position < m_text.size() && m_text[m_position] == '}') {
        ++m_position;
        m_awaitingFirst.pop_back();
        return false;
    }
    if (!m_awaitingFirst.back()) {
        expect(',');
        skipWhitespace();
    }
    if (m_position >= m_text.size())
        fail(QStringLiteral("unexpected end of data"));
    if (m_text[m_position] != '"')
        fail(QStringLiteral("expected a member name"));
    key = readString();
    skipWhitespace();
    expect(':');
    m_awaitingFirst.back() = false;
    return true;
}

void JSONValueReader::beginArray()
{
    if (peekKind() != JSONValue::Kind::array)
        fail(QStringLiteral("expected an array"));
    enterContainer();
}

bool JSONValueReader::nextElement()
{
    skipWhitespace();
    if (m_position < m_text.size() && m_text[m_position] == ']') {
        ++m_position;
        m_awaitingFirst.pop_back();
        return false;
    }
    if (!m_awaitingFirst.back())
        expect(',');
    m_awaitingFirst.back() = false;
    return true;
}

JSONValue JSONValueReader::readValue()
{
    switch (peekKind()) {
    case JSONValue::Kind::string:
        return JSONValue::string(readString());
    case JSONValue::Kind::number:
        return JSONValue::number(readNumber());
    case JSONValue::Kind::boolean:
        return JSONValue::boolean(readBoolean());
    case JSONValue::Kind::null:
        readNull();
        return JSONValue::null();
    case JSONValue::Kind::object: {
        beginObject();
        JSONValue::Object members;
        QString key;
        while (nextMember(key))
            members.insert(key, readValue());
        return JSONValue::object(std::move(members));
    }
    case JSONValue::Kind::array: {
        beginArray();
        JSONValue::Array elements;
        while (nextElement())
            elements.append(readValue());
        return JSONValue::array(std::move(elements));
    }
    }
    fail(QStringLiteral("unexpected character"));
}

void JSONValueReader::skipValue()
{
    switch (peekKind()) {
    case JSONValue::Kind::string:
        readString();
        return;
    case JSONValue::Kind::number:
        readNumber();
        return;
    case JSONValue::Kind::boolean:
        readBoolean();
        return;
    case JSONValue::Kind::null:
        readNull();
        return;
    case JSONValue::Kind::object: {
        beginObject();
        QString key;
        while (nextMember(key))
            skipValue();
        return;
    }
    case JSONValue::Kind::array:
        beginArray();
        while (nextElement())
            skipValue();
        return;
    }
}

void JSONValueReader::finish()
{
    skipWhitespace();
    if (m_position < m_text.size())
        fail(QStringLiteral("unexpected data after the value"));
}
