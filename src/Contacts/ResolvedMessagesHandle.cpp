#include "Contacts/ResolvedMessagesHandle.h"

#include "Contacts/ContactText.h"

#include <QStringList>

namespace {

// The file-name slug of a text; a private stand-in until the shared string helpers exist.
QString slugified(const QString& text)
{
    QString folded = text.toLower();
    folded.remove(QLatin1Char('\''));
    folded.replace(QLatin1Char('&'), QStringLiteral(" and "));
    const QList<uint> codePoints = folded.normalized(QString::NormalizationForm_D).toUcs4();
    QStringList pieces;
    QString piece;
    for (const uint codePoint : codePoints) {
        const QChar::Category category = QChar::category(char32_t(codePoint));
        if (category == QChar::Mark_NonSpacing)
            continue;  // accents go; the letters they sat on stay
        const bool keep = codePoint == '-' || QChar::isLetterOrNumber(char32_t(codePoint))
            || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
        if (keep) {
            piece.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&codePoint), 1));
        } else if (!piece.isEmpty()) {
            pieces.append(piece);
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    const QString slug = pieces.join(QLatin1Char('-')).normalized(QString::NormalizationForm_C);
    return slug.isEmpty() ? QStringLiteral("thread") : slug;
}

}  // namespace

QString ResolvedMessagesHandle::label() const
{
    const std::optional<QString> name = contactName ? ContactText::nilIfBlank(*contactName) : std::nullopt;
    if (name && !ContactText::localizedCaseInsensitiveEquals(*name, identifier))
        return *name + QStringLiteral(" (") + identifier + QLatin1Char(')');
    return identifier;
}

QString ResolvedMessagesHandle::participantID() const
{
    const std::optional<QString> contact =
        contactIdentifier ? ContactText::nilIfBlank(*contactIdentifier) : std::nullopt;
    if (contact)
        return QStringLiteral("contact-") + slugified(*contact);
    return QStringLiteral("participant-") + slugified(identifier);
}
