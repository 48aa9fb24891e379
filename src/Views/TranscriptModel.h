#pragma once

#include "Models/ThreadDetail.h"
#include "Views/TranscriptGrouping.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <optional>

class ContactDisplayResolver;

// One row of the transcript: the heading of a day or one message with its place in its sender block.
struct TranscriptRow {
    enum class Kind : quint8 { day, message };

    Kind kind = Kind::message;
    bool isOutgoing = false;
    bool isFirstInBlock = false;
    bool isLastInRun = false;
    // The message in the conversation's list; for a day, its first message.
    qint32 messageIndex = 0;
    // The message that opened the row's sender block, whose sender names the block (message rows).
    qint32 blockFirstMessage = 0;
    // The row's day in TranscriptModel::days().
    qint32 dayIndex = 0;
};

// The transcript of one conversation as a flat list: each day's heading followed by its messages, grouped
// into sender blocks. A message id (its first occurrence) and a day's start find their rows through hashes.
class TranscriptModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        RowKindRole = Qt::UserRole + 1,
        MessageIDRole,
        DayAnchorRole,
    };

    explicit TranscriptModel(QObject* parent = nullptr);

    // Names and blocks follow the resolver's changes in place.
    void setResolver(ContactDisplayResolver* resolver);
    void setThread(const ThreadDetail& thread);
    const ThreadDetail& thread() const { return m_thread; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const TranscriptRow& row(int row) const { return m_rows[row]; }
    // The start of the row's day.
    const QDateTime& day(int row) const { return m_days[m_rows[row].dayIndex]; }
    // The sender display value of the row's block.
    QString senderDisplayValue(int row) const;
    const MessageRecord& message(int row) const { return m_thread.messages[m_rows[row].messageIndex]; }
    std::optional<int> rowForMessage(const QString& messageID) const;
    std::optional<int> rowForDay(const QDateTime& dayStart) const;
    QString senderName(int row) const;
    // The avatar beside the row's bubble: that of the participant the block's sender label names.
    TranscriptGrouping::SenderAvatar senderAvatar(int row) const;

    // The label screen readers read for a row.
    QString accessibleText(int row) const;

signals:
    // Sender names or blocks changed without a change of rows.
    void namesChanged();

private:
    void buildRows();
    // After a change of names; announces the change.
    void rebuildBlocks();
    void assignBlocks();
    void collectSenderAvatars();

    ThreadDetail m_thread;
    QPointer<ContactDisplayResolver> m_resolver;
    // Rows stay small and free of shared data, so that a conversation of 100,000 messages builds quickly.
    QList<TranscriptRow> m_rows;
    QList<QDateTime> m_days;
    mutable QHash<QString, int> m_rowByMessageID;
    mutable bool m_hasMessageIndex = false;
    QHash<qint64, int> m_rowByDay;
    TranscriptGrouping::SenderAvatars m_senderAvatars;
};
