/*
 * Draws the transcript as rows of varying height without laying them all out at once. Every row
 * starts at the delegate's estimated height, held in a TranscriptHeightIndex, and m_exact marks
 * the rows measured exactly, which only happens near the viewport. Painting, relayout and
 * scrolling to a row measure a window of rows, then shift the scroll value so a chosen anchor row
 * keeps its place on screen. A model reset re-estimates every row, a change of names keeps the top
 * row in place, and a size-hint change marks one row to be measured again. Attachment cards get
 * tooltips, clicks and a pointing cursor, and the focused message gets a pulse.
 */
#include "Views/TranscriptView.h"

#include "Platform/AttachmentActions.h"
#include "Platform/AttachmentThumbnailProvider.h"
#include "Views/Components/ViewStyle.h"
#include "Views/MessageBubbleDelegate.h"
#include "Views/TranscriptModel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

namespace {

// Pixels moved by one arrow key or one single step of the scroll bar.
constexpr int scrollStep = 40;
constexpr int pulseHoldMilliseconds = 80;
constexpr int pulseFadeMilliseconds = 500;
// A few passes are enough for the measured rows to settle; a row never changes height twice.
constexpr int measurePasses = 4;

// The pulse's progress: it holds its peak, then fades out easing off towards rest (a cubic ease-out).
qreal pulseProgress(qreal progress)
{
    // The hold is 80 of the 580 ms, a progress of about 0.138, and the fade rescales the rest of
    // the progress to 0 to 1.
    constexpr qreal hold = qreal(pulseHoldMilliseconds) / (pulseHoldMilliseconds + pulseFadeMilliseconds);
    if (progress <= hold)
        return 0;
    static const QEasingCurve easeOut = [] {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return curve;
    }();
    return easeOut.valueForProgress((progress - hold) / (1 - hold));
}

} // namespace

TranscriptView::TranscriptView(QWidget* parent) : QAbstractItemView(parent)
{
    setObjectName(QStringLiteral("transcript"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    m_scrollAnimation.setDuration(int(scrollAnimationDuration.count()));
    m_scrollAnimation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setScrollValue(qRound64(value.toDouble())); });
    m_pulse.setDuration(pulseHoldMilliseconds + pulseFadeMilliseconds);
    m_pulse.setStartValue(1.0);
    m_pulse.setEndValue(0.0);
    QEasingCurve pulseCurve;
    pulseCurve.setCustomType(&pulseProgress);
    m_pulse.setEasingCurve(pulseCurve);
    // Each frame of the pulse repaints, so the delegate picks up the new strength.
    connect(&m_pulse, &QVariantAnimation::valueChanged, viewport(), qOverload<>(&QWidget::update));
    // A finished thumbnail repaints only the visible rows whose cards show that file.
    connect(&AttachmentThumbnailProvider::shared(), &AttachmentThumbnailProvider::thumbnailReady, this,
            &TranscriptView::repaintRowsShowing);
}

TranscriptView::~TranscriptView() = default;

void TranscriptView::setTranscript(TranscriptModel* model, MessageBubbleDelegate* delegate)
{
    m_transcript = model;
    m_delegate = delegate;
    setModel(model);
    setItemDelegate(delegate);
    connect(model, &QAbstractItemModel::modelReset, this, &TranscriptView::rebuild);
    connect(model, &TranscriptModel::namesChanged, this, &TranscriptView::relayout);
    connect(delegate, &QAbstractItemDelegate::sizeHintChanged, this, &TranscriptView::remeasure);
    connect(delegate, &MessageBubbleDelegate::avatarsChanged, viewport(), qOverload<>(&QWidget::update));
    // Builds the estimates for the model's current rows at once, without waiting for a reset.
    rebuild();
}

int TranscriptView::width() const
{
    // Rows are laid out across the viewport, so the viewport's width is the one used.
    return viewport()->width();
}

void TranscriptView::rebuild()
{
    // Offsets are about to change, so any running scroll animation would head for a wrong place.
    m_scrollAnimation.stop();
    m_layoutWidth = width();
    const int count = m_transcript ? m_transcript->rowCount() : 0;
    // The delegate's cached layouts are dropped before estimating, since they may belong to an old
    // width.
    if (m_delegate)
        m_delegate->invalidateLayouts();
    QList<int> heights(count);
    for (int row = 0; row < count; ++row)
        heights[row] = m_delegate->estimatedHeight(row, m_layoutWidth);
    m_heights.reset(heights);
    // Every row starts unmeasured.
    m_exact.fill(false, count);
    updateScrollRange();
    viewport()->update();
}

void TranscriptView::remeasure(const QModelIndex& index)
{
    if (!index.isValid() || index.row() >= m_exact.size())
        return;
    // The next paint measures the row again while it is near the viewport, keeping what is seen in place.
    m_exact[index.row()] = false;
    viewport()->update();
}

void TranscriptView::repaintRowsShowing(const QString& path)
{
    if (!m_transcript || !m_delegate)
        return;
    const qint64 scroll = verticalScrollBar()->value();
    const int height = viewport()->height();
    // Visits only the rows overlapping the viewport: from the row at the scroll value until a row
    // starts at or past its bottom.
    for (qsizetype row = m_heights.rowAt(scroll); row < m_heights.size() && m_heights.offset(row) < scroll + height;
         ++row) {
        const QList<MessageBubbleDelegate::Card> cards = m_delegate->cards(int(row), m_layoutWidth);
        if (std::any_of(cards.cbegin(), cards.cend(), [&](const MessageBubbleDelegate::Card& card) {
                // A card counts only if it shows a local file and is not still being checked.
                return card.hasLocalFile && !card.isChecking && card.localPath == path;
            }))
            viewport()->update(visualRect(m_transcript->index(int(row))));
    }
}

void TranscriptView::relayout()
{
    const int top = topVisibleRow();
    // within is how far the viewport's top lies inside the top row: a scroll of 1,050 with the row
    // starting at 1,000 gives 50.
    const qint64 within = top < 0 ? 0 : verticalScrollBar()->value() - m_heights.offset(top);
    rebuild();
    if (top < 0 || top >= m_heights.size())
        return;
    // Puts the same point of the same row back at the viewport's top under the new estimates.
    setScrollValue(m_heights.offset(top) + within);
    // Measures the visible rows with the top row as anchor at viewport y -within, so it stays put
    // while rows above and below settle.
    measureRange(m_heights.offset(top), m_heights.offset(top) + viewport()->height(), top, -within);
}

int TranscriptView::topVisibleRow() const
{
    // -1 when there are no rows.
    return int(m_heights.rowAt(verticalScrollBar()->value()));
}

void TranscriptView::restoreTopRow(int row)
{
    if (row >= 0 && row < m_heights.size())
        scrollToRow(row, Anchor::top, false);
}

qreal TranscriptView::pulse() const
{
    // 0 whenever the pulse is not running, so the delegate then draws no pulse.
    return m_pulse.state() == QAbstractAnimation::Running ? m_pulse.currentValue().toReal() : 0.0;
}

void TranscriptView::updateScrollRange()
{
    // Total height less one viewport; a transcript shorter than the viewport gets a range of 0.
    const qint64 range = std::max<qint64>(0, m_heights.total() - viewport()->height());
    QScrollBar* bar = verticalScrollBar();
    // The scroll bar holds an int, so the range is capped at the largest int.
    bar->setRange(0, int(std::min<qint64>(range, std::numeric_limits<int>::max())));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(scrollStep);
}

void TranscriptView::setScrollValue(qint64 value)
{
    // Heights may just have changed, so the range is brought up to date before the value is
    // clamped to it.
    updateScrollRange();
    verticalScrollBar()->setValue(int(std::clamp<qint64>(value, 0, verticalScrollBar()->maximum())));
}

void TranscriptView::measureRange(qint64 top, qint64 bottom, int anchorRow, qint64 anchorViewportY)
{
    if (!m_delegate || m_heights.size() == 0)
        return;
    // Each pass measures the unmeasured rows in [top, bottom), then scrolls so anchorRow's top
    // sits anchorViewportY below the viewport's top. If the anchor row at offset 1,000 is shown at
    // y 20, scroll is 980; if a row above it grows by 30, scroll becomes 1,010. The window then
    // follows the new scroll value and may take in more unmeasured rows, hence the further passes.
    for (int pass = 0; pass < measurePasses; ++pass) {
        bool changed = false;
        for (qsizetype row = m_heights.rowAt(top); row < m_heights.size() && m_heights.offset(row) < bottom; ++row) {
            if (m_exact[row])
                continue;
            // The flag is set before measuring, so a row is measured once until remeasure clears
            // it.
            m_exact[row] = true;
            const int exact = m_delegate->exactHeight(int(row), m_layoutWidth);
            if (exact != m_heights.height(row)) {
                m_heights.setHeight(row, exact);
                changed = true;
            }
        }
        // A pass that changed no height leaves the scroll value where it was, so there is nothing
        // more to settle.
        if (!changed)
            break;
        const qint64 scroll = m_heights.offset(anchorRow) - anchorViewportY;
        const qint64 span = bottom - top;
        setScrollValue(scroll);
        top = verticalScrollBar()->value();
        bottom = top + span;
    }
    updateScrollRange();
}

void TranscriptView::scrollToRow(int row, Anchor anchor, bool animated)
{
    if (row < 0 || row >= m_heights.size())
        return;
    const int height = viewport()->height();
    // The target and its neighbours get their real heights first, so the scroll lands where it will stay.
    for (int pass = 0; pass < measurePasses; ++pass) {
        bool changed = false;
        // The window runs from one viewport above the row to two below it.
        const qint64 start = m_heights.offset(row) - height;
        const qint64 end = m_heights.offset(row) + 2 * height;
        for (qsizetype r = m_heights.rowAt(start); r < m_heights.size() && m_heights.offset(r) < end; ++r) {
            if (m_exact[r])
                continue;
            m_exact[r] = true;
            const int exact = m_delegate->exactHeight(int(r), m_layoutWidth);
            // The heights are set whether or not they changed, and any change calls for another
            // pass.
            changed |= exact != m_heights.height(r);
            m_heights.setHeight(r, exact);
        }
        if (!changed)
            break;
    }
    updateScrollRange();
    qint64 target = m_heights.offset(row);
    if (anchor == Anchor::center)
        target += m_heights.height(row) / 2 - height / 2;
    target = std::clamp<qint64>(target, 0, verticalScrollBar()->maximum());
    // A new scroll replaces any scroll still animating.
    m_scrollAnimation.stop();
    // The scroll animates only when there is a distance to cover; otherwise it jumps at once.
    if (animated && target != verticalScrollBar()->value()) {
        // Doubles, as the animation has no interpolator for 64-bit integers.
        m_scrollAnimation.setStartValue(double(verticalScrollBar()->value()));
        m_scrollAnimation.setEndValue(double(target));
        m_scrollAnimation.start();
    } else {
        setScrollValue(target);
    }
    viewport()->update();
}

void TranscriptView::scrollToTarget(const TranscriptScrollTarget& target, Anchor anchor, bool animated)
{
    if (!m_transcript)
        return;
    const std::optional<int> row = target.kind == TranscriptScrollTarget::Kind::day
                                       ? m_transcript->rowForDay(target.day)
                                       : m_transcript->rowForMessage(target.messageID);
    // An unknown message id or day scrolls nowhere.
    if (row)
        scrollToRow(*row, anchor, animated);
}

void TranscriptView::focusedMessageChanged()
{
    // The flag stays set until a paint shows the focused row, so a message focused off screen
    // pulses once it appears.
    m_focusChanged = true;
    m_pulse.stop();
    viewport()->update();
}

QRect TranscriptView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_heights.size())
        return {};
    // The rectangle is in viewport coordinates: the row's offset less the scroll value, across the
    // full viewport width.
    return QRect(0, int(m_heights.offset(index.row()) - verticalScrollBar()->value()), width(),
                 m_heights.height(index.row()));
}

void TranscriptView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (index.isValid())
        scrollToRow(index.row(), hint == PositionAtCenter ? Anchor::center : Anchor::top, false);
}

int TranscriptView::rowAtViewportY(int y) const
{
    if (m_heights.size() == 0)
        return -1;
    const qint64 offset = qint64(verticalScrollBar()->value()) + y;
    // Points above the first row or below the last give -1, where rowAt would clamp them to a row.
    if (offset < 0 || offset >= m_heights.total())
        return -1;
    return int(m_heights.rowAt(offset));
}

QModelIndex TranscriptView::indexAt(const QPoint& point) const
{
    const int row = rowAtViewportY(point.y());
    return row < 0 || !m_transcript ? QModelIndex() : m_transcript->index(row);
}

QModelIndex TranscriptView::moveCursor(CursorAction, Qt::KeyboardModifiers)
{
    // There is no item cursor; keyPressEvent scrolls instead.
    return {};
}

int TranscriptView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

void TranscriptView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    // The control background rather than the window's: the incoming grey would all but vanish on the latter.
    painter.fillRect(viewport()->rect(), ViewStyle::controlBackground(palette()));
    if (!m_transcript || !m_delegate)
        return;
    // Every row on screen is painted, whatever part of the viewport is exposed, so each paint is a frame of all the
    // thumbnails and photos shown, and what it leaves out has scrolled away.
    m_delegate->beginFrame();
    // beginFrame and endFrame bracket every paint of rows, even when the viewport shows no rows.
    paintRows(painter);
    m_delegate->endFrame();
}

void TranscriptView::paintRows(QPainter& painter)
{
    if (m_heights.size() == 0)
        return;
    // A width that changed since the last layout re-estimates every row before anything is
    // painted.
    if (m_layoutWidth != width())
        relayout();
    const int height = viewport()->height();
    qint64 scroll = verticalScrollBar()->value();
    // Anchor on a row that already has its real height, so that measuring newly shown rows moves nothing seen.
    int anchorRow = int(m_heights.rowAt(scroll));
    // Takes the first measured row among the visible ones; when none has been measured, the top
    // row stays the anchor.
    for (qsizetype row = anchorRow; row < m_heights.size() && m_heights.offset(row) < scroll + height; ++row) {
        if (m_exact[row]) {
            anchorRow = int(row);
            break;
        }
    }
    // While a scroll animates, the top row is the anchor, whether measured or not.
    if (!isAnimatingScroll())
        measureRange(scroll, scroll + height, anchorRow, m_heights.offset(anchorRow) - scroll);
    else
        measureRange(scroll, scroll + height, int(m_heights.rowAt(scroll)),
                     m_heights.offset(m_heights.rowAt(scroll)) - scroll);
    // Measuring may have moved the scroll value, so rows are placed from the value it has now.
    scroll = verticalScrollBar()->value();

    // The first look-up of a focused message builds the model's id index.
    const std::optional<int> focusedRow =
        m_delegate->focusedMessageID() ? m_transcript->rowForMessage(*m_delegate->focusedMessageID()) : std::nullopt;
    // The delegate needs the pulse's strength before any row is painted.
    m_delegate->setPulse(pulse());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.palette = palette();
    bool focusedVisible = false;
    for (qsizetype row = m_heights.rowAt(scroll); row < m_heights.size() && m_heights.offset(row) < scroll + height;
         ++row) {
        option.rect = QRect(0, int(m_heights.offset(row) - scroll), width(), m_heights.height(row));
        m_delegate->paint(&painter, option, m_transcript->index(int(row)));
        focusedVisible |= focusedRow && *focusedRow == row;
    }
    // The pulse greets the focused message when it first shows after a change of focus or after coming back.
    if (focusedVisible && (m_focusChanged || !m_focusedRowWasVisible) && !m_reduceMotion)
        m_pulse.start();
    if (focusedVisible)
        m_focusChanged = false;
    // Remembers whether the focused row was shown, so it pulses again when it scrolls back in.
    m_focusedRowWasVisible = focusedVisible;
}

void TranscriptView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    // Only a change of width re-estimates heights; a change of height just changes the scroll
    // range.
    if (width() != m_layoutWidth)
        relayout();
    updateScrollRange();
}

void TranscriptView::scrollContentsBy(int, int)
{
    // Every paint places the rows from the scroll value, so a repaint is all a scroll needs.
    viewport()->update();
}

void TranscriptView::updateGeometries()
{
    QAbstractItemView::updateGeometries();
    // The scroll range is set again from the height index once the base class has done its work.
    updateScrollRange();
}

bool TranscriptView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && m_transcript) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = rowAtViewportY(help->pos().y());
        // The top of the row under the pointer, in viewport coordinates, so the point can be made
        // relative to the row.
        const qint64 rowTop = row < 0 ? 0 : m_heights.offset(row) - verticalScrollBar()->value();
        const std::optional<MessageBubbleDelegate::Card> card =
            row < 0 ? std::nullopt
                    : m_delegate->cardAt(row, m_layoutWidth, QPointF(help->pos().x(), help->pos().y() - rowTop));
        if (!card) {
            QToolTip::hideText();
            // With no card under the pointer, any tooltip is hidden and true is returned, so the
            // base class shows none.
            event->ignore();
            return true;
        }
        const AttachmentRecord& attachment = m_transcript->message(row).attachments[card->attachmentIndex];
        // Tooltips read text that looks like markup as markup; names and paths must read as written.
        const QString text = Qt::convertFromPlainText(
            AttachmentActions::helpText(attachment, AttachmentActions::action(attachment)), Qt::WhiteSpaceNormal);
        // The tooltip is tied to the card's rectangle, moved into viewport coordinates.
        QToolTip::showText(help->globalPos(), text, viewport(), card->rect.translated(0, rowTop).toRect());
        return true;
    }
    return QAbstractItemView::viewportEvent(event);
}

void TranscriptView::mousePressEvent(QMouseEvent* event)
{
    // Remembered so that the release can tell a click that began on another row.
    m_pressedRow = rowAtViewportY(event->position().toPoint().y());
    QAbstractItemView::mousePressEvent(event);
}

void TranscriptView::mouseReleaseEvent(QMouseEvent* event)
{
    const int row = rowAtViewportY(event->position().toPoint().y());
    QAbstractItemView::mouseReleaseEvent(event);
    // A click counts only when the left button is pressed and released on the same row and a
    // handler is set.
    if (row < 0 || row != m_pressedRow || event->button() != Qt::LeftButton || !m_attachmentHandler)
        return;
    const qint64 rowTop = m_heights.offset(row) - verticalScrollBar()->value();
    const std::optional<MessageBubbleDelegate::Card> card =
        m_delegate->cardAt(row, m_layoutWidth, event->position() - QPointF(0, qreal(rowTop)));
    m_pressedRow = -1;
    if (card)
        m_attachmentHandler(m_transcript->message(row).attachments[card->attachmentIndex]);
}

void TranscriptView::mouseMoveEvent(QMouseEvent* event)
{
    const int row = rowAtViewportY(event->position().toPoint().y());
    bool overCard = false;
    if (row >= 0) {
        const qint64 rowTop = m_heights.offset(row) - verticalScrollBar()->value();
        overCard = m_delegate->cardAt(row, m_layoutWidth, event->position() - QPointF(0, qreal(rowTop))).has_value();
    }
    // The pointing hand appears only over an attachment card.
    viewport()->setCursor(overCard ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractItemView::mouseMoveEvent(event);
}

void TranscriptView::keyPressEvent(QKeyEvent* event)
{
    QScrollBar* bar = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Up:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Down:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_PageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
    // Space pages down like Page Down.
    case Qt::Key_Space:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_Home:
        scrollToRow(0, Anchor::top, false);
        break;
    case Qt::Key_End:
        if (m_heights.size() > 0)
            scrollToRow(int(m_heights.size() - 1), Anchor::top, false);
        break;
    default:
        // Every other key goes to the base class, and this view does not accept it.
        QAbstractItemView::keyPressEvent(event);
        return;
    }
    event->accept();
}
