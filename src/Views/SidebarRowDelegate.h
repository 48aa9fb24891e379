#pragma once

#include "Views/Components/AvatarPainter.h"

#include <QFont>
#include <QStyledItemDelegate>

// What the sidebar's two row kinds draw alike: the selection, the avatar and the title line with its time.
class SidebarRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Row insets of the list: top and bottom, leading, trailing.
    static constexpr int verticalInset = 2;
    static constexpr int leadingInset = 12;
    static constexpr int trailingInset = 8;
    static constexpr int avatarSpacing = 12;
    static constexpr int lineSpacing = 4;

    SidebarRowDelegate(AvatarPainter& avatars, QObject* parent);

protected:
    static void paintSelection(QPainter& painter, const QStyleOptionViewItem& option);
    // The keyboard's row: a ring in the accent colour while the list has the focus.
    static void paintFocus(QPainter& painter, const QStyleOptionViewItem& option);
    // Draws the title elided before the time; returns the line's height.
    static qreal paintTitleLine(QPainter& painter, const QStyleOptionViewItem& option, const QRectF& rect,
                                const QString& title, const QFont& titleFont, const QString& time);
    static void paintElided(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                            const QColor& colour);
    static qreal lineHeight(const QFont& font);

    AvatarPainter& m_avatars;
};
