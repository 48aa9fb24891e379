#pragma once

#include "Models/ThreadDetail.h"
#include "Platform/AttachmentActions.h"
#include "Views/AttachmentFileChecker.h"

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AppViewModel;
class AvatarView;
class ContactDisplayResolver;
class DateJumpPopover;
class DelayScheduler;
class ElidedLabel;
class FileRevealer;
class MessageBubbleDelegate;
class QLabel;
class QLineEdit;
class QToolButton;
class TranscriptModel;
class TranscriptScrollScheduler;
class TranscriptView;
struct MessageScrollRequest;
struct TranscriptScrollTarget;

// The detail pane of one conversation: header, search bar with match navigation and date jump, and the
// transcript. Created once; it follows the view model's selected conversation and keeps its own state (search
// field, date-jump selections, contacts resolver) across conversations.
class ThreadDetailView : public QWidget {
    Q_OBJECT

public:
    // What the view uses of the world; tests replace the clock, the scheduler and the two file seams.
    struct Seams {
        std::shared_ptr<DelayScheduler> scheduler;
        FileRevealer* revealer = nullptr;
        AttachmentActionPerformer::Opener open;
        std::function<QDateTime()> now;
        std::optional<bool> reduceMotion;
        AttachmentFileChecker::Probe localFile;
    };

    static constexpr std::chrono::milliseconds searchDelay{280};

    explicit ThreadDetailView(AppViewModel& viewModel, QWidget* parent = nullptr);
    ThreadDetailView(AppViewModel& viewModel, Seams seams, QWidget* parent = nullptr);
    ~ThreadDetailView() override;

    // Shows a conversation; the view model's published selection arrives here by itself.
    void setThread(const ThreadDetail& thread);
    const std::optional<ThreadDetail>& thread() const { return m_thread; }

    // Brings the date-jump selections into the shown conversation's range.
    void prepareDateJumpSelection();
    void toggleDateJumpPopover();
    DateJumpPopover* dateJumpPopover() const { return m_popover; }
    const QDateTime& selectedJumpDate() const { return m_selectedJumpDate; }
    const std::optional<QString>& selectedJumpMonthID() const { return m_selectedJumpMonthID; }

    TranscriptView* transcriptView() const { return m_transcript; }
    ContactDisplayResolver& contactsResolver() const { return *m_resolver; }

private:
    void buildHeader();
    void buildSearchBar();
    void updateHeader();
    void updateSearchControls();
    void refreshContacts(bool requestAccessIfNeeded);
    void performScrollRequest(const MessageScrollRequest& request, bool ignoreStaleRequests);
    bool holdsTarget(const TranscriptScrollTarget& target) const;

    AppViewModel& m_viewModel;
    Seams m_seams;
    std::unique_ptr<FileRevealer> m_ownRevealer;
    std::unique_ptr<AttachmentActionPerformer> m_performer;
    ContactDisplayResolver* m_resolver = nullptr;
    TranscriptModel* m_model = nullptr;
    MessageBubbleDelegate* m_delegate = nullptr;
    TranscriptView* m_transcript = nullptr;
    std::unique_ptr<TranscriptScrollScheduler> m_scrolls;
    std::optional<ThreadDetail> m_thread;
    QString m_lastQuery;

    AvatarView* m_avatar = nullptr;
    ElidedLabel* m_title = nullptr;
    ElidedLabel* m_preview = nullptr;
    QLineEdit* m_searchField = nullptr;
    QToolButton* m_calendarButton = nullptr;
    QLabel* m_counter = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    DateJumpPopover* m_popover = nullptr;
    QDateTime m_selectedJumpDate;
    std::optional<QString> m_selectedJumpMonthID;
};
