#pragma once

#include "App/ImportSheetServices.h"

#include <QList>
#include <QSet>
#include <QString>

// The chats of the import sheet's latest listing, the rows its search leaves and the chosen ones.
class ImportSheetChatList {
public:
    const QList<MessagesChatCandidate>& chats() const { return m_chats; }
    const QSet<qint64>& selection() const { return m_selection; }
    const QString& searchText() const { return m_searchText; }
    // Rows of chats() that match the search, in list order.
    const QList<qsizetype>& filteredRows() const { return m_filteredRows; }

    void setChats(QList<MessagesChatCandidate> chats);
    void setSearchText(const QString& text);
    void setSelection(QSet<qint64> ids) { m_selection = std::move(ids); }

    QList<MessagesChatCandidate> filteredChats() const;
    QSet<qint64> selectionWithFilteredRows() const;
    static QSet<qint64> idsOf(const QList<MessagesChatCandidate>& chats);
    QSet<qint64> selectionToggling(qint64 id) const;
    QList<qint64> selectionInListOrder() const;
    // The row's second line: its date range and message count.
    const QString& detailLine(qsizetype row) const { return m_rowTexts[row].detailLine; }

private:
    struct RowTexts {
        QString detailLine;
        QString title;
        QString participants;
        QString detail;
        QString service;
    };

    void refilter();

    QList<MessagesChatCandidate> m_chats;
    QList<RowTexts> m_rowTexts;
    QList<qsizetype> m_filteredRows;
    QSet<qint64> m_selection;
    QString m_searchText;
};
