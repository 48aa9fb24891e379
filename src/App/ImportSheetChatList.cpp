/*
 * Keeps the latest chat listing, lowercased search texts built once per row, the row indexes that
 * match the trimmed, lowercased query, and the set of chosen chat ids. setChats rebuilds the texts
 * and refilters, and setSearchText only refilters. The selection helpers build and return new sets
 * without changing the stored one; the caller passes the result back through setSelection.
 */
#include "App/ImportSheetChatList.h"

#include "App/ImportSheetTexts.h"
#include "Utilities/AppFormatters.h"

void ImportSheetChatList::setChats(QList<MessagesChatCandidate> chats)
{
    m_chats = std::move(chats);
    // Built once per listing, so that a keystroke is one pass of plain substring tests.
    m_rowTexts.clear();
    m_rowTexts.reserve(m_chats.size());
    for (const MessagesChatCandidate& chat : std::as_const(m_chats)) {
        RowTexts texts;
        // detailLine keeps its original case for display; detail below is its lowercased copy,
        // used only for matching.
        texts.detailLine = AppFormatters::threadDateRange(chat.startDate, chat.endDate) + ImportSheetTexts::bullet +
                           ImportSheetTexts::chatMessageCountText(chat.messageCount);
        texts.title = chat.title.toLower();
        texts.participants = chat.participantNames.join(QLatin1Char(' ')).toLower();
        texts.detail = texts.detailLine.toLower();
        // A chat without a service leaves service empty, and refilter skips an empty service
        // instead of testing it.
        if (chat.serviceName)
            texts.service = chat.serviceName->toLower();
        m_rowTexts.append(std::move(texts));
    }
    refilter();
}

void ImportSheetChatList::setSearchText(const QString& text)
{
    m_searchText = text;
    refilter();
}

void ImportSheetChatList::refilter()
{
    m_filteredRows.clear();
    const QString query = m_searchText.trimmed().toLower();
    m_filteredRows.reserve(m_chats.size());
    // An empty query keeps every row. Otherwise a row stays if any of its texts contains the
    // query: "ann " trims to "ann" and matches a participant "Anna Lee", lowercased to "anna lee".
    for (qsizetype row = 0; row < m_rowTexts.size(); ++row) {
        const RowTexts& texts = m_rowTexts[row];
        if (query.isEmpty() || texts.title.contains(query) || texts.participants.contains(query) ||
            texts.detail.contains(query) || (!texts.service.isEmpty() && texts.service.contains(query)))
            m_filteredRows.append(row);
    }
}

QList<MessagesChatCandidate> ImportSheetChatList::filteredChats() const
{
    QList<MessagesChatCandidate> chats;
    chats.reserve(m_filteredRows.size());
    for (qsizetype row : m_filteredRows)
        chats.append(m_chats[row]);
    return chats;
}

QSet<qint64> ImportSheetChatList::selectionWithFilteredRows() const
{
    // Adds the shown rows to the existing selection instead of replacing it, so chats hidden by
    // the search stay chosen.
    QSet<qint64> ids = m_selection;
    for (qsizetype row : m_filteredRows)
        ids.insert(m_chats[row].id);
    return ids;
}

QSet<qint64> ImportSheetChatList::idsOf(const QList<MessagesChatCandidate>& chats)
{
    QSet<qint64> ids;
    for (const MessagesChatCandidate& chat : chats)
        ids.insert(chat.id);
    return ids;
}

QSet<qint64> ImportSheetChatList::selectionToggling(qint64 id) const
{
    QSet<qint64> ids = m_selection;
    // QSet::remove reports whether the id was present, so this one call both clears a chosen id
    // and decides whether to add it.
    if (!ids.remove(id))
        ids.insert(id);
    return ids;
}

QList<qint64> ImportSheetChatList::selectionInListOrder() const
{
    QList<qint64> ids;
    // Walks m_chats instead of the set, so ids come out in listing order and any chosen id no
    // longer listed is left out.
    for (const MessagesChatCandidate& chat : m_chats) {
        if (m_selection.contains(chat.id))
            ids.append(chat.id);
    }
    return ids;
}
