#include "Models/JSONTextWriter.h"

#include "Models/JSONEncodingError.h"
#include "Utilities/StringHelpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

JSONTextWriter::JSONTextWriter(Style style) : m_style(style) {}

void JSONTextWriter::newline()
{
    if (m_style != Style::pretty)
        return;
    m_text.append('\n');
    m_text.append(static_cast<qsizetype>(m_hasEntries.size() * 2), ' ');
}

void JSONTextWriter::beforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_hasEntries.empty())
        return;
    if (m_hasEntries.back())
        m_text.append(',');
    m_hasEntries.back() = true;
    newline();
}

void JSONTextWriter::beginContainer(char opening)
{
    beforeValue();
    m_text.append(opening);
    m_hasEntries.push_back(false);
}

void JSONTextWriter::endContainer(char closing)
{
    const bool hadEntries = m_hasEntries.back();
    m_hasEntries.pop_back();
    if (hadEntries)
        newline();
    m_text.append(closing);
}

void JSONTextWriter::beginObject()
{
    beginContainer('{');
}

void JSONTextWriter::endObject()
{
    endContainer('}');
}

void JSONTextWriter::beginArray()
{
    beginContainer('[');
}

void JSONTextWriter::endArray()
{
    endContainer(']');
}

void JSONTextWriter::key(QStringView name)
{
    beforeValue();
    appendEscaped(name);
    m_text.append(m_style == Style::pretty ? ": " : ":");
    m_afterKey = true;
}

void JSONTextWriter::string(QStringView text)
{
    beforeValue();
    appendEscaped(text);
}

void JSONTextWriter::number(double value)
{
    if (!std::isfinite(value))
        throw JSONEncodingError(QStringLiteral("The number %1 cannot be written as JSON.").arg(value));
    beforeValue();
    // Whole numbers within the exact range of a double are written without a fraction or exponent.
    constexpr double exactLimit = 9007199254740992.0;
    if (value == std::trunc(value) && std::fabs(value) < exactLimit) {
        m_text.append(QByteArray::number(static_cast<qint64>(value)));
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_text.append(buffer, result.ptr - buffer);
}

void JSONTextWriter::boolean(bool value)
{
    beforeValue();
    m_text.append(value ? "true" : "false");
}

void JSONTextWriter::null()
{
    beforeValue();
    m_text.append("null");
}

void JSONTextWriter::value(const JSONValue& value)
{
    switch (value.kind()) {
    case JSONValue::Kind::string:
        string(value.stringValue());
        return;
    case JSONValue::Kind::number:
        number(value.numberValue());
        return;
    case JSONValue::Kind::boolean:
        boolean(value.boolValue());
        return;
    case JSONValue::Kind::null:
        null();
        return;
    case JSONValue::Kind::object: {
        const JSONValue::Object& members = value.objectValue();
        QList<QString> keys = members.keys();
        std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return codePointLess(a, b); });
        beginObject();
        for (const QString& name : keys) {
            key(name);
            this->value(members.value(name));
        }
        endObject();
        return;
    }
    case JSONValue::Kind::array:
        beginArray();
        for (const JSONValue& element : value.arrayValue())
            this->value(element);
        endArray();
        return;
    }
}

// Converts to UTF-8 and escapes in one pass straight into the text: a mobile archive or a snapshot writes a million
// strings, and a UTF-8 copy of each first cost as much as the rest of the writing. An unpaired surrogate becomes
// "?", as QString::toUtf8 makes it.
void JSONTextWriter::appendEscaped(QStringView text)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    const qsizetype start = m_text.size();
    // At most six bytes a unit ("\u001f"), and the two quotes.
    m_text.resize(start + text.size() * 6 + 2);
    auto* out = reinterpret_cast<unsigned char*>(m_text.data() + start);
    *out++ = '"';
    const char16_t* unit = text.utf16();
    const char16_t* const end = unit + text.size();
    while (unit != end) {
        const char16_t c = *unit++;
        if (c < 0x80) {
            if (c >= 0x20 && c != u'"' && c != u'\\') {
                *out++ = static_cast<unsigned char>(c);
                continue;
            }
            *out++ = '\\';
            switch (c) {
            case u'"':
            case u'\\':
                *out++ = static_cast<unsigned char>(c);
                break;
            case u'\n':
                *out++ = 'n';
                break;
            case u'\r':
                *out++ = 'r';
                break;
            case u'\t':
                *out++ = 't';
                break;
            case u'\b':
                *out++ = 'b';
                break;
            case u'\f':
                *out++ = 'f';
                break;
            default:
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = static_cast<unsigned char>(hexDigits[c >> 4]);
                *out++ = static_cast<unsigned char>(hexDigits[c & 0xF]);
            }
        } else if (c < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            *out++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && unit != end && QChar::isLowSurrogate(*unit)) {
            const char32_t point = QChar::surrogateToUcs4(c, *unit++);
            *out++ = static_cast<unsigned char>(0xF0 | (point >> 18));
            *out++ = static_cast<unsigned char>(0x80 | ((point >> 12) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (point & 0x3F));
        } else {
            *out++ = '?';
        }
    }
    *out++ = '"';
    m_text.resize(reinterpret_cast<char*>(out) - m_text.constData());
}

QByteArray JSONTextWriter::takeText()
{
    return std::move(m_text);
}

QByteArray JSONTextWriter::compactObject(const JSONValue::Object& members)
{
    JSONTextWriter writer(Style::compact);
    writer.value(JSONValue::object(members));
    return writer.takeText();
}
