/*
 * Builds threads and a fixed calendar for the PDF tests, and turns a display list into text for
 * golden files or into item lists for targeted checks. dump walks pages and items in painting
 * order and formats each item with the helpers in the anonymous namespace. Every coordinate goes
 * through number, so golden text changes only when a value changes at two decimals.
 */
#include "PdfTestSupport.h"

#include <QStringList>
#include <QTimeZone>

namespace {

QString number(qreal value)
{
    // Rounds to two decimals, then strips trailing zeros and a bare point: 170.80 becomes "170.8"
    // and 48.00 becomes "48". The check for a point stops the loop once the point is gone, so
    // "100.00" ends as "100" rather than "1".
    QString text = QString::number(value, 'f', 2);
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
        text.chop(1);
    return text;
}

QString rect(const QRectF& value)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(number(value.x()), number(value.y()), number(value.width()), number(value.height()));
}

QString weight(PdfFontWeight value)
{
    switch (value) {
    case PdfFontWeight::regular:
        return QStringLiteral("regular");
    case PdfFontWeight::medium:
        return QStringLiteral("medium");
    case PdfFontWeight::semibold:
        return QStringLiteral("semibold");
    }
    // Reached only for a value outside the listed enumerators, which then prints as an empty name.
    return {};
}

QString shape(const PdfShape& value)
{
    // Colours are written as #AARRGGBB, so a change in transparency shows up in the golden file.
    const QString colour = value.color.name(QColor::HexArgb);
    switch (value.kind) {
    case PdfShapeKind::rectangle:
        return QStringLiteral("rect %1 %2").arg(rect(value.rect), colour);
    case PdfShapeKind::roundedRectangle:
        return QStringLiteral("rounded %1 r%2 %3").arg(rect(value.rect), number(value.radius), colour);
    case PdfShapeKind::oval:
        return QStringLiteral("oval %1 %2").arg(rect(value.rect), colour);
    case PdfShapeKind::line:
        return QStringLiteral("line %1,%2-%3,%4 w%5 %6")
            .arg(number(value.line.x1()), number(value.line.y1()), number(value.line.x2()), number(value.line.y2()),
                 number(value.lineWidth), colour);
    }
    // Reached only for a kind outside the listed enumerators, which then gives an empty line.
    return {};
}

QString text(const PdfTextItem& value)
{
    QStringList parts{QStringLiteral("text %1 %2 %3 %4")
                          .arg(weight(value.font.weight), number(value.font.pointSize),
                               value.color.name(QColor::HexArgb), rect(value.rect))};
    for (const PdfLineBox& line : value.lines)
        parts.append(QStringLiteral("    \"%1\" @%2,%3").arg(line.text, number(line.x), number(line.baseline)));
    return parts.join(u'\n');
}

} // namespace

ThreadDetail PdfTestSupport::thread(const QString& title, int participantCount, QList<MessageRecord> messages)
{
    ThreadDetail detail;
    detail.id = QStringLiteral("thread");
    detail.title = title;
    // Participant ids run p1, p2, … and their names Person A, Person B, …, so the fixtures' "p2"
    // and "p3" are the second and third participants.
    for (int i = 0; i < participantCount; ++i)
        detail.participants.append(
            {QStringLiteral("p%1").arg(i + 1), QStringLiteral("Person %1").arg(QChar(u'A' + i))});
    detail.messages = std::move(messages);
    return detail;
}

Calendar PdfTestSupport::newYork()
{
    // A fixed zone and locale keep formatted times the same on every host.
    return Calendar(QTimeZone("America/New_York"), QLocale(QStringLiteral("en_US")));
}

QString PdfTestSupport::dump(const PdfDisplayList& list)
{
    QStringList lines;
    for (qsizetype index = 0; index < list.pages.size(); ++index) {
        lines.append(QStringLiteral("page %1").arg(index + 1));
        for (const PdfDrawItem& item : list.pages.at(index).items) {
            // Anything that is not a shape is taken to be text; std::get throws if the variant
            // holds any other alternative.
            if (const auto* value = std::get_if<PdfShape>(&item))
                lines.append(QStringLiteral("  ") + shape(*value));
            else
                lines.append(QStringLiteral("  ") + text(std::get<PdfTextItem>(item)));
        }
    }
    // Pages are numbered from 1, and the dump ends with a newline.
    return lines.join(u'\n') + u'\n';
}

QList<PdfTextItem> PdfTestSupport::texts(const PdfPage& page)
{
    QList<PdfTextItem> result;
    for (const PdfDrawItem& item : page.items) {
        if (const auto* value = std::get_if<PdfTextItem>(&item))
            result.append(*value);
    }
    return result;
}

QList<PdfShape> PdfTestSupport::shapes(const PdfPage& page, PdfShapeKind kind)
{
    QList<PdfShape> result;
    for (const PdfDrawItem& item : page.items) {
        // Keeps the page's order, so index-based assertions follow painting order.
        if (const auto* value = std::get_if<PdfShape>(&item); value && value->kind == kind)
            result.append(*value);
    }
    return result;
}
