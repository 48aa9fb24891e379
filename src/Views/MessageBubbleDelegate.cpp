/*
 * Draws a chat transcript's day headers and message bubbles as a Qt item delegate over a
 * TranscriptModel. buildLayout works out each row's geometry once, producing a Layout with its
 * texts, rectangles, laid-out body text and attachment cards. That Layout is kept in a
 * cost-limited cache keyed by row, which is dropped whenever the view width or any layout input
 * changes; sizeHint, paint and the hit-test helpers all read from it. estimatedHeight gives a
 * cheap guess without building a layout. Cards whose file presence is still being checked record
 * their row, and when the checker answers, those rows are rebuilt and sizeHintChanged is emitted.
 */
#include "Views/MessageBubbleDelegate.h"

#include "Contacts/ContactDisplayResolver.h"
#include "Platform/AttachmentActions.h"
#include "Platform/AttachmentThumbnailProvider.h"
#include "Utilities/AppFormatters.h"
#include "Utilities/TextSegmentBuilder.h"
#include "Views/AttachmentWrappingLayout.h"
#include "Views/ChatBubbleShape.h"
#include "Views/Components/AvatarPainter.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ViewStyle.h"
#include "Views/SearchHighlightStyle.h"
#include "Views/TranscriptGrouping.h"
#include "Views/TranscriptModel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>
#include <cmath>

namespace {

// Insets and spacings in logical pixels, shared by estimatedHeight and the exact layout so both
// measure rows the same way.
constexpr qreal bubbleHorizontalInset = 12;
constexpr qreal bubbleVerticalInset = 8;
constexpr qreal bubbleContentSpacing = 6;
constexpr qreal columnSpacing = 4;
constexpr qreal rowInset = 2;
constexpr qreal avatarSpacing = 8;
constexpr qreal trailingSpacer = 8;
constexpr qreal labelInset = 12;
constexpr qreal chipInset = 9;
constexpr qreal chipIconSize = 13;
constexpr qreal chipSpacing = 6;
// The kind's symbol in place of a picture that could not be made, as a glyph of the 26-point system font.
constexpr int failedThumbnailSymbolSize = 26;
// Each layout is inserted with cost 1, so the cache holds at most this many rows.
constexpr int layoutCacheRows = 600;

QFont bodyFont()
{
    return ViewStyle::systemFont(14);
}
QFont senderFont()
{
    return ViewStyle::systemFont(11, QFont::Medium);
}
QFont timeFont()
{
    return ViewStyle::systemFont(10);
}
QFont chipFont()
{
    return ViewStyle::systemFont(11, QFont::Medium);
}
QFont reactionFont()
{
    return ViewStyle::systemFont(13);
}
QFont dayFont()
{
    return ViewStyle::systemFont(11, QFont::DemiBold);
}

// Rounded up so stacked lines land on whole pixels; for example, a font height of 16.3 gives 17.
qreal lineHeight(const QFont& font)
{
    return std::ceil(QFontMetricsF(font).height());
}

// Joins the reaction emoji in record order, separated by single spaces. Duplicates are kept, so
// two identical reactions show twice.
QString reactionsText(const MessageRecord& message)
{
    QStringList emoji;
    for (const MessageReactionRecord& reaction : message.reactions)
        emoji.append(reaction.emoji);
    return emoji.join(QLatin1Char(' '));
}

} // namespace

// One row's whole geometry in row-local coordinates, with the origin at the row's top-left, so
// paint only has to translate the painter. Day rows fill only the day fields.
struct MessageBubbleDelegate::Layout {
    int height = 0;
    bool isDay = false;
    QString dayText;
    QRectF dayRect;
    QString senderText;
    QRectF senderRect;
    bool showsAvatar = false;
    QRectF avatarRect;
    // Worked out with the layout rather than at every paint.
    TranscriptGrouping::SenderAvatar avatar;
    QRectF bubbleRect;
    // Owns the laid-out body text. It is null when the body is empty or only whitespace, and paint
    // checks for that.
    std::unique_ptr<QTextLayout> text;
    QPointF textOrigin;
    // Character ranges of links within bodyText, found once here and underlined at paint.
    QList<TextRange> links;
    QList<Card> cards;
    QString reactions;
    QRectF reactionsRect;
    QString timeText;
    QRectF timeRect;
    QString viaText;
    QRectF viaRect;
};

MessageBubbleDelegate::MessageBubbleDelegate(QObject* parent)
    : MessageBubbleDelegate(AttachmentFileChecker::Probe(), parent)
{
}

// The avatar painter and the file checker are parented to the delegate, so they are destroyed with
// it.
MessageBubbleDelegate::MessageBubbleDelegate(AttachmentFileChecker::Probe probe, QObject* parent)
    : QAbstractItemDelegate(parent), m_avatars(new AvatarPainter(nullptr, this)),
      m_files(new AttachmentFileChecker(std::move(probe), this))
{
    connect(m_files, &AttachmentFileChecker::checked, this, &MessageBubbleDelegate::fileChecked);
    connect(m_avatars, &AvatarPainter::photosChanged, this, &MessageBubbleDelegate::avatarsChanged);
    m_layouts.setMaxCost(layoutCacheRows);
    const QFontMetricsF metrics(bodyFont());
    // Clamped to at least 1, so a font reporting zero metrics still gives estimatedHeight a
    // non-zero character width and line height.
    m_averageCharacterWidth = std::max<qreal>(1, metrics.averageCharWidth());
    m_bodyLineHeight = std::max<qreal>(1, metrics.lineSpacing());
}

MessageBubbleDelegate::~MessageBubbleDelegate() = default;

void MessageBubbleDelegate::setModel(TranscriptModel* model)
{
    m_model = model;
    // Layouts, highlights and the cached width all depend on the model's rows, so all of them are
    // dropped.
    invalidateLayouts();
}

void MessageBubbleDelegate::setResolver(ContactDisplayResolver* resolver)
{
    m_resolver = resolver;
    m_avatars->setResolver(resolver);
    // The avatar painter gets the same resolver, and every cached layout is rebuilt afterwards.
    invalidateLayouts();
}

void MessageBubbleDelegate::setGroupChat(bool isGroupChat)
{
    // An unchanged flag keeps the cache, since dropping it would force every visible row to be
    // laid out again.
    if (m_isGroupChat == isGroupChat)
        return;
    m_isGroupChat = isGroupChat;
    invalidateLayouts();
}

void MessageBubbleDelegate::setMergedThread(bool isMerged)
{
    if (m_isMergedThread == isMerged)
        return;
    m_isMergedThread = isMerged;
    invalidateLayouts();
}

void MessageBubbleDelegate::setQuery(const QString& query)
{
    if (m_query == query)
        return;
    m_query = query;
    // Only the highlight ranges depend on the query, so the layouts stay cached.
    m_highlights.clear();
}

void MessageBubbleDelegate::setFocusedMessageID(const std::optional<QString>& messageID)
{
    // The focus is stored but not cached anywhere; it only changes how paint colours the matching
    // bubble.
    m_focusedMessageID = messageID;
}

void MessageBubbleDelegate::invalidateLayouts()
{
    m_layouts.clear();
    m_highlights.clear();
    // -1 matches no real width, so the next layout call resets the width the cache is kept for.
    m_layoutWidth = -1;
}

// Shared by the estimate and the exact layout so both agree on spacing. The first row gets the
// outer padding instead of a gap.
int MessageBubbleDelegate::gapAbove(int row) const
{
    if (row == 0)
        return verticalPadding;
    const TranscriptRow& entry = m_model->row(row);
    if (entry.kind == TranscriptRow::Kind::day)
        return daySpacing;
    if (m_model->row(row - 1).kind == TranscriptRow::Kind::day || entry.isFirstInBlock)
        return blockSpacing;
    return messageSpacing;
}

int MessageBubbleDelegate::estimatedHeight(int row, int width) const
{
    // These are function statics, measured once per process, so a later font change does not reach
    // the estimate.
    static const qreal dayLine = lineHeight(dayFont());
    static const qreal senderLine = lineHeight(senderFont());
    static const qreal timeLine = lineHeight(timeFont());
    static const qreal reactionLine = lineHeight(reactionFont());
    const TranscriptRow& entry = m_model->row(row);
    qreal height = gapAbove(row);
    // The last row also carries the bottom padding.
    if (row == m_model->rowCount() - 1)
        height += verticalPadding;
    if (entry.kind == TranscriptRow::Kind::day)
        return int(height + 8 + dayLine);
    const MessageRecord& message = m_model->message(row);
    const bool incoming = !entry.isOutgoing;
    // The same column rule as layoutMessage: incoming rows lose the trailing spacer, and in group
    // chats they also lose the avatar slot.
    const qreal column = width - 2 * (sidePadding + rowInset) -
                         (incoming && m_isGroupChat ? avatarSize + avatarSpacing : 0) - (incoming ? trailingSpacer : 0);
    // The floor of 40 keeps the division below away from zero or negative widths.
    const qreal inner =
        std::max<qreal>(40, std::min(TranscriptGrouping::maxBubbleWidth(width), column) - 2 * bubbleHorizontalInset);
    if (m_isGroupChat && incoming && entry.isFirstInBlock)
        height += senderLine + columnSpacing;
    qreal content = 0;
    int parts = 0;
    if (!message.bodyText.isEmpty()) {
        const qsizetype breaks = message.bodyText.count(QLatin1Char('\n'));
        // Line count is guessed as characters times average width over the inner width, plus the
        // explicit breaks. For example, 120 characters at 7 px in 200 px give ceil(4.2) = 5 lines,
        // and one newline makes 6.
        const qreal lines = std::ceil(qreal(message.bodyText.size()) * m_averageCharacterWidth / inner) + qreal(breaks);
        content += std::max<qreal>(1, lines) * m_bodyLineHeight;
        ++parts;
    }
    if (!message.attachments.isEmpty()) {
        // Counts how many whole cards fit in a row with 6 px between them, never fewer than one.
        // For example, if the inner width holds 2.9 cards, 2 fit, and 5 attachments need (5+2−1)/2
        // = 3 rows.
        const qsizetype perRow = std::max<qsizetype>(1, qsizetype(inner / (thumbnailSize + 6)));
        const qsizetype rows = (message.attachments.size() + perRow - 1) / perRow;
        // The first attachment alone decides between thumbnail and chip height for every row, so a
        // mixed message is estimated at a single height.
        const bool pictures = message.attachments.first().type == AttachmentKind::image ||
                              message.attachments.first().type == AttachmentKind::video;
        // The 6 px gap after the last row is taken back.
        content += qreal(rows) * ((pictures ? thumbnailSize : chipHeight) + 6) - 6;
        ++parts;
    }
    if (!message.reactions.isEmpty()) {
        content += reactionLine;
        ++parts;
    }
    // Spacing goes only between the parts that are present; for example, text plus reactions add
    // one spacing.
    content += bubbleContentSpacing * std::max(0, parts - 1);
    // Adds the bubble insets, then the time line and its gap below the bubble; a via line is not
    // counted here.
    height += content + 2 * bubbleVerticalInset + columnSpacing + timeLine;
    return int(std::ceil(height));
}

int MessageBubbleDelegate::exactHeight(int row, int width) const
{
    return layout(row, width).height;
}

const MessageBubbleDelegate::Layout& MessageBubbleDelegate::layout(int row, int width) const
{
    // Layouts are valid for one width only, so a new width empties the whole cache.
    if (width != m_layoutWidth) {
        m_layouts.clear();
        m_layoutWidth = width;
    }
    if (const Layout* cached = m_layouts.object(row))
        return *cached;
    std::unique_ptr<Layout> built = buildLayout(row, width);
    const Layout* result = built.get();
    // The cache owns the layout. The returned reference stays valid until a later insert evicts
    // the row or the cache is cleared, so it is read before the next layout call.
    m_layouts.insert(row, built.release(), 1);
    return *result;
}

// What a bubble holds, stacked from the content's top: text, attachment strip, reactions.
struct MessageBubbleDelegate::BubbleContent {
    qreal width = 0;
    qreal height = 0;
    qreal stripTop = 0;
    qreal reactionsTop = 0;
    QList<QSizeF> cardSizes;
};

std::unique_ptr<MessageBubbleDelegate::Layout> MessageBubbleDelegate::buildLayout(int row, int width) const
{
    auto result = std::make_unique<Layout>();
    // y runs down the row from its top, and each layout step returns the y just below what it
    // placed.
    qreal y = gapAbove(row);
    if (m_model->row(row).kind == TranscriptRow::Kind::day)
        y = layoutDay(*result, row, width, y);
    else
        y = layoutMessage(*result, row, width, y);
    if (row == m_model->rowCount() - 1)
        y += verticalPadding;
    // Rounded up so a row is never shorter than its painted content.
    result->height = int(std::ceil(y));
    return result;
}

qreal MessageBubbleDelegate::layoutDay(Layout& result, int row, int width, qreal y) const
{
    result.isDay = true;
    result.dayText = AppFormatters::transcriptDayHeader().string(m_model->day(row));
    const qreal line = lineHeight(dayFont());
    // The day text sits 4 px down, inside the 8 px added to its line height.
    result.dayRect = QRectF(sidePadding, y + 4, width - 2 * sidePadding, line);
    return y + 8 + line;
}

qreal MessageBubbleDelegate::layoutMessage(Layout& result, int row, int width, qreal y) const
{
    const TranscriptRow& entry = m_model->row(row);
    const qreal left = sidePadding + rowInset;
    const qreal right = width - sidePadding - rowInset;
    const MessageRecord& message = m_model->message(row);
    const bool incoming = !entry.isOutgoing;
    // An avatar column exists only for incoming rows in group chats. The sender label and avatar
    // appear only on the first row of a block.
    const bool avatarSlot = incoming && m_isGroupChat;
    const bool showsLabel = avatarSlot && entry.isFirstInBlock;
    const qreal columnLeft = left + (avatarSlot ? avatarSize + avatarSpacing : 0);
    const qreal columnRight = right - (incoming ? trailingSpacer : 0);
    const qreal columnWidth = std::max<qreal>(0, columnRight - columnLeft);
    // Bubble width is capped by the grouping maximum for this width and by the column. It is never
    // less than the insets plus 40, so text still has room in a very narrow view.
    const qreal maxBubble = std::max<qreal>(2 * bubbleHorizontalInset + 40,
                                            std::min(TranscriptGrouping::maxBubbleWidth(width), columnWidth));
    const qreal innerMax = maxBubble - 2 * bubbleHorizontalInset;
    const QString senderName = m_model->senderName(row);
    if (showsLabel) {
        const qreal line = lineHeight(senderFont());
        result.senderText = senderName;
        result.senderRect = QRectF(columnLeft + labelInset, y, columnWidth - labelInset, line);
        result.showsAvatar = true;
        // The avatar sits 16 px below the top of the label, beside the bubble.
        result.avatarRect = QRectF(left, y + 16, avatarSize, avatarSize);
        result.avatar = m_model->senderAvatar(row);
        y += line + columnSpacing;
    }
    const BubbleContent content = layoutContent(result, row, message, innerMax);
    const qreal bubbleWidth = content.width + 2 * bubbleHorizontalInset;
    const qreal bubbleHeight = content.height + 2 * bubbleVerticalInset;
    // Incoming bubbles start at the column's left edge, and outgoing ones end at its right edge.
    const qreal bubbleX = incoming ? columnLeft : columnRight - bubbleWidth;
    result.bubbleRect = QRectF(bubbleX, y, bubbleWidth, bubbleHeight);
    const QPointF contentOrigin(bubbleX + bubbleHorizontalInset, y + bubbleVerticalInset);
    result.textOrigin = contentOrigin;
    if (!content.cardSizes.isEmpty()) {
        // Card positions come from the same wrapping layout that measured the strip, offset by the
        // strip's top within the content.
        const QList<QPointF> points = AttachmentWrappingLayout().placements(content.cardSizes, innerMax);
        for (qsizetype i = 0; i < result.cards.size(); ++i)
            result.cards[i].rect =
                QRectF(contentOrigin + QPointF(0, content.stripTop) + points[i], content.cardSizes[i]);
    }
    if (!result.reactions.isEmpty())
        result.reactionsRect =
            QRectF(contentOrigin + QPointF(0, content.reactionsTop), QSizeF(innerMax, lineHeight(reactionFont())));
    y += bubbleHeight + columnSpacing;
    return layoutFooter(result, message, incoming, columnLeft, columnWidth, y);
}

MessageBubbleDelegate::BubbleContent
MessageBubbleDelegate::layoutContent(Layout& result, int row, const MessageRecord& message, qreal innerMax) const
{
    BubbleContent content;
    // A whitespace-only body gets no text layout, so the content height stays 0 and the next part
    // adds no spacing before it.
    if (!message.bodyText.trimmed().isEmpty()) {
        auto text = std::make_unique<QTextLayout>(message.bodyText, bodyFont());
        QTextOption option;
        // A long word with no break point wraps anywhere instead of overflowing the bubble.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        text->setTextOption(option);
        text->setCacheEnabled(true);
        text->beginLayout();
        qreal textHeight = 0;
        qreal textWidth = 0;
        for (QTextLine line = text->createLine(); line.isValid(); line = text->createLine()) {
            line.setLineWidth(innerMax);
            line.setPosition(QPointF(0, textHeight));
            textHeight += line.height();
            // The bubble shrinks to its widest laid-out line rather than innerMax, so a short
            // message gets a narrow bubble.
            textWidth = std::max(textWidth, line.naturalTextWidth());
        }
        text->endLayout();
        result.text = std::move(text);
        content.width = std::min(innerMax, std::ceil(textWidth));
        content.height = std::ceil(textHeight);
        qsizetype position = 0;
        // Each link's range starts at the running sum of the lengths of the segments before it.
        for (const HighlightedTextSegment& segment : TextSegmentBuilder::segments(message.bodyText, QString())) {
            if (segment.isLink)
                result.links.append(TextRange{position, segment.text.size()});
            position += segment.text.size();
        }
    }
    if (!message.attachments.isEmpty()) {
        content.cardSizes = layoutCards(result, row, message);
        const AttachmentWrappingLayout packing;
        const AttachmentWrappingLayout::Measured measured = packing.measuredRows(content.cardSizes, innerMax);
        // Spacing is added only when something sits above the strip.
        if (content.height > 0)
            content.height += bubbleContentSpacing;
        content.stripTop = content.height;
        content.height += measured.size.height();
        content.width = std::max(content.width, measured.size.width());
    }
    if (!message.reactions.isEmpty()) {
        // A long line of reactions ends in "…" at the bubble's edge rather than cutting an emoji.
        result.reactions = QFontMetricsF(reactionFont()).elidedText(reactionsText(message), Qt::ElideRight, innerMax);
        if (content.height > 0)
            content.height += bubbleContentSpacing;
        content.reactionsTop = content.height;
        const qreal reactionsWidth = std::ceil(QFontMetricsF(reactionFont()).horizontalAdvance(result.reactions));
        content.width = std::max(content.width, std::min(innerMax, reactionsWidth));
        content.height += lineHeight(reactionFont());
    }
    return content;
}

QList<QSizeF> MessageBubbleDelegate::layoutCards(Layout& result, int row, const MessageRecord& message) const
{
    QList<QSizeF> cardSizes;
    const QFontMetricsF chipMetrics(chipFont());
    for (qsizetype i = 0; i < message.attachments.size(); ++i) {
        const AttachmentRecord& attachment = message.attachments[i];
        Card card;
        card.attachmentIndex = i;
        const AttachmentFileChecker::Answer file = m_files->localFile(attachment);
        // A card shows as a thumbnail while the file's presence is unknown or when a local path
        // exists. Only a file known to be missing gets a filename chip.
        if (!file.known || file.path) {
            card.hasLocalFile = true;
            card.isChecking = !file.known;
            // The row is remembered under the attachment's key so fileChecked can rebuild it when
            // the answer arrives; the set absorbs repeats.
            if (card.isChecking)
                m_rowsAwaitingFiles[AttachmentFileChecker::key(attachment)].insert(row);
            card.localPath = file.path.value_or(QString());
            cardSizes.append(QSizeF(thumbnailSize, thumbnailSize));
        } else {
            // Chip width is the inset, icon, spacing, filename advance and inset again, capped at
            // chipMaximumWidth.
            const qreal natural = chipInset + chipIconSize + chipSpacing +
                                  std::ceil(chipMetrics.horizontalAdvance(attachment.filename)) + chipInset;
            cardSizes.append(QSizeF(std::min<qreal>(chipMaximumWidth, natural), chipHeight));
        }
        result.cards.append(card);
    }
    return cardSizes;
}

qreal MessageBubbleDelegate::layoutFooter(Layout& result, const MessageRecord& message, bool incoming, qreal columnLeft,
                                          qreal columnWidth, qreal y) const
{
    const qreal timeLine = lineHeight(timeFont());
    result.timeText = AppFormatters::preciseMessageTime().string(message.timestamp);
    result.timeRect = QRectF(columnLeft + labelInset, y, columnWidth - 2 * labelInset, timeLine);
    y += timeLine;
    // A via line appears only on incoming messages in a merged thread that have a source handle.
    if (incoming && m_isMergedThread) {
        if (const std::optional<QString> handle = TranscriptGrouping::sourceHandle(message)) {
            result.viaText = QStringLiteral("via ") + ContactDisplayResolver::prettifyHandle(*handle);
            y += columnSpacing;
            result.viaRect = QRectF(columnLeft + labelInset, y, columnWidth - 2 * labelInset, timeLine);
            y += timeLine;
        }
    }
    return y;
}

const QList<TextRange>& MessageBubbleDelegate::highlightRanges(int row) const
{
    // Ranges are computed once per row and kept until the query or the layouts change. An empty or
    // whitespace query gives no ranges.
    auto found = m_highlights.find(row);
    if (found == m_highlights.end()) {
        const QList<TextRange> ranges =
            m_query.trimmed().isEmpty() ? QList<TextRange>()
                                        : TextSegmentBuilder::highlightRanges(m_model->message(row).bodyText, m_query);
        found = m_highlights.insert(row, ranges);
    }
    // The reference points into m_highlights, so setQuery or invalidateLayouts invalidates it.
    return *found;
}

QList<MessageBubbleDelegate::Card> MessageBubbleDelegate::cards(int row, int width) const
{
    // With no model or a row out of range, an empty result is returned instead of querying the
    // model.
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return {};
    return layout(row, width).cards;
}

void MessageBubbleDelegate::forgetFiles()
{
    // Clearing the waiting rows means answers for forgotten checks rebuild nothing.
    m_files->forget();
    m_rowsAwaitingFiles.clear();
}

void MessageBubbleDelegate::fileChecked(const QString& key)
{
    // take removes the key, so each answer rebuilds its rows once.
    const QSet<int> rows = m_rowsAwaitingFiles.take(key);
    if (!m_model)
        return;
    for (const int row : rows) {
        // Rows recorded before the model shrank are skipped.
        if (row >= m_model->rowCount())
            continue;
        // Dropping the cached layout makes the next sizeHint rebuild the row with the file's
        // answer.
        m_layouts.remove(row);
        emit sizeHintChanged(m_model->index(row));
    }
}

QString MessageBubbleDelegate::reactionsLine(int row, int width) const
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return {};
    return layout(row, width).reactions;
}

std::optional<QRectF> MessageBubbleDelegate::avatarRect(int row, int width) const
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return std::nullopt;
    const Layout& rowLayout = layout(row, width);
    return rowLayout.showsAvatar ? std::optional<QRectF>(rowLayout.avatarRect) : std::nullopt;
}

std::optional<MessageBubbleDelegate::Card> MessageBubbleDelegate::cardAt(int row, int width, const QPointF& point) const
{
    // Card rects are row-local, so point must be given in the same row-local coordinates.
    for (const Card& card : cards(row, width)) {
        if (card.rect.contains(point))
            return card;
    }
    return std::nullopt;
}

QSize MessageBubbleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!m_model || !index.isValid())
        return {};
    // The height is the exact laid-out height for the option's width, which is also the width the
    // cache is kept for.
    return QSize(option.rect.width(), exactHeight(index.row(), option.rect.width()));
}

void MessageBubbleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!m_model || !index.isValid())
        return;
    // Fetching or building the layout here means a row painted before its size was asked for still
    // gets correct geometry.
    const Layout& rowLayout = layout(index.row(), option.rect.width());
    painter->save();
    // Layout rects are row-local, so translating to the row's top-left places them; restore undoes
    // the translation.
    painter->translate(option.rect.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);
    if (rowLayout.isDay)
        paintDay(*painter, rowLayout, option.rect, option.palette);
    else
        paintMessage(*painter, rowLayout, index.row(), option.rect, option.palette);
    painter->restore();
}

void MessageBubbleDelegate::paintDay(QPainter& painter, const Layout& rowLayout, const QRect&,
                                     const QPalette& palette) const
{
    painter.setFont(dayFont());
    painter.setPen(ViewStyle::secondaryText(palette));
    painter.drawText(rowLayout.dayRect, Qt::AlignCenter | Qt::TextSingleLine, rowLayout.dayText);
}

void MessageBubbleDelegate::paintMessage(QPainter& painter, const Layout& rowLayout, int row, const QRect& rect,
                                         const QPalette& palette) const
{
    const TranscriptRow& entry = m_model->row(row);
    const MessageRecord& message = m_model->message(row);
    const bool outgoing = entry.isOutgoing;
    // Focus is matched by message id, not by row.
    const bool focused = m_focusedMessageID && *m_focusedMessageID == message.id;
    const QColor primary = ViewStyle::primaryText(palette);
    const QColor secondary = ViewStyle::secondaryText(palette);
    const QColor bubbleText = outgoing ? QColor(Qt::white) : primary;

    if (rowLayout.showsAvatar)
        m_avatars->paint(painter, rowLayout.avatarRect, {{rowLayout.avatar.displayName, rowLayout.avatar.handle}});
    if (!rowLayout.senderText.isEmpty()) {
        painter.setFont(senderFont());
        painter.setPen(secondary);
        painter.drawText(
            rowLayout.senderRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetricsF(senderFont()).elidedText(rowLayout.senderText, Qt::ElideRight, rowLayout.senderRect.width()));
    }

    const ChatBubbleShape shape{outgoing, 17, entry.isLastInRun};
    const QPainterPath bubble = shape.path(rowLayout.bubbleRect);
    if (focused) {
        // A soft halo drawn as widening translucent strokes stands in for a blurred shadow.
        const qreal radius = 5 + 5 * m_pulse;
        const qreal opacity = 0.4 + 0.2 * m_pulse;
        QColor glow = SearchHighlightStyle::activeGlow();
        const int steps = int(std::ceil(radius));
        for (int i = steps; i >= 1; --i) {
            glow.setAlphaF(float(opacity * (1.0 - qreal(i) / (radius + 1)) * 0.45));
            painter.strokePath(bubble, QPen(glow, 2.0 * i, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
    }
    // The fill goes on after the halo and covers its inner half, so the glow shows only outside
    // the bubble.
    painter.fillPath(bubble, outgoing ? ViewStyle::systemBlue(palette) : ViewStyle::incomingBubble(palette));
    if (focused)
        painter.strokePath(bubble, QPen(SearchHighlightStyle::activeStroke(palette), 2.5));

    if (rowLayout.text) {
        QList<QTextLayout::FormatRange> selections;
        const QColor linkColour = outgoing ? ViewStyle::withAlpha(Qt::white, 0.96) : ViewStyle::systemBlue(palette);
        for (const TextRange& link : rowLayout.links) {
            QTextLayout::FormatRange range;
            range.start = int(link.location);
            range.length = int(link.length);
            range.format.setForeground(linkColour);
            range.format.setFontUnderline(true);
            selections.append(range);
        }
        // Search hits are listed after the links. Their background and text colour depend on
        // whether this is the focused message.
        for (const TextRange& hit : highlightRanges(row)) {
            QTextLayout::FormatRange range;
            range.start = int(hit.location);
            range.length = int(hit.length);
            range.format.setBackground(focused ? SearchHighlightStyle::activeFill()
                                               : SearchHighlightStyle::secondaryFill());
            range.format.setForeground(focused ? SearchHighlightStyle::activeText()
                                               : SearchHighlightStyle::secondaryText());
            // A hit that overlaps any link keeps the link's underline.
            for (const TextRange& link : rowLayout.links) {
                if (link.location < hit.end() && hit.location < link.end())
                    range.format.setFontUnderline(true);
            }
            selections.append(range);
        }
        painter.setPen(bubbleText);
        rowLayout.text->draw(&painter, rowLayout.textOrigin, selections);
    }

    // Icons and thumbnails are requested at the device's pixel ratio so they stay sharp on
    // high-density screens; the ratio is 1 when there is no device.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    for (const Card& card : rowLayout.cards)
        paintCard(painter, card, message.attachments[card.attachmentIndex], outgoing, palette, ratio);

    if (!rowLayout.reactions.isEmpty()) {
        painter.setFont(reactionFont());
        painter.setPen(bubbleText);
        painter.drawText(rowLayout.reactionsRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         rowLayout.reactions);
    }

    painter.setFont(timeFont());
    painter.setPen(secondary);
    // The time and via text align to the bubble's side.
    const Qt::Alignment side = outgoing ? Qt::AlignRight : Qt::AlignLeft;
    painter.drawText(rowLayout.timeRect, side | Qt::AlignVCenter | Qt::TextSingleLine, rowLayout.timeText);
    if (!rowLayout.viaText.isEmpty()) {
        painter.setPen(ViewStyle::tertiaryText(palette));
        painter.drawText(
            rowLayout.viaRect, side | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetricsF(timeFont()).elidedText(rowLayout.viaText, Qt::ElideRight, rowLayout.viaRect.width()));
    }
    static_cast<void>(rect);
}

void MessageBubbleDelegate::beginFrame()
{
    // The shared thumbnail provider is told which delegate's frame this is through
    // m_thumbnailGeneration, which the thumbnail requests also pass.
    AttachmentThumbnailProvider::shared().beginFrame(m_thumbnailGeneration);
    m_avatars->beginFrame();
}

void MessageBubbleDelegate::endFrame()
{
    AttachmentThumbnailProvider::shared().endFrame(m_thumbnailGeneration);
    m_avatars->endFrame();
}

void MessageBubbleDelegate::paintCard(QPainter& painter, const Card& card, const AttachmentRecord& attachment,
                                      bool isOutgoing, const QPalette& palette, qreal devicePixelRatio) const
{
    const QColor primary = ViewStyle::primaryText(palette);
    const QColor secondary = isOutgoing ? ViewStyle::withAlpha(Qt::white, 0.75) : ViewStyle::secondaryText(palette);
    // A file known to be missing is drawn as a capsule chip with the kind's icon and the filename.
    if (!card.hasLocalFile) {
        const qreal radius = card.rect.height() / 2;
        QPainterPath capsule;
        capsule.addRoundedRect(card.rect, radius, radius);
        painter.fillPath(capsule, ViewStyle::withAlpha(Qt::white, 0.18));
        painter.strokePath(capsule, QPen(ViewStyle::withAlpha(primary, 0.08), 1));
        const QRectF icon(card.rect.left() + chipInset, card.rect.center().y() - chipIconSize / 2, chipIconSize,
                          chipIconSize);
        painter.drawPixmap(icon,
                           SymbolIcons::pixmap(AttachmentActions::symbolName(attachment.type), int(chipIconSize),
                                               secondary, devicePixelRatio),
                           QRectF());
        const QRectF text(icon.right() + chipSpacing, card.rect.top(),
                          card.rect.right() - chipInset - icon.right() - chipSpacing, card.rect.height());
        painter.setFont(chipFont());
        painter.setPen(isOutgoing ? QColor(Qt::white) : primary);
        // Middle elision keeps both ends of the filename, so its extension stays visible.
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(chipFont()).elidedText(attachment.filename, Qt::ElideMiddle, text.width()));
        return;
    }
    QPainterPath frame;
    frame.addRoundedRect(card.rect, 10, 10);
    painter.save();
    // Clipping to the rounded frame trims thumbnails that were scaled to cover the card.
    painter.setClipPath(frame);
    painter.fillPath(frame, QColor(0, 0, 0, 36));
    const AttachmentThumbnailProvider::Result thumbnail =
        card.isChecking ? AttachmentThumbnailProvider::Result{}
                        : AttachmentThumbnailProvider::shared().thumbnail(card.localPath, card.rect.size().toSize(),
                                                                          devicePixelRatio, m_thumbnailGeneration);
    if (thumbnail.status == AttachmentThumbnailProvider::Status::ready) {
        const QSizeF source = thumbnail.image.size();
        // Scale to cover: the larger ratio fills the card and the overflow is clipped. For
        // example, a 200×100 image in an 80×80 card scales by 0.8 to 160×80, centred, with 40 px
        // cut from each side.
        const qreal scale = std::max(card.rect.width() / source.width(), card.rect.height() / source.height());
        const QSizeF shown = source * scale;
        const QRectF target(card.rect.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
        painter.drawImage(target, thumbnail.image);
    } else if (thumbnail.status == AttachmentThumbnailProvider::Status::failed) {
        const QRectF icon(card.rect.center() - QPointF(failedThumbnailSymbolSize, failedThumbnailSymbolSize) / 2,
                          QSizeF(failedThumbnailSymbolSize, failedThumbnailSymbolSize));
        painter.drawPixmap(icon,
                           SymbolIcons::pixmap(AttachmentActions::symbolName(attachment.type),
                                               failedThumbnailSymbolSize, secondary, devicePixelRatio),
                           QRectF());
    } else {
        // A quiet ring stands for the progress indicator while the decode runs.
        painter.setPen(QPen(secondary, 2, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree, so the arc starts at 90° and sweeps 270°, leaving
        // a quarter of the ring open.
        painter.drawArc(QRectF(card.rect.center() - QPointF(8, 8), QSizeF(16, 16)), 90 * 16, 270 * 16);
    }
    // Videos get a play badge over whatever the card shows, including the ring or the fallback
    // icon.
    if (attachment.type == AttachmentKind::video) {
        const QRectF badge(card.rect.center() - QPointF(14, 14), QSizeF(28, 28));
        QPainterPath circle;
        circle.addEllipse(badge);
        painter.fillPath(circle, QColor(0, 0, 0, 115));
        painter.drawPixmap(badge.adjusted(7, 7, -7, -7),
                           SymbolIcons::pixmap(QStringLiteral("play.fill"), 14, Qt::white, devicePixelRatio), QRectF());
    }
    painter.restore();
    // The hairline border is stroked after restore, so the clip does not cut it to half its width.
    painter.strokePath(frame, QPen(ViewStyle::withAlpha(Qt::white, 0.14), 1));
}
