#pragma once

#include "Views/SidebarRowDelegate.h"

#include <QHash>
#include <QTextLayout>

class LibrarySearchResultsModel;

// Paints one library search hit: title and time, a snippet of up to two lines with the query's terms
// highlighted, and the conversation it belongs to. Heights are kept per row and width.
class SearchResultRowDelegate : public SidebarRowDelegate {
    Q_OBJECT

public:
    static constexpr int avatarSize = 38;
    static constexpr int maximumSnippetLines = 2;

    SearchResultRowDelegate(const LibrarySearchResultsModel& model, AvatarPainter& avatars, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void clearHeights() { m_heights.clear(); }

    // The snippet laid out in at most two lines of the width, the second elided at its end.
    static void layoutSnippet(QTextLayout& layout, const QString& snippet,
                              const QList<QTextLayout::FormatRange>& highlights, const QFont& font, qreal width);

private:
    qreal textWidth(const QStyleOptionViewItem& option) const;

    const LibrarySearchResultsModel& m_model;
    mutable QHash<int, QPair<int, int>> m_heights;
};
