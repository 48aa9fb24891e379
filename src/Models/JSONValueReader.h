#pragma once

#include "Models/JSONValue.h"

#include <QByteArrayView>
#include <QString>
#include <optional>
#include <string>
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
    // The same for texts that recur (names, kinds, keys): a short ASCII text that an earlier call
    // gave is answered with that copy, so repeats share their storage instead of allocating.
    QString readRecurringString();
    double readNumber();
    bool readBoolean();
    void readNull();

    void beginObject();
    // Reads the next member's key and its colon; false once the object has ended.
    bool nextMember(QString& key);
    // The same with the key as UTF-8 bytes, valid until the next call that reads; keys that need no
    // decoding point into the text itself.
    bool nextMember(QByteArrayView& key);
    void beginArray();
    // True while the array has another element to read.
    bool nextElement();

    JSONValue readValue();
    // Reads an object when its text is already, white space aside, the compact form with sorted keys that
    // JSONTextWriter writes for it (keys ascending and strings without escapes, whole numbers of at most 15
    // digits) and answers that form; otherwise reads nothing and answers nothing. Errors are readValue's.
    std::optional<QString> readCompactObjectText();
    void skipValue();
    // Requires that only white space follows the value just read.
    void finish();

    // The byte offset of the next unread byte.
    qsizetype offset() const { return m_position; }

private:
    [[noreturn]] void fail(const QString& reason) const;
    void skipWhitespace();
    void expect(char character);
    void expectLiteral(const char* literal);
    void enterContainer();
    void appendEscape(std::string& utf8);
    // Reads the string at the current position (its quote included) and answers its UTF-8 bytes:
    // the text itself when nothing needed decoding, else m_decoded. `ascii` tells whether every byte is below 0x80.
    QByteArrayView readStringBytes(bool& ascii);
    bool beginMember();
    // Appends the compact form of the next value to m_compact; false when the text is not in that form.
    bool appendCompactValue(bool& ascii);

    QByteArrayView m_text;
    qsizetype m_position = 0;
    int m_maximumDepth;
    // Whether each open container still waits for its first entry.
    std::vector<bool> m_awaitingFirst;
    // Reused for strings with escapes, so that decoding allocates once per reader.
    std::string m_decoded;
    // Whether the last string read had escapes, so that its bytes are not the text's own.
    bool m_lastStringDecoded = false;
    std::string m_compact;
    // Recent recurring texts, one per slot chosen by hash; a miss replaces the slot.
    std::vector<QString> m_recurring;
};
