#pragma once

#include "Models/StoredRecords.h"
#include "Utilities/LinkDetector.h"
#include "Views/AttachmentFileChecker.h"

#include <QAbstractItemDelegate>
#include <QCache>
#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QTextLayout>
#include <memory>
#include <optional>

class AvatarPainter;
class ContactDisplayResolver;
class TranscriptModel;

// Paints the transcript's rows (day headings and message bubbles with their text, attachment cards, reactions,
// time and via lines) and measures them. Exact layouts are kept for the rows near the viewport; estimates cost
// no text shaping. A new search query changes only what is painted, never a measurement.
class MessageBubbleDelegate : public QAbstractItemDelegate {
    Q_OBJECT

public:
    // Metrics of the transcript in points.
    static constexpr int sidePadding = 24;
    static constexpr int verticalPadding = 22;
    static constexpr int daySpacing = 16;
    static constexpr int blockSpacing = 8;
    static constexpr int messageSpacing = 4;
    static constexpr int avatarSize = 28;
    static constexpr int thumbnailSize = 82;
    static constexpr int chipMaximumWidth = 168;
    static constexpr int chipHeight = 28;

    struct Card {
        QRectF rect;
        qsizetype attachmentIndex = 0;
        bool hasLocalFile = false;
        // Whether the file is there is still being found out; the card stands as a loading thumbnail meanwhile.
        bool isChecking = false;
        QString localPath;
    };

    explicit MessageBubbleDelegate(QObject* parent = nullptr);
    // The probe finds attachments' files on the checker's threads; tests pass their own.
    explicit MessageBubbleDelegate(AttachmentFileChecker::Probe probe, QObject* parent = nullptr);
    ~MessageBubbleDelegate() override;

    void setModel(TranscriptModel* model);
    void setResolver(ContactDisplayResolver* resolver);
    void setGroupChat(bool isGroupChat);
    void setMergedThread(bool isMerged);
    void setQuery(const QString& query);
    void setFocusedMessageID(const std::optional<QString>& messageID);
    const std::optional<QString>& focusedMessageID() const { return m_focusedMessageID; }
    // 1 at the peak of the arrival pulse, 0 at rest.
    void setPulse(qreal pulse) { m_pulse = pulse; }
    void setThumbnailGeneration(quint64 generation) { m_thumbnailGeneration = generation; }
    // Around a paint of every row the transcript shows, so that thumbnails and photos of rows scrolled away are
    // dropped before they are decoded.
    void beginFrame();
    void endFrame();
    // Forgets every exact layout (a new width, new names or a new conversation).
    void invalidateLayouts();
    // Forgets what is known of attachments' files, for another conversation.
    void forgetFiles();

    int estimatedHeight(int row, int width) const;
    int exactHeight(int row, int width) const;
    // The attachment cards of a row, in the row's coordinates.
    QList<Card> cards(int row, int width) const;
    // The attachment card under a point given in the row's coordinates.
    std::optional<Card> cardAt(int row, int width, const QPointF& point) const;
    // The reactions line of a row as it is drawn.
    QString reactionsLine(int row, int width) const;
    // Where the sender's avatar of a row sits, in the row's coordinates; nothing when the row shows none.
    std::optional<QRectF> avatarRect(int row, int width) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    // The senders' avatars look different now, a photo having arrived; the transcript repaints.
    void avatarsChanged();

private:
    struct Layout;
    struct BubbleContent;

    const Layout& layout(int row, int width) const;
    std::unique_ptr<Layout> buildLayout(int row, int width) const;
    // Each lays out its part of a row from the top y and returns the y below it.
    qreal layoutDay(Layout& result, int row, int width, qreal y) const;
    qreal layoutMessage(Layout& result, int row, int width, qreal y) const;
    qreal layoutFooter(Layout& result, const MessageRecord& message, bool incoming, qreal columnLeft, qreal columnWidth,
                       qreal y) const;
    BubbleContent layoutContent(Layout& result, int row, const MessageRecord& message, qreal innerMax) const;
    // The row's attachment cards without their places, and the size of each.
    QList<QSizeF> layoutCards(Layout& result, int row, const MessageRecord& message) const;
    int gapAbove(int row) const;
    const QList<TextRange>& highlightRanges(int row) const;
    void paintDay(QPainter& painter, const Layout& layout, const QRect& rect, const QPalette& palette) const;
    void paintMessage(QPainter& painter, const Layout& layout, int row, const QRect& rect,
                      const QPalette& palette) const;
    // A check of a file ended: rows laid out while it ran are measured again.
    void fileChecked(const QString& key);
    void paintCard(QPainter& painter, const Card& card, const AttachmentRecord& attachment, bool isOutgoing,
                   const QPalette& palette, qreal devicePixelRatio) const;

    QPointer<TranscriptModel> m_model;
    QPointer<ContactDisplayResolver> m_resolver;
    AvatarPainter* m_avatars;
    AttachmentFileChecker* m_files;
    bool m_isGroupChat = false;
    bool m_isMergedThread = false;
    QString m_query;
    std::optional<QString> m_focusedMessageID;
    qreal m_pulse = 0;
    quint64 m_thumbnailGeneration = 0;
    mutable int m_layoutWidth = -1;
    mutable QCache<int, Layout> m_layouts;
    mutable QHash<int, QList<TextRange>> m_highlights;
    // Rows laid out while the file of an attachment of theirs was being checked, by the check's key.
    mutable QHash<QString, QSet<int>> m_rowsAwaitingFiles;
    qreal m_averageCharacterWidth = 7;
    qreal m_bodyLineHeight = 17;
};
