#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// Reads the top-level "messages_guid" and "messages_rowid" of a metadata text without building a document.
// It answers only when it is sure the full JSON parse would read the same values; anything it does not fully
// understand (escapes in our keys or values, repeated keys, fractions, deep nesting) makes it give up.
class TopLevelKeyScanner {
public:
    struct Keys {
        // The string value as written (it has no escapes), neither trimmed nor lower-cased.
        std::optional<QString> guid;
        std::optional<qint64> rowID;
    };

    // The GUID as written, a view into the scanned text.
    struct KeyViews {
        std::optional<QStringView> guid;
        std::optional<qint64> rowID;
    };

    explicit TopLevelKeyScanner(QStringView text) : m_data(text.data()), m_size(text.size()) {}

    // The two values, or absent when the full parse must decide.
    std::optional<Keys> scan();
    std::optional<KeyViews> scanViews();

    // A decimal integer with an optional sign and nothing else, within 64 bits.
    static std::optional<qint64> strictDecimal(QStringView text);

private:
    enum class ValueState { Absent, String, Integer, Other };
    enum class TopKey { None, GUID, RowID };

    // Deep documents are rare; the full parse handles them with its own limits.
    static constexpr int maximumDepth = 32;

    bool atEnd() const { return m_position >= m_size; }
    char16_t peek() const { return m_data[m_position].unicode(); }

    void skipSpace();
    bool consume(char16_t character);
    static bool isHex(char16_t character);
    // A string starting at the opening quote; `hasEscape` tells whether its raw content differs from its value.
    bool string(qsizetype& start, qsizetype& length, bool& hasEscape);
    // A JSON number; `integer` is set when it is a plain integer a double holds exactly.
    bool number(std::optional<qint64>& integer);
    bool literal(QStringView word);
    bool value(int depth, TopKey key);
    void setOther(TopKey key);
    bool object(int depth);
    bool array(int depth);
    // What follows a member: a comma, or the closing bracket, which sets `closed`.
    bool separator(char16_t close, bool& closed);

    const QChar* m_data;
    qsizetype m_size;
    qsizetype m_position = 0;
    bool m_unsure = false;
    ValueState m_guidState = ValueState::Absent;
    ValueState m_rowIDState = ValueState::Absent;
    QStringView m_guid;
    qint64 m_rowID = 0;
};
