#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace TestSupport {

// One run of text on a US Letter page (612 × 792 points). `top` is measured down from the page's top
// edge; `x` is the left edge, the centre or the right edge of the text as `anchor` says.
struct PdfTextItem {
    enum class Anchor { left, center, right };

    int page = 0;
    Anchor anchor = Anchor::left;
    double x = 0;
    double top = 0;
    QString text;
};

struct PdfDescription {
    std::optional<QString> title;
    std::optional<QDateTime> creationDate;
    int pageCount = 1;
    QList<PdfTextItem> items;
};

// Writes PDF fixtures with QPdfWriter, so every one is generated from a readable description.
class TestPdfWriter {
public:
    static constexpr double fontSize = 11.0;

    // Reads the text form used in tests/fixtures/pdf, one directive a line:
    //   title <text> | created <ISO 8601 instant> | page            (starts the next page)
    //   left <x> <top> <text> | center <top> <text> | right <x> <top> <text>
    // Blank lines and lines starting with '#' are skipped.
    static PdfDescription parseDescription(const QString& text);
    static QByteArray write(const PdfDescription& description);
    // A page with no text at all, only a filled rectangle, as a scan would be.
    static QByteArray writeImageOnly();

    // Runs qpdf to encrypt the document; empty when qpdf is missing or fails.
    static QByteArray encrypt(const QByteArray& document, const QString& userPassword, const QString& ownerPassword);
    static bool hasQpdf();
};

} // namespace TestSupport
