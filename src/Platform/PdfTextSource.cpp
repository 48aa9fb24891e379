#include "Platform/PdfTextSource.h"

#include "Platform/PopplerMessages.h"

#include <poppler-qt6.h>

#include <QHash>
#include <QSet>
#include <algorithm>
#include <utility>

PdfTextSource::PdfTextSource(std::unique_ptr<Poppler::Document> document) : m_document(std::move(document)) {}

PdfTextSource::~PdfTextSource() = default;

std::unique_ptr<PdfTextSource> PdfTextSource::load(const QByteArray& data)
{
    PopplerMessages::routeOnce();
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(data);
    if (!document)
        return nullptr;
    return std::unique_ptr<PdfTextSource>(new PdfTextSource(std::move(document)));
}

bool PdfTextSource::isLocked() const
{
    return m_document->isLocked();
}

bool PdfTextSource::unlock(const QByteArray& password)
{
    m_document->unlock(QByteArray(), password);
    return !m_document->isLocked();
}

std::optional<QString> PdfTextSource::title() const
{
    const QString key = QStringLiteral("Title");
    if (!m_document->infoKeys().contains(key))
        return std::nullopt;
    return m_document->info(key);
}

std::optional<QDateTime> PdfTextSource::creationDate() const
{
    const QDateTime date = m_document->date(QStringLiteral("CreationDate"));
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

int PdfTextSource::pageCount() const
{
    return m_document->numPages();
}

std::optional<QSizeF> PdfTextSource::pageSize(int pageIndex) const
{
    const std::unique_ptr<Poppler::Page> page = m_document->page(pageIndex);
    if (!page)
        return std::nullopt;
    return page->pageSizeF();
}

std::optional<QString> PdfTextSource::pageText(int pageIndex) const
{
    const std::unique_ptr<Poppler::Page> page = m_document->page(pageIndex);
    if (!page)
        return std::nullopt;
    return page->text(QRectF());
}

QList<PdfTextLine> PdfTextSource::lines(int pageIndex) const
{
    const std::unique_ptr<Poppler::Page> page = m_document->page(pageIndex);
    if (!page)
        return {};
    const QSizeF size = page->pageSizeF();
    const std::vector<std::unique_ptr<Poppler::TextBox>> words = page->textList();

    // A word that no other word names as its successor starts a line.
    QSet<const Poppler::TextBox*> successors;
    for (const std::unique_ptr<Poppler::TextBox>& word : words) {
        if (word->nextWord() != nullptr)
            successors.insert(word->nextWord());
    }

    QList<PdfTextLine> result;
    for (const std::unique_ptr<Poppler::TextBox>& first : words) {
        if (successors.contains(first.get()))
            continue;
        QString text;
        QRectF box;
        QSet<const Poppler::TextBox*> visited;
        for (const Poppler::TextBox* word = first.get(); word != nullptr && !visited.contains(word);
             word = word->nextWord()) {
            visited.insert(word);
            text += word->text();
            if (word->hasSpaceAfter())
                text += QLatin1Char(' ');
            box = box.isNull() ? word->boundingBox() : box.united(word->boundingBox());
        }
        // poppler measures from the top of the crop box; the layout code expects y to grow upward.
        const QRectF bounds(box.left(), size.height() - box.bottom(), box.width(), box.height());
        result.append(PdfTextLine{text, pageIndex, bounds, size});
    }
    return result;
}
