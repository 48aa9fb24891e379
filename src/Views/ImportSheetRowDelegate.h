#pragma once

#include "Views/Components/AvatarPainter.h"

#include <QStyledItemDelegate>

class ImportSheetChatListModel;

// Paints one chat of the import sheet: its check box, the avatar of its people and two lines, with no widget per
// row.
class ImportSheetRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int rowHeight = 50;
    static constexpr int avatarSize = 34;

    ImportSheetRowDelegate(const ImportSheetChatListModel& model, QObject* parent);

    // Where a row's avatar sits, in the list's coordinates.
    static QRectF avatarRect(const QRect& itemRect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    AvatarPainter* avatars() const { return m_avatars; }

signals:
    // The rows' avatars look different now, a photo having arrived; their list repaints.
    void avatarsChanged();

private:
    const ImportSheetChatListModel& m_model;
    AvatarPainter* m_avatars;
};
