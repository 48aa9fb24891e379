#include "support/TestPdfWriter.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

// QPdfWriter needs a GUI application for its fonts; test executables start without one.
void ensureGuiApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "morrowlark-tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    Q_UNUSED(application);
}

QFont fixtureFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(TestSupport::TestPdfWriter::fontSize);
    return font;
}

// Qt always stamps the current time; the fixture's date is written over it in place, keeping offsets valid.
QByteArray withCreationDate(QByteArray document, const QDateTime& date)
{
    static const QRegularExpression stamp(QStringLiteral("/CreationDate \\(D:(\\d{14})"));
    const QRegularExpressionMatch match = stamp.match(QString::fromLatin1(document));
    if (!match.hasMatch())
        return document;
    const QByteArray digits = date.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    document.replace(match.capturedStart(1), digits.size(), digits);
    // The zone that follows the digits is made UTC with the same number of characters.
    const qsizetype zoneAt = match.capturedEnd(1);
    const qsizetype close = document.indexOf(')', zoneAt);
    if (close > zoneAt)
        document.replace(zoneAt, close - zoneAt, QByteArray("Z").leftJustified(close - zoneAt, ' '));
    return document;
}

} // namespace

TestSupport::PdfDescription TestSupport::TestPdfWriter::parseDescription(const QString& text)
{
    PdfDescription description;
    int page = 0;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString keyword = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.section(QLatin1Char(' '), 1);
        if (keyword == QStringLiteral("title")) {
            description.title = rest;
        } else if (keyword == QStringLiteral("created")) {
            description.creationDate = QDateTime::fromString(rest, Qt::ISODate).toUTC();
        } else if (keyword == QStringLiteral("page")) {
            page += 1;
            description.pageCount = page + 1;
        } else if (keyword == QStringLiteral("center")) {
            description.items.append({page, PdfTextItem::Anchor::center, 306.0,
                                      rest.section(QLatin1Char(' '), 0, 0).toDouble(),
                                      rest.section(QLatin1Char(' '), 1)});
        } else if (keyword == QStringLiteral("left") || keyword == QStringLiteral("right")) {
            description.items.append(
                {page, keyword == QStringLiteral("left") ? PdfTextItem::Anchor::left : PdfTextItem::Anchor::right,
                 rest.section(QLatin1Char(' '), 0, 0).toDouble(), rest.section(QLatin1Char(' '), 1, 1).toDouble(),
                 rest.section(QLatin1Char(' '), 2)});
        }
    }
    return description;
}

QByteArray TestSupport::TestPdfWriter::write(const PdfDescription& description)
{
    ensureGuiApplication();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        if (description.title)
            writer.setTitle(*description.title);
        QPainter painter(&writer);
        const QFont font = fixtureFont();
        painter.setFont(font);
        const QFontMetricsF metrics(font, &writer);
        for (int page = 0; page < description.pageCount; ++page) {
            if (page > 0)
                writer.newPage();
            for (const PdfTextItem& item : description.items) {
                if (item.page != page)
                    continue;
                const double width = metrics.horizontalAdvance(item.text);
                double left = item.x;
                if (item.anchor == PdfTextItem::Anchor::center)
                    left = item.x - width / 2.0;
                else if (item.anchor == PdfTextItem::Anchor::right)
                    left = item.x - width;
                painter.drawText(QPointF(left, item.top + metrics.ascent()), item.text);
            }
        }
    }
    QByteArray document = buffer.data();
    if (description.creationDate)
        document = withCreationDate(document, *description.creationDate);
    return document;
}

QByteArray TestSupport::TestPdfWriter::writeImageOnly()
{
    ensureGuiApplication();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setResolution(72);
        QPainter painter(&writer);
        QImage scan(200, 100, QImage::Format_RGB32);
        scan.fill(Qt::gray);
        painter.drawImage(QPointF(72, 72), scan);
    }
    return buffer.data();
}

bool TestSupport::TestPdfWriter::hasQpdf()
{
    return !QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty();
}

QByteArray TestSupport::TestPdfWriter::encrypt(const QByteArray& document, const QString& userPassword,
                                               const QString& ownerPassword)
{
    QTemporaryDir folder;
    if (!folder.isValid() || !hasQpdf())
        return {};
    const QString input = folder.filePath(QStringLiteral("plain.pdf"));
    const QString output = folder.filePath(QStringLiteral("locked.pdf"));
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size())
        return {};
    file.close();
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), userPassword, ownerPassword, QStringLiteral("256"),
                                        QStringLiteral("--"), input, output});
    if (!qpdf.waitForFinished(30000) || qpdf.exitStatus() != QProcess::NormalExit || qpdf.exitCode() != 0)
        return {};
    QFile result(output);
    if (!result.open(QIODevice::ReadOnly))
        return {};
    return result.readAll();
}
