#pragma once

#include "Platform/VCardContact.h"

#include <QList>
#include <QString>
#include <optional>

// The text rules that every part of the contacts labelling shares.
namespace ContactText {

// The text trimmed of white space and line breaks, or nothing when nothing is left.
std::optional<QString> nilIfBlank(const QString& text);

// Equality that ignores letter case but not accents, under the user's current locale.
bool localizedCaseInsensitiveEquals(const QString& left, const QString& right);

// The trimmed text is "You" in any letter case: the owner of the Mac.
bool isYou(const QString& text);

// The characters (grapheme clusters) whose first code point has a numeric type, in order and unchanged.
QList<QString> numberCharacters(const QString& text);
// How many characters numberCharacters finds, without building them.
qsizetype numberCharacterCount(QStringView text);
// Whether each UTF-16 unit of the text is a character of its own (nothing at or above U+0300), so that
// numberCharacters keeps exactly the units for which isNumberUnit holds.
bool isSimpleText(QStringView text);
bool isNumberUnit(QChar unit);

// An e-mail address trimmed and lower-cased.
QString emailKey(const QString& address);

// The name of one contact: nickname, full name and organization, each once, joined by " · ".
QString contactDisplayName(const QString& nickname, const QString& fullName, const QString& organizationName);
QString contactDisplayName(const VCardContact& contact);

} // namespace ContactText
