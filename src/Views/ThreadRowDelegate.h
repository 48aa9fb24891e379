#pragma once

#include "Views/SidebarRowDelegate.h"

#include <QString>

class LibraryThreadListModel;

// Paints one conversation of the sidebar; every row has the same height, computed once per font.
class ThreadRowDelegate : public SidebarRowDelegate {
    Q_OBJECT

public:
    static constexpr int avatarSize = 42;

    ThreadRowDelegate(const LibraryThreadListModel& model, AvatarPainter& avatars, QObject* parent);

    // Where a row's avatar sits, in the list's coordinates.
    static QRectF avatarRect(const QRect& itemRect);

    void setSelectedThreadID(const QString& id) { m_selectedThreadID = id; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const LibraryThreadListModel& m_model;
    QString m_selectedThreadID;
    mutable int m_rowHeight = 0;
};
