#pragma once

#include "Views/TranscriptHeightIndex.h"
#include "Views/TranscriptScrollScheduler.h"

#include <QAbstractItemView>
#include <QList>
#include <QVariantAnimation>
#include <functional>
#include <optional>

class MessageBubbleDelegate;
class QPainter;
class TranscriptModel;
struct AttachmentRecord;

// The scrolling transcript. Row heights live in a Fenwick tree: every row starts with an estimate, rows near
// the viewport get their exact height, and each correction keeps the rows on screen where they are. Nothing
// here relays out all rows for one changed height.
class TranscriptView : public QAbstractItemView {
    Q_OBJECT

public:
    using Anchor = TranscriptScrollScheduler::Anchor;
    using AttachmentHandler = std::function<void(const AttachmentRecord&)>;

    static constexpr std::chrono::milliseconds scrollAnimationDuration{220};

    explicit TranscriptView(QWidget* parent = nullptr);
    ~TranscriptView() override;

    void setTranscript(TranscriptModel* model, MessageBubbleDelegate* delegate);
    TranscriptModel* transcript() const { return m_transcript; }
    MessageBubbleDelegate* bubbleDelegate() const { return m_delegate; }
    void setReduceMotion(bool reduce) { m_reduceMotion = reduce; }
    void setAttachmentHandler(AttachmentHandler handler) { m_attachmentHandler = std::move(handler); }

    // Brings a row to the top or the centre of the viewport; an animated scroll eases over 220 ms.
    void scrollToRow(int row, Anchor anchor, bool animated);
    void scrollToTarget(const TranscriptScrollTarget& target, Anchor anchor, bool animated);
    // The focused message changed: it pulses at its next paint.
    void focusedMessageChanged();
    // Row heights are estimated anew and measured again near the viewport, keeping the top row in place.
    void relayout();
    // Keeps the row at the top of the viewport where it is across a change of conversation value.
    int topVisibleRow() const;
    void restoreTopRow(int row);

    qint64 contentHeight() const { return m_heights.total(); }
    qint64 rowOffset(int row) const { return m_heights.offset(row); }
    bool isExact(int row) const { return m_exact.value(row, false); }
    bool isAnimatingScroll() const { return m_scrollAnimation.state() == QAbstractAnimation::Running; }
    qreal pulse() const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void paintRows(QPainter& painter);
    void rebuild();
    void remeasure(const QModelIndex& index);
    // A thumbnail was decoded: only the rows on screen that show that file are painted again.
    void repaintRowsShowing(const QString& path);
    // Measures the rows that cover [top, bottom) of the content exactly, keeping the anchor row in place.
    void measureRange(qint64 top, qint64 bottom, int anchorRow, qint64 anchorViewportY);
    void setScrollValue(qint64 value);
    void updateScrollRange();
    int width() const;
    int rowAtViewportY(int y) const;

    TranscriptModel* m_transcript = nullptr;
    MessageBubbleDelegate* m_delegate = nullptr;
    TranscriptHeightIndex m_heights;
    QList<bool> m_exact;
    int m_layoutWidth = -1;
    bool m_reduceMotion = false;
    QVariantAnimation m_scrollAnimation;
    QVariantAnimation m_pulse;
    bool m_focusChanged = false;
    bool m_focusedRowWasVisible = false;
    int m_pressedRow = -1;
    AttachmentHandler m_attachmentHandler;
};
