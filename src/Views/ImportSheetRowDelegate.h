#pragma once

#include <QStyledItemDelegate>

// Paints one chat of the import sheet: its check box, a monogram avatar and two lines, with no widget per row.
class ImportSheetRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int rowHeight = 50;
    static constexpr int avatarSize = 34;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    static void paintAvatar(QPainter* painter, const QRectF& box, const QStringList& names, const QStringList& handles);
};
