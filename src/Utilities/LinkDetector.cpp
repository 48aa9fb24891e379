#include "Utilities/LinkDetector.h"

#include <QRegularExpression>

namespace {

// Placeholder detection of scheme links only; the full detector replaces it.
const QRegularExpression& schemeLink()
{
    static const QRegularExpression expression(QStringLiteral(R"(https?://\S+)"));
    return expression;
}

}  // namespace

QList<QUrl> LinkDetector::urls(const QString& text)
{
    QList<QUrl> result;
    for (const TextRange& range : ranges(text))
        result.append(QUrl(text.mid(range.location, range.length)));
    return result;
}

QList<TextRange> LinkDetector::ranges(const QString& text)
{
    QList<TextRange> result;
    auto matches = schemeLink().globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        result.append(TextRange{match.capturedStart(), match.capturedLength()});
    }
    return result;
}
