#include "Contacts/ContactText.h"
#include "Utilities/StringHelpers.h"

#include <QCollator>
#include <QLocale>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace {

bool hasNumericType(char32_t codePoint)
{
    // Among ASCII only the decimal digits are numeric; the property lookup is kept for the rest.
    if (codePoint < 0x80)
        return codePoint >= U'0' && codePoint <= U'9';
    return u_getIntPropertyValue(UChar32(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Calls visit with each number character of the text, in order.
template <typename Visit> void forEachNumberCharacter(QStringView text, Visit visit)
{
    if (ContactText::isSimpleText(text)) {
        for (qsizetype index = 0; index < text.size(); ++index) {
            if (hasNumericType(text[index].unicode()))
                visit(text.sliced(index, 1));
        }
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QStringView character = text.sliced(start, end - start);
        const char32_t first = character.front().isHighSurrogate() && character.size() > 1
                                   ? QChar::surrogateToUcs4(character[0], character[1])
                                   : character.front().unicode();
        if (hasNumericType(first))
            visit(character);
        start = end;
    }
}

} // namespace

// Below U+0300 no code point combines with its neighbour (a CR LF pair aside, and neither is numeric),
// so each UTF-16 unit is a whole character and the boundary finder can be skipped.
bool ContactText::isSimpleText(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x300)
            return false;
    }
    return true;
}

bool ContactText::isNumberUnit(QChar unit)
{
    return hasNumericType(unit.unicode());
}

std::optional<QString> ContactText::nilIfBlank(const QString& text)
{
    return ::nilIfBlank(text);
}

bool ContactText::localizedCaseInsensitiveEquals(const QString& left, const QString& right)
{
    if (left == right)
        return true;
    // A collator is not safe to share between threads, and names are compared on background threads too.
    thread_local QLocale collatorLocale = QLocale();
    thread_local QCollator collator = [] {
        QCollator created(collatorLocale);
        created.setCaseSensitivity(Qt::CaseInsensitive);
        return created;
    }();
    if (collatorLocale != QLocale()) {
        collatorLocale = QLocale();
        collator = QCollator(collatorLocale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
    }
    return collator.compare(left, right) == 0;
}

bool ContactText::isYou(const QString& text)
{
    return localizedCaseInsensitiveEquals(text.trimmed(), QStringLiteral("You"));
}

QList<QString> ContactText::numberCharacters(const QString& text)
{
    QList<QString> characters;
    forEachNumberCharacter(text, [&characters](QStringView character) { characters.append(character.toString()); });
    return characters;
}

qsizetype ContactText::numberCharacterCount(QStringView text)
{
    qsizetype count = 0;
    forEachNumberCharacter(text, [&count](QStringView) { ++count; });
    return count;
}

QString ContactText::emailKey(const QString& address)
{
    return address.trimmed().toLower().normalized(QString::NormalizationForm_C);
}

QString ContactText::contactDisplayName(const QString& nickname, const QString& fullName,
                                        const QString& organizationName)
{
    QStringList kept;
    for (const QString* candidate : {&nickname, &fullName, &organizationName}) {
        const QString trimmed = candidate->trimmed();
        if (trimmed.isEmpty())
            continue;
        const bool seen = std::any_of(kept.cbegin(), kept.cend(), [&](const QString& earlier) {
            return localizedCaseInsensitiveEquals(earlier, trimmed);
        });
        if (!seen)
            kept.append(trimmed);
    }
    return kept.join(QStringLiteral(" \u00B7 "));
}

QString ContactText::contactDisplayName(const VCardContact& contact)
{
    return contactDisplayName(contact.nickname, contact.fullName(), contact.organizationName);
}
