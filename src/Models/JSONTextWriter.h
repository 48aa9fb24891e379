#pragma once

#include "Models/JSONValue.h"

#include <QByteArray>
#include <QStringView>
#include <vector>

// Writes UTF-8 JSON text, compact or pretty-printed with two-space indentation. Object members of a
// JSONValue are written with their keys in ascending code-point order; callers writing members one
// by one give them in that order themselves.
class JSONTextWriter {
public:
    enum class Style { compact, pretty };

    explicit JSONTextWriter(Style style);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(QStringView name);

    void string(QStringView text);
    // Throws JSONEncodingError for a number that is not finite.
    void number(double value);
    void boolean(bool value);
    void null();
    void value(const JSONValue& value);

    QByteArray takeText();

    // The compact text of an object with sorted keys.
    static QByteArray compactObject(const JSONValue::Object& members);

private:
    void beforeValue();
    void beginContainer(char opening);
    void endContainer(char closing);
    void newline();
    void appendEscaped(QStringView text);

    Style m_style;
    QByteArray m_text;
    // Whether each open container has an entry yet.
    std::vector<bool> m_hasEntries;
    bool m_afterKey = false;
};
