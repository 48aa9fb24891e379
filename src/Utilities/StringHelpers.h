#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The text with white space and line breaks trimmed from both ends, or absent when nothing is left.
std::optional<QString> nilIfBlank(const QString& text);

// The text cut to at most `limit` UTF-16 units at the last white space that fits, trailing white space
// dropped; without such a boundary it is cut at `limit`, one unit earlier when that would split a surrogate pair.
QString truncatedAtWordBoundary(const QString& text, qsizetype limit);

// The file-name slug of a text: lower-case letters and digits joined by "-"; never empty ("thread").
QString slugified(const QString& text);

// Code-point order of the texts as they are (also the byte order of their UTF-8 forms); UTF-16
// code-unit order differs once surrogates meet characters from U+E000 upwards.
int compareCodePoints(QStringView a, QStringView b);
inline bool codePointLess(QStringView a, QStringView b)
{
    return compareCodePoints(a, b) < 0;
}

// Text order: code-point order of the canonically composed (NFC) forms; negative, zero or positive.
int compareText(QStringView a, QStringView b);
inline bool textLess(QStringView a, QStringView b)
{
    return compareText(a, b) < 0;
}
