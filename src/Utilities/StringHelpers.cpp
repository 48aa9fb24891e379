#include "Utilities/StringHelpers.h"

#include "Utilities/IcuString.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <QChar>
#include <QStringList>
#include <algorithm>

using IcuString::fromIcu;
using IcuString::toIcu;

namespace {

// Full case folding, then the canonical decomposition without its nonspacing marks ('é' → 'e').
QString foldCaseAndDiacritics(const QString& text)
{
    icu::UnicodeString folded = toIcu(text);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return fromIcu(folded);
    const icu::UnicodeString decomposed = nfd->normalize(folded, status);
    if (U_FAILURE(status))
        return fromIcu(folded);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            stripped.append(c);
        i += U16_LENGTH(c);
    }
    const icu::UnicodeString composed = nfc->normalize(stripped, status);
    return fromIcu(U_SUCCESS(status) ? composed : stripped);
}

bool isSlugCharacter(char32_t c)
{
    return c == U'-' || QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

bool isBelowCombiningMarks(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x0300)
            return false;
    }
    return true;
}

} // namespace

int compareCodePoints(QStringView a, QStringView b)
{
    // UTF-16 order differs from code-point order only where surrogates meet U+E000–U+FFFF.
    const qsizetype count = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        const auto rank = [](char16_t c) -> int {
            return (c >= 0xD800 && c <= 0xDFFF) ? c + 0x2000 : (c >= 0xE000 ? c - 0x800 : c);
        };
        return rank(x) < rank(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::optional<QString> nilIfBlank(const QString& text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString truncatedAtWordBoundary(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    for (qsizetype index = limit; index > 0; --index) {
        if (!text.at(index).isSpace())
            continue;
        qsizetype end = index;
        while (end > 0 && text.at(end - 1).isSpace())
            --end;
        if (end > 0)
            return text.left(end);
        break;
    }
    const qsizetype cut = limit > 0 && text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
    return text.left(cut);
}

QString slugified(const QString& text)
{
    QString working = text.toLower();
    working.remove(QLatin1Char('\''));
    working.replace(QLatin1Char('&'), QStringLiteral(" and "));
    working = foldCaseAndDiacritics(working);

    QStringList pieces;
    QString piece;
    for (const char32_t c : working.toUcs4()) {
        if (isSlugCharacter(c)) {
            piece.append(QString::fromUcs4(&c, 1));
        } else if (!piece.isEmpty()) {
            pieces.append(piece);
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    const QString result = pieces.join(QLatin1Char('-'));
    return result.isEmpty() ? QStringLiteral("thread") : result;
}

int compareText(QStringView a, QStringView b)
{
    // Below U+0300 no character takes part in composition, so most identifiers skip normalisation.
    if (isBelowCombiningMarks(a) && isBelowCombiningMarks(b))
        return compareCodePoints(a, b);
    const QString composedA = a.toString().normalized(QString::NormalizationForm_C);
    const QString composedB = b.toString().normalized(QString::NormalizationForm_C);
    return compareCodePoints(composedA, composedB);
}
