/*
 * Draws a search result row: an avatar, then a title line with the time, then a highlighted
 * snippet capped at maximumSnippetLines, then a context line. sizeHint and paint lay the snippet
 * out with the same function and add up the same line heights, so a row is drawn in exactly the
 * height it was measured for. Heights are cached per row together with the width they were
 * measured at.
 */
#include "Views/SearchResultRowDelegate.h"

#include "Views/Components/ViewStyle.h"
#include "Views/LibrarySearchResultsModel.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {

QFont titleFont()
{
    return ViewStyle::systemFont(13, QFont::DemiBold);
}

QFont snippetFont()
{
    return ViewStyle::systemFont(12);
}

QFont contextFont()
{
    return ViewStyle::systemFont(11);
}

// Row height is 2 × verticalInset + max(70, ceil(content) + 16); a content height of 60 gives 76 +
// 2 × verticalInset.
constexpr int rowPadding = 8;
constexpr int minimumRowHeight = 70;

} // namespace

SearchResultRowDelegate::SearchResultRowDelegate(const LibrarySearchResultsModel& model, AvatarPainter& avatars,
                                                 QObject* parent)
    : SidebarRowDelegate(avatars, parent), m_model(model)
{
}

qreal SearchResultRowDelegate::textWidth(const QStyleOptionViewItem& option) const
{
    // Subtracts the same insets and avatar space that paint subtracts, so the measured snippet
    // wraps at the same width it is drawn at.
    return option.rect.width() - leadingInset - trailingInset - avatarSize - avatarSpacing;
}

void SearchResultRowDelegate::layoutSnippet(QTextLayout& layout, const QString& snippet,
                                            const QList<QTextLayout::FormatRange>& highlights, const QFont& font,
                                            qreal width)
{
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const auto build = [&](const QString& text) {
        layout.clearLayout();
        layout.setText(text);
        layout.setFont(font);
        layout.setTextOption(wrapping);
        QList<QTextLayout::FormatRange> kept;
        for (QTextLayout::FormatRange range : highlights) {
            // Highlights are clipped to the text being laid out, so after elision a range past the
            // end is trimmed or, when its length comes to zero or less, dropped.
            range.length = std::min(range.length, static_cast<int>(text.size()) - range.start);
            if (range.length > 0)
                kept.append(range);
        }
        layout.setFormats(kept);
        layout.beginLayout();
        qreal y = 0;
        // One line more than the cap is laid out, which is enough to tell that the snippet
        // overflows without wrapping all of it.
        for (int count = 0; count < maximumSnippetLines + 1; ++count) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
    };
    build(snippet);
    if (layout.lineCount() <= maximumSnippetLines)
        return;
    // The text beyond the last line is dropped and that line ends in an ellipsis.
    const int lastStart = layout.lineAt(maximumSnippetLines - 1).textStart();
    const QString rest = QFontMetricsF(font).elidedText(snippet.mid(lastStart), Qt::ElideRight, width);
    build(snippet.left(lastStart) + rest);
}

QSize SearchResultRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = option.rect.width();
    // A cached height is used only when the width matches the width it was measured at; any width
    // change measures the row again.
    if (const auto cached = m_heights.constFind(index.row()); cached != m_heights.cend() && cached->first == width)
        return QSize(width, cached->second);
    QTextLayout layout;
    const auto& details = m_model.details(index.row());
    // The width is kept at least 1 so that a very narrow view still gets a positive line width.
    layoutSnippet(layout, details.snippet, details.highlights, snippetFont(), std::max(1.0, textWidth(option)));
    // The clamp reserves one snippet line even for an empty snippet, matching paint.
    const int lines = std::clamp(layout.lineCount(), 1, maximumSnippetLines);
    const qreal content = lineHeight(titleFont()) + lineSpacing + lines * lineHeight(snippetFont()) + lineSpacing +
                          lineHeight(contextFont());
    const int height = 2 * verticalInset + std::max(minimumRowHeight, qCeil(content) + 2 * rowPadding);
    m_heights.insert(index.row(), {width, height});
    return QSize(width, height);
}

void SearchResultRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    const auto& details = m_model.details(index.row());
    painter->save();
    paintFocus(*painter, option);
    const QRectF inner = QRectF(option.rect).adjusted(leadingInset, verticalInset, -trailingInset, -verticalInset);
    // The avatar is centred vertically in the inset rectangle, at the leading edge.
    const QRectF avatar(inner.left(), inner.center().y() - avatarSize / 2.0, avatarSize, avatarSize);
    m_avatars.paint(*painter, avatar, details.people);

    const qreal left = avatar.right() + avatarSpacing;
    const qreal width = inner.right() - left;
    QTextLayout snippet;
    layoutSnippet(snippet, details.snippet, details.highlights, snippetFont(), std::max(1.0, width));
    const int lines = std::clamp(snippet.lineCount(), 1, maximumSnippetLines);
    const qreal textHeight = lineHeight(titleFont()) + lineSpacing + lines * lineHeight(snippetFont()) + lineSpacing +
                             lineHeight(contextFont());
    // The text block is centred on the same centre line as the avatar.
    qreal top = inner.center().y() - textHeight / 2;
    // paintTitleLine returns the height it used, which moves top down to where the snippet starts.
    top += paintTitleLine(*painter, option, QRectF(left, top, width, textHeight), details.title, titleFont(),
                          details.time) +
           lineSpacing;
    painter->setPen(ViewStyle::primaryText(option.palette));
    snippet.draw(painter, QPointF(left, top));
    // Advances by the clamped line count, so the context line sits exactly where sizeHint reserved
    // room for it.
    top += lines * lineHeight(snippetFont()) + lineSpacing;
    paintElided(*painter, QRectF(left, top, width, lineHeight(contextFont())),
                QStringLiteral("in conversation with ") + details.title, contextFont(),
                ViewStyle::secondaryText(option.palette));
    painter->restore();
}
