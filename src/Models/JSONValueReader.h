#pragma once

#include "Models/JSONValue.h"

#include <QByteArrayView>
#include <QString>
#include <vector>

// A strict pull reader of UTF-8 JSON text (RFC 8259): no comments, trailing commas, BOM, NaN or
// lone surrogates, and nesting bounded so that hostile input cannot exhaust the stack.
// Every failure throws JSONValueDecodingError naming the byte offset.
class JSONValueReader {
public:
    static constexpr int defaultMaximumDepth = 512;

    explicit JSONValueReader(QByteArrayView text, int maximumDepth = defaultMaximumDepth);

    // The kind of the next value, without consuming it.
    JSONValue::Kind peekKind();

    QString readString();
    double readNumber();
    bool readBoolean();
    void readNull();

    void beginObject();
    // Reads the next member's key and its colon; false once the object has ended.
    bool nextMember(QString& key);
    void beginArray();
    // True while the array has another element to read.
    bool nextElement();

    JSONValue readValue();
    void skipValue();
    // Requires that only white space follows the value just read.
    void finish();

private:
    [[noreturn]] void fail(const QString& reason) const;
    void skipWhitespace();
    void expect(char character);
    void expectLiteral(const char* literal);
    void enterContainer();
    void appendEscape(std::string& utf8);
    void appendMultibyte(std::string& utf8);

    QByteArrayView m_text;
    qsizetype m_position = 0;
    int m_maximumDepth;
    // Whether each open container still waits for its first entry.
    std::vector<bool> m_awaitingFirst;
};
