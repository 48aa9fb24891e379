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

void JSONTextWriter::appendEscaped(QStringView text)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    m_text.append('"');
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        m_text.append(utf8.constData() + runStart, i - runStart);
        runStart = i + 1;
        switch (byte) {
        case '"':
            m_text.append("\\\"");
            break;
        case '\\':
            m_text.append("\\\\");
            break;
        case '\n':
            m_text.append("\\n");
            break;
        case '\r':
            m_text.append("\\r");
            break;
        case '\t':
            m_text.append("\\t");
            break;
        case '\b':
            m_text.append("\\b");
            break;
        case '\f':
            m_text.append("\\f");
            break;
        default:
            m_text.append("\\u00");
            m_text.append(hexDigits[byte >> 4]);
            m_text.append(hexDigits[byte & 0xF]);
        }
    }
    m_text.append(utf8.constData() + runStart, utf8.size() - runStart);
    m_text.append('"');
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
