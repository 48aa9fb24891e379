#include "Models/JSONValueReader.h"

#include "Utilities/Utf8Validator.h"

#include "Models/JSONValueDecodingError.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

QByteArrayView JSONValueReader::readStringBytes(bool& ascii)
{
    if (peekKind() != JSONValue::Kind::string)
        fail(QStringLiteral("expected a string"));
    ++m_position;
    const char* const text = m_text.data();
    const qsizetype size = m_text.size();
    const qsizetype contentStart = m_position;
    qsizetype runStart = m_position;
    bool decoding = false;
    ascii = true;
    for (;;) {
        // Most bytes are plain ASCII, so eight are tested at once for a quote, a backslash, a
        // control character or a byte of a multibyte sequence.
        while (size - m_position >= 8) {
            std::uint64_t word;
            std::memcpy(&word, text + m_position, 8);
            constexpr std::uint64_t ones = 0x0101010101010101ULL;
            constexpr std::uint64_t highs = 0x8080808080808080ULL;
            const std::uint64_t quotes = word ^ (ones * '"');
            const std::uint64_t backslashes = word ^ (ones * '\\');
            const std::uint64_t special =
                ((quotes - ones) & ~quotes) | ((backslashes - ones) & ~backslashes) | (word - ones * 0x20) | word;
            if ((special & highs) != 0)
                break;
            m_position += 8;
        }
        while (m_position < size) {
            const auto byte = static_cast<unsigned char>(text[m_position]);
            if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80)
                break;
            ++m_position;
        }
        if (m_position >= size)
            fail(QStringLiteral("unterminated string"));
        const auto byte = static_cast<unsigned char>(text[m_position]);
        if (byte == '"') {
            ++m_position;
            m_lastStringDecoded = decoding;
            if (!decoding)
                return QByteArrayView(text + contentStart, m_position - 1 - contentStart);
            m_decoded.append(text + runStart, static_cast<std::size_t>(m_position - 1 - runStart));
            return QByteArrayView(m_decoded.data(), static_cast<qsizetype>(m_decoded.size()));
        }
        if (byte == '\\') {
            if (!decoding) {
                m_decoded.clear();
                decoding = true;
            }
            m_decoded.append(text + runStart, static_cast<std::size_t>(m_position - runStart));
            ++m_position;
            appendEscape(m_decoded);
            runStart = m_position;
            ascii = false;
        } else if (byte < 0x20) {
            fail(QStringLiteral("unescaped control character in a string"));
        } else {
            std::size_t accepted = 0;
            const std::size_t length =
                Utf8Validator::sequenceLength(reinterpret_cast<const unsigned char*>(text) + m_position,
                                              static_cast<std::size_t>(size - m_position), &accepted);
            if (length == 0) {
                m_position += static_cast<qsizetype>(accepted);
                fail(QStringLiteral("invalid UTF-8"));
            }
            m_position += static_cast<qsizetype>(length);
            ascii = false;
        }
    }
}

QString JSONValueReader::readString()
{
    bool ascii = true;
    const QByteArrayView bytes = readStringBytes(ascii);
    return ascii ? QString::fromLatin1(bytes.data(), bytes.size()) : QString::fromUtf8(bytes);
}

QString JSONValueReader::readRecurringString()
{
    constexpr qsizetype longestRecurring = 64;
    constexpr std::size_t slotCount = 512;
    bool ascii = true;
    const QByteArrayView bytes = readStringBytes(ascii);
    if (!ascii || bytes.isEmpty() || bytes.size() > longestRecurring)
        return ascii ? QString::fromLatin1(bytes.data(), bytes.size()) : QString::fromUtf8(bytes);
    if (m_recurring.empty())
        m_recurring.resize(slotCount);
    QString& slot = m_recurring[qHash(bytes) % slotCount];
    if (QLatin1StringView(bytes.data(), bytes.size()) != slot)
        slot = QString::fromLatin1(bytes.data(), bytes.size());
    return slot;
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

// Consumes the comma before a member, or the closing brace; false once the object has ended.
bool JSONValueReader::beginMember()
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
    return true;
}

bool JSONValueReader::nextMember(QString& key)
{
    if (!beginMember())
        return false;
    key = readString();
    skipWhitespace();
    expect(':');
    m_awaitingFirst.back() = false;
    return true;
}

bool JSONValueReader::nextMember(QByteArrayView& key)
{
    if (!beginMember())
        return false;
    bool ascii = true;
    key = readStringBytes(ascii);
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
        // Keys usually arrive in order, so the end is the right place to look first.
        QString key;
        while (nextMember(key))
            members.insert(members.cend(), key, readValue());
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

std::optional<QString> JSONValueReader::readCompactObjectText()
{
    if (peekKind() != JSONValue::Kind::object)
        fail(QStringLiteral("expected an object"));
    const qsizetype start = m_position;
    const std::size_t depth = m_awaitingFirst.size();
    m_compact.clear();
    bool ascii = true;
    if (!appendCompactValue(ascii)) {
        m_position = start;
        m_awaitingFirst.resize(depth);
        return std::nullopt;
    }
    const auto size = static_cast<qsizetype>(m_compact.size());
    return ascii ? QString::fromLatin1(m_compact.data(), size) : QString::fromUtf8(m_compact.data(), size);
}

bool JSONValueReader::appendCompactValue(bool& ascii)
{
    const JSONValue::Kind kind = peekKind();
    const qsizetype start = m_position;
    switch (kind) {
    case JSONValue::Kind::string: {
        bool stringASCII = true;
        readStringBytes(stringASCII);
        if (m_lastStringDecoded)
            return false;
        ascii = ascii && stringASCII;
        m_compact.append(m_text.data() + start, static_cast<std::size_t>(m_position - start));
        return true;
    }
    case JSONValue::Kind::number: {
        readNumber();
        const QByteArrayView token = m_text.sliced(start, m_position - start);
        const QByteArrayView digits = token.startsWith('-') ? token.sliced(1) : token;
        // The writer gives a whole number its shortest digits and -0 as 0; anything else may differ.
        if (digits.size() > 15 || token == "-0" || !std::all_of(digits.begin(), digits.end(), isDigit))
            return false;
        m_compact.append(token.data(), static_cast<std::size_t>(token.size()));
        return true;
    }
    case JSONValue::Kind::boolean:
        m_compact.append(readBoolean() ? "true" : "false");
        return true;
    case JSONValue::Kind::null:
        readNull();
        m_compact.append("null");
        return true;
    case JSONValue::Kind::object: {
        beginObject();
        m_compact.push_back('{');
        QByteArrayView key;
        QByteArrayView previousKey;
        bool first = true;
        while (nextMember(key)) {
            // UTF-8 bytes sort as their code points do; a repeated key would not survive writing either.
            if (m_lastStringDecoded || (!first && std::string_view(previousKey.data(), previousKey.size()) >=
                                                      std::string_view(key.data(), key.size())))
                return false;
            if (!first)
                m_compact.push_back(',');
            m_compact.push_back('"');
            m_compact.append(key.data(), static_cast<std::size_t>(key.size()));
            m_compact.append("\":");
            ascii = ascii && std::all_of(key.begin(), key.end(), [](char byte) { return (byte & 0x80) == 0; });
            previousKey = key;
            first = false;
            if (!appendCompactValue(ascii))
                return false;
        }
        m_compact.push_back('}');
        return true;
    }
    case JSONValue::Kind::array: {
        beginArray();
        m_compact.push_back('[');
        bool first = true;
        while (nextElement()) {
            if (!first)
                m_compact.push_back(',');
            first = false;
            if (!appendCompactValue(ascii))
                return false;
        }
        m_compact.push_back(']');
        return true;
    }
    }
    return false;
}

void JSONValueReader::skipValue()
{
    switch (peekKind()) {
    case JSONValue::Kind::string: {
        bool ascii = true;
        readStringBytes(ascii);
        return;
    }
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
        QByteArrayView key;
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
