#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>

namespace Poppler {
class Document;
}

// One printed line of a page: its words joined, with its box in page space (points, origin bottom left).
struct PdfTextLine {
    QString text;
    int pageIndex = 0;
    QRectF bounds;
    QSizeF pageSize;

    friend bool operator==(const PdfTextLine&, const PdfTextLine&) = default;
};

// The text and geometry of a PDF document, read through poppler.
class PdfTextSource {
public:
    ~PdfTextSource();
    PdfTextSource(const PdfTextSource&) = delete;
    PdfTextSource& operator=(const PdfTextSource&) = delete;

    // The document in the bytes, or nothing when they are not a PDF.
    static std::unique_ptr<PdfTextSource> load(const QByteArray& data);

    bool isLocked() const;
    // Tries the password as the user password; true when the document is open afterwards.
    bool unlock(const QByteArray& password);

    // The Info dictionary's title, absent when the document has none.
    std::optional<QString> title() const;
    std::optional<QDateTime> creationDate() const;

    int pageCount() const;
    // The crop box's size, absent for a page that cannot be loaded.
    std::optional<QSizeF> pageSize(int pageIndex) const;
    // The page's whole text, absent for a page that cannot be loaded.
    std::optional<QString> pageText(int pageIndex) const;
    // Every line of the page in poppler's reading order; a line is one chain of words.
    QList<PdfTextLine> lines(int pageIndex) const;

private:
    explicit PdfTextSource(std::unique_ptr<Poppler::Document> document);

    std::unique_ptr<Poppler::Document> m_document;
};
