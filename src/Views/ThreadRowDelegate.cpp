/*
 * Paints each conversation row of the sidebar: selection and focus backgrounds, an avatar of the
 * row's people, a title line with its time, and an elided preview line. The text block and the
 * avatar are centred vertically inside the insets of SidebarRowDelegate. Row height is worked out
 * on the first sizeHint and reused for every row.
 */
#include "Views/ThreadRowDelegate.h"

#include "Views/Components/ViewStyle.h"
#include "Views/LibraryThreadListModel.h"
#include "Views/SidebarRowText.h"

#include <QPainter>

namespace {

QFont titleFont()
{
    return ViewStyle::systemFont(14, QFont::DemiBold);
}

QFont previewFont()
{
    return ViewStyle::systemFont(12);
}

} // namespace

ThreadRowDelegate::ThreadRowDelegate(const LibraryThreadListModel& model, AvatarPainter& avatars, QObject* parent)
    : SidebarRowDelegate(avatars, parent), m_model(model)
{
}

QSize ThreadRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Zero means not yet computed. The height is the two text lines plus 18 of padding, at least
    // 64, with both vertical insets added; once stored it is never recomputed.
    if (m_rowHeight == 0) {
        const qreal content = lineHeight(titleFont()) + lineSpacing + lineHeight(previewFont());
        m_rowHeight = 2 * verticalInset + std::max(64, qCeil(content) + 2 * 9);
    }
    return QSize(option.rect.width(), m_rowHeight);
}

QRectF ThreadRowDelegate::avatarRect(const QRect& itemRect)
{
    const QRectF inner = QRectF(itemRect).adjusted(leadingInset, verticalInset, -trailingInset, -verticalInset);
    return QRectF(inner.left(), inner.center().y() - avatarSize / 2.0, avatarSize, avatarSize);
}

void ThreadRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    const ThreadSummary& thread = m_model.summary(row);
    const auto& details = m_model.details(row);
    painter->save();
    // An empty selected id marks no row as selected.
    if (!m_selectedThreadID.isEmpty() && thread.id == m_selectedThreadID)
        paintSelection(*painter, option);
    paintFocus(*painter, option);
    const QRectF inner = QRectF(option.rect).adjusted(leadingInset, verticalInset, -trailingInset, -verticalInset);
    const QRectF avatar = avatarRect(option.rect);
    m_avatars.paint(*painter, avatar, details.people);

    const QFont title = titleFont();
    const QFont preview = previewFont();
    const qreal textHeight = lineHeight(title) + lineSpacing + lineHeight(preview);
    const qreal left = avatar.right() + avatarSpacing;
    QRectF text(left, inner.center().y() - textHeight / 2, inner.right() - left, textHeight);
    // paintTitleLine returns the height it used; the preview starts that far down plus
    // lineSpacing, in the remaining rect.
    const qreal titleHeight =
        paintTitleLine(*painter, option, text, SidebarRowText::displayLine(m_model.title(row)), title, details.time);
    text.setTop(text.top() + titleHeight + lineSpacing);
    paintElided(*painter, text, details.preview, preview, ViewStyle::secondaryText(option.palette));
    painter->restore();
}
