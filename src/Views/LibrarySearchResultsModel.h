#pragma once

#include "Models/SearchResults.h"
#include "Views/Components/AvatarPainter.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <optional>
#include <vector>

class ContactDisplayResolver;

// The library search's hits in the view model's order; each row's texts are made when it is first drawn.
class LibrarySearchResultsModel : public QAbstractListModel {
    Q_OBJECT

public:
    struct RowDetails {
        QString title;
        QString time;
        QString snippet;
        QList<QTextLayout::FormatRange> highlights;
        QList<AvatarPainter::Participant> people;
    };

    explicit LibrarySearchResultsModel(ContactDisplayResolver& resolver, QObject* parent = nullptr);

    void setResults(const QList<LibrarySearchResult>& results, const QString& query);
    // Forgets the rows' texts, for a resolver that changed.
    void refreshTexts();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const LibrarySearchResult& result(int row) const { return m_results.at(row); }
    const RowDetails& details(int row) const;

    // Snippet ranges of the query's terms as background formats (yellow at 0.35).
    static QList<QTextLayout::FormatRange> highlightFormats(const QString& text, const QString& query);

private:
    ContactDisplayResolver& m_resolver;
    QList<LibrarySearchResult> m_results;
    QString m_query;
    mutable std::vector<std::optional<RowDetails>> m_details;
};
