#include "ImportTestSupport.h"

#include "Models/JSONTextWriter.h"
#include "Models/JSONValue.h"
#include "Models/JSONValueDecodingError.h"
#include "Models/JSONValueReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

QString readError(const QByteArray& text)
{
    try {
        JSONValueReader reader(text);
        reader.readValue();
        reader.finish();
        return {};
    } catch (const JSONValueDecodingError& error) {
        return error.errorDescription();
    }
}

JSONValue read(const QByteArray& text)
{
    JSONValueReader reader(text);
    JSONValue value = reader.readValue();
    reader.finish();
    return value;
}

TEST(JSONValueTest, EqualityAndHashFollowTheValueNotItsSpelling)
{
    EXPECT_EQ(JSONValue::number(0.0), JSONValue::number(-0.0));
    EXPECT_EQ(qHash(JSONValue::number(0.0)), qHash(JSONValue::number(-0.0)));
    const JSONValue forward = read(R"({"a": 1, "b": [true, null]})");
    const JSONValue backward = read(R"({"b": [true, null], "a": 1.0})");
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(qHash(forward), qHash(backward));
    EXPECT_NE(JSONValue::boolean(true), JSONValue::number(1));
    EXPECT_NE(JSONValue::string(QStringLiteral("1")), JSONValue::number(1));
    EXPECT_NE(read("[1, 2]"), read("[2, 1]"));
    EXPECT_EQ(JSONValue(), JSONValue::null());
}

TEST(JSONValueTest, ObjectDictionaryReadsOnlyObjects)
{
    EXPECT_EQ(JSONValue::objectDictionary(std::nullopt), std::nullopt);
    EXPECT_EQ(JSONValue::objectDictionary(QStringLiteral("not json")), std::nullopt);
    EXPECT_EQ(JSONValue::objectDictionary(QStringLiteral("[1, 2]")), std::nullopt);
    EXPECT_EQ(JSONValue::objectDictionary(QStringLiteral("\"text\"")), std::nullopt);
    EXPECT_EQ(JSONValue::objectDictionary(QStringLiteral("{} {}")), std::nullopt);
    const auto members = JSONValue::objectDictionary(QStringLiteral(R"({"list": [1, "s", null, {"ok": true}]})"));
    ASSERT_TRUE(members);
    const JSONValue expected =
        JSONValue::array({JSONValue::number(1), JSONValue::string(QStringLiteral("s")), JSONValue::null(),
                          JSONValue::object({{QStringLiteral("ok"), JSONValue::boolean(true)}})});
    EXPECT_EQ(members->value(QStringLiteral("list")), expected);
}

TEST(JSONValueTest, ReaderRefusesWhatJSONDoesNotAllow)
{
    const struct {
        QByteArray text;
        const char* error;
    } cases[] = {
        {"[1,]", "unexpected character at byte 3"},
        {"{\"a\":1,}", "expected a member name at byte 7"},
        {"[01]", "unexpected character at byte 2"},
        {"-", "invalid number at byte 1"},
        {"1.", "invalid number at byte 2"},
        {"1e400", "number out of range at byte 0"},
        {"NaN", "unexpected character at byte 0"},
        {"\"a\tb\"", "unescaped control character in a string at byte 2"},
        {"\"\\x\"", "invalid escape sequence at byte 2"},
        {"\"\\ud800\"", "unpaired surrogate at byte 7"},
        {"\"\\udc00\"", "unpaired surrogate at byte 7"},
        {"\"\xC3\x28\"", "invalid UTF-8 at byte 2"},
        {"\"\xED\xA0\x80\"", "invalid UTF-8 at byte 2"},
        {"\"\xC0\xAF\"", "invalid UTF-8 at byte 1"},
        {"\xEF\xBB\xBF{}", "unexpected character at byte 0"},
        {"{\"a\" 1}", "unexpected character at byte 5"},
        {"tru", "unexpected end of data at byte 3"},
        {"{} x", "unexpected data after the value at byte 3"},
        {"// note\n{}", "unexpected character at byte 0"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text.toStdString());
        EXPECT_TRUE(readError(testCase.text).contains(QString::fromLatin1(testCase.error)))
            << readError(testCase.text).toStdString();
    }
    EXPECT_EQ(readError(QByteArray(512, '[') + QByteArray(512, ']')), QString());
    EXPECT_EQ(readError(QByteArray(513, '[') + QByteArray(513, ']')),
              QStringLiteral("The data isn’t valid JSON: nesting deeper than 512 levels at byte 512."));
}

TEST(JSONValueTest, ReaderDecodesEscapesAndNumbers)
{
    EXPECT_EQ(read(R"("\u00e9\ud83d\ude00\n\/\"")"), JSONValue::string(QStringLiteral("é😀\n/\"")));
    EXPECT_EQ(read("\"caf\xC3\xA9\""), JSONValue::string(QStringLiteral("café")));
    EXPECT_EQ(read("-12.5e-1"), JSONValue::number(-1.25));
    EXPECT_EQ(read("1"), read("1.0"));
    EXPECT_EQ(read("{\"a\": 1, \"a\": 2}"), read("{\"a\": 2}"));
}

TEST(JSONValueTest, WriterProducesTextTheReaderGivesBack)
{
    const JSONValue value = JSONValue::object({
        {QStringLiteral("b"), JSONValue::array({JSONValue::number(0.1), JSONValue::number(-0.0),
                                                JSONValue::number(1e21), JSONValue::number(123456789012.0),
                                                JSONValue::number(std::numeric_limits<double>::denorm_min())})},
        {QStringLiteral("a"), JSONValue::string(QStringLiteral("quote \" slash \\ nl \n tab \t nul ") + QChar(0) +
                                                QStringLiteral(" é 😀 /"))},
        {QStringLiteral("\U0001F600"), JSONValue::boolean(false)},
        {QStringLiteral("\uFF01"), JSONValue::null()},
        {QStringLiteral("empty"), JSONValue::object({})},
    });
    const QByteArray compact = JSONTextWriter::compactObject(value.objectValue());
    EXPECT_TRUE(
        compact.startsWith(R"({"a":"quote \" slash \\ nl \n tab \t nul \u0000 é 😀 /","b":[0.1,0,1e+21,123456789012,)"))
        << compact.toStdString();
    // Keys sort by code point: U+FF01 comes before U+1F600, although UTF-16 units say otherwise.
    EXPECT_TRUE(compact.endsWith(R"("empty":{},"！":null,"😀":false})")) << compact.toStdString();
    EXPECT_EQ(read(compact), value);

    JSONTextWriter pretty(JSONTextWriter::Style::pretty);
    pretty.value(read(R"({"b": [], "a": [1, {}]})"));
    EXPECT_EQ(pretty.takeText(), QByteArray("{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}"));

    JSONTextWriter writer(JSONTextWriter::Style::compact);
    EXPECT_THROW(writer.number(std::nan("")), MorrowlarkError);
}

// The writer converts and escapes in one pass; its text must stay what a UTF-8 copy escaped byte by byte gave,
// which stored snapshots and archives already hold.
QByteArray escapedThroughUtf8(const QString& text)
{
    QByteArray expected("\"");
    for (const char byte : text.toUtf8()) {
        const auto unit = static_cast<unsigned char>(byte);
        const char* const named = unit == '"'    ? "\\\""
                                  : unit == '\\' ? "\\\\"
                                  : unit == '\b' ? "\\b"
                                  : unit == '\f' ? "\\f"
                                  : unit == '\n' ? "\\n"
                                  : unit == '\r' ? "\\r"
                                  : unit == '\t' ? "\\t"
                                                 : nullptr;
        if (named)
            expected.append(named);
        else if (unit < 0x20)
            expected.append(QStringLiteral("\\u%1").arg(unit, 4, 16, QLatin1Char('0')).toLatin1());
        else
            expected.append(byte);
    }
    return expected.append('"');
}

QByteArray writtenString(const QString& text)
{
    JSONTextWriter writer(JSONTextWriter::Style::compact);
    writer.string(text);
    return writer.takeText();
}

TEST(JSONValueTest, WriterEscapesEveryCodeUnitAsTheUtf8CopyDid)
{
    const struct {
        QString text;
        QByteArray written;
    } cases[] = {
        {QString(), "\"\""},
        {QStringLiteral("\b\f\n\r\t"), R"("\b\f\n\r\t")"},
        {QString(QChar(0)) + QChar(0x1F) + QChar(0x7F), "\"\\u0000\\u001f\x7F\""},
        {QStringLiteral("\"\\/"), R"("\"\\/")"},
        {QStringLiteral("\u00E9\u07FF\u0800\uFFFF"), "\"\xC3\xA9\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\""},
        {QStringLiteral("\U0001F600\U0010FFFF"), "\"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\""},
        // Unpaired surrogates, alone, at either end, reversed and before a pair.
        {QString(QChar(0xD800)), "\"?\""},
        {QString(QChar(0xDC00)) + QLatin1Char('a'), "\"?a\""},
        {QLatin1Char('a') + QString(QChar(0xDBFF)), "\"a?\""},
        {QString(QChar(0xDC00)) + QChar(0xD800), "\"??\""},
        {QString(QChar(0xD800)) + QChar(0xD800) + QChar(0xDC00), "\"?\xF0\x90\x80\x80\""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.written.toStdString());
        EXPECT_EQ(writtenString(testCase.text), testCase.written);
        EXPECT_EQ(escapedThroughUtf8(testCase.text), testCase.written);
    }
    // Every code unit alone and after a high surrogate, so that each range and each pairing is crossed.
    for (int unit = 0; unit <= 0xFFFF; ++unit) {
        const QString alone{QChar(char16_t(unit))};
        const QString afterHigh = QString(QChar(0xD83D)) + alone + QLatin1Char('"');
        ASSERT_EQ(writtenString(alone), escapedThroughUtf8(alone)) << unit;
        ASSERT_EQ(writtenString(afterHigh), escapedThroughUtf8(afterHigh)) << unit;
    }
}

TEST(JSONValueTest, CompactObjectTextIsWhatTheWriterWritesOrNothing)
{
    const struct {
        QByteArray text;
        bool taken;
    } cases[] = {
        {"{}", true},
        {"{ \"a\" : [ 1 , -20, true, false, null, {}, [] ],\n \"b\": {\"c\": \"d\"}, \"é\": \"😀 /\x7f\"}", true},
        {R"({"messages_guid": "GUID-1", "messages_rowid": 123456789012345, "sender_handle": "+1555"})", true},
        {"{\"\xEF\xBC\x81\": 1, \"\xF0\x9F\x98\x80\": 2}", true},
        {R"({"b": 1, "a": 2})", false},
        {R"({"a": 1, "a": 2})", false},
        {R"({"a": {"y": 1, "x": 2}})", false},
        {R"({"\u0061": 1})", false},
        {R"({"a": "\/"})", false},
        {R"({"a": [1.0]})", false},
        {R"({"a": 1e2})", false},
        {R"({"a": -0})", false},
        {R"({"a": 1234567890123456})", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text.toStdString());
        JSONValueReader reader(testCase.text);
        const std::optional<QString> text = reader.readCompactObjectText();
        if (testCase.taken) {
            ASSERT_TRUE(text);
            reader.finish();
            EXPECT_EQ(text->toUtf8(), JSONTextWriter::compactObject(read(testCase.text).objectValue()));
        } else {
            EXPECT_EQ(text, std::nullopt);
            // Nothing was consumed, so the whole value still reads.
            EXPECT_EQ(reader.readValue(), read(testCase.text));
            reader.finish();
        }
    }
    // Malformed text fails as readValue fails, at the same byte.
    for (const QByteArray& text :
         {QByteArray(R"({"a": [1,]})"), QByteArray(R"({"a": 1e400})"), QByteArray("{\"a\": \"\xC3\"}")}) {
        JSONValueReader reader(text);
        try {
            reader.readCompactObjectText();
            ADD_FAILURE() << text.toStdString();
        } catch (const JSONValueDecodingError& error) {
            EXPECT_EQ(error.errorDescription(), readError(text));
        }
    }
}

} // namespace
