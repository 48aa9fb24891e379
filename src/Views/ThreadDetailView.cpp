/*
 * Builds and runs one conversation pane: a header with avatar, title and group preview; a search
 * bar with counter, previous/next and date-jump buttons; and the transcript. The view model drives
 * the pane through signals. A selected conversation goes to setThread, and query and result
 * changes update the field, the delegate's highlighting and the counter. Scroll requests pass
 * through performScrollRequest to the TranscriptScrollScheduler. Header texts come from
 * ThreadDetailTexts through the shared contacts resolver, and every resolver change redraws the
 * header. The constructor fills any seam the caller left empty before anything uses it.
 */
#include "Views/ThreadDetailView.h"

#include "App/AppViewModel.h"
#include "App/TimerDelayScheduler.h"
#include "Contacts/ContactDisplayResolver.h"
#include "Models/ThreadDateJumpIndex.h"
#include "Platform/AppNotifications.h"
#include "Platform/AttachmentThumbnailProvider.h"
#include "Platform/FileRevealer.h"
#include "Platform/MotionPreference.h"
#include "Utilities/BackgroundRelease.h"
#include "Utilities/Calendar.h"
#include "Views/Components/AvatarView.h"
#include "Views/Components/ElidedLabel.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ViewStyle.h"
#include "Views/DateJumpPopover.h"
#include "Views/MessageBubbleDelegate.h"
#include "Views/ThreadDetailTexts.h"
#include "Views/TranscriptModel.h"
#include "Views/TranscriptScrollScheduler.h"
#include "Views/TranscriptView.h"

#include <QAction>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Makes a one-pixel filled strip in the style's separator colour for the parent's palette. The
// parent is read here, so it must not be null.
QWidget* divider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, ViewStyle::separator(parent->palette()));
    line->setPalette(palette);
    return line;
}

// Creates the button without a parent; adding it to a layout reparents it. The tooltip text
// doubles as the accessible name, and the icon is tinted with the palette's primary text colour.
QToolButton* borderlessButton(const QString& symbol, const QString& help, const QString& objectName,
                              const QPalette& palette)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcons::icon(symbol, ViewStyle::primaryText(palette)));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace

ThreadDetailView::ThreadDetailView(AppViewModel& viewModel, QWidget* parent)
    : ThreadDetailView(viewModel, Seams{}, parent)
{
}

ThreadDetailView::ThreadDetailView(AppViewModel& viewModel, Seams seams, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_seams(std::move(seams))
{
    setObjectName(QStringLiteral("threadDetailView"));
    // Every missing seam is filled here, because the performer below needs the revealer and the
    // opener, and m_seams.now is called a few lines later.
    if (!m_seams.scheduler)
        m_seams.scheduler = std::make_shared<TimerDelayScheduler>();
    if (!m_seams.now)
        m_seams.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_seams.revealer) {
        // Seams holds the revealer as a raw pointer, so a default revealer is owned by
        // m_ownRevealer and lives as long as the view.
        m_ownRevealer = std::make_unique<FileRevealer>();
        m_seams.revealer = m_ownRevealer.get();
    }
    if (!m_seams.open)
        m_seams.open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // The performer receives the revealer by reference, so it must be created after the default
    // revealer is in place.
    m_performer = std::make_unique<AttachmentActionPerformer>(*m_seams.revealer, m_seams.open);
    // The jump date starts at now; prepareDateJumpSelection later moves it into the shown
    // conversation's range.
    m_selectedJumpDate = m_seams.now();

    // The model, the delegate and the header avatar share this one resolver, so names in the
    // transcript match those in the header.
    m_resolver = new ContactDisplayResolver(this);
    m_model = new TranscriptModel(this);
    m_model->setResolver(m_resolver);
    m_delegate = new MessageBubbleDelegate(m_seams.localFile, this);
    m_delegate->setModel(m_model);
    m_delegate->setResolver(m_resolver);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // buildHeader and buildSearchBar parent their bars to this view and are reached here through
    // the parents of m_title and m_searchField. Each must run before its addWidget call.
    buildHeader();
    layout->addWidget(m_title->parentWidget());
    layout->addWidget(divider(this));
    buildSearchBar();
    layout->addWidget(m_searchField->parentWidget());
    layout->addWidget(divider(this));
    m_transcript = new TranscriptView(this);
    // A reduceMotion seam fixes the value once. Otherwise the shared preference supplies it and
    // keeps it current through its changed signal.
    if (m_seams.reduceMotion) {
        m_transcript->setReduceMotion(*m_seams.reduceMotion);
    } else {
        m_transcript->setReduceMotion(MotionPreference::shared().reduceMotion());
        connect(&MotionPreference::shared(), &MotionPreference::changed, m_transcript,
                &TranscriptView::setReduceMotion);
    }
    m_transcript->setTranscript(m_model, m_delegate);
    m_transcript->setAttachmentHandler(
        [this](const AttachmentRecord& attachment) { m_performer->perform(attachment); });
    layout->addWidget(m_transcript, 1);
    // The search field stays unfocused until asked for; the transcript takes the window's first focus.
    m_transcript->setFocus();

    // The scheduler gets two functions. The first returns the id of the view model's current
    // scroll request, or none. The second performs the actual scroll on the transcript.
    m_scrolls = std::make_unique<TranscriptScrollScheduler>(
        m_seams.scheduler,
        [this]() -> std::optional<QUuid> {
            const OptionalScrollRequest& request = m_viewModel.scrollRequest();
            return request ? std::optional<QUuid>(request->id) : std::nullopt;
        },
        [this](const TranscriptScrollTarget& target, TranscriptScrollScheduler::Anchor anchor, bool animated) {
            m_transcript->scrollToTarget(target, anchor, animated);
        });

    m_popover = new DateJumpPopover(this);
    // The popover's selections are mirrored here so they persist after it closes and feed the next
    // prepare. A jump hands the date or month to the view model, then closes the popover.
    connect(m_popover, &DateJumpPopover::selectedDateChanged, this,
            [this](const QDateTime& date) { m_selectedJumpDate = date; });
    connect(m_popover, &DateJumpPopover::selectedMonthChanged, this,
            [this](const QString& month) { m_selectedJumpMonthID = month; });
    connect(m_popover, &DateJumpPopover::jumpToDateRequested, this, [this](const QDateTime& date) {
        m_viewModel.jumpToDate(date);
        m_popover->hide();
    });
    connect(m_popover, &DateJumpPopover::jumpToMonthRequested, this, [this](const QString& month) {
        m_viewModel.jumpToMonth(month);
        m_popover->hide();
    });

    connect(&m_viewModel, &AppViewModel::selectedThreadChanged, this, [this] {
        // A cleared selection reaches nothing, so the last conversation stays on screen.
        if (const OptionalThreadDetail& detail = m_viewModel.selectedThread())
            setThread(*detail);
    });
    connect(&m_viewModel, &AppViewModel::threadSearchQueryChanged, this, [this] {
        const QString& query = m_viewModel.threadSearchQuery();
        // The field is only written when its text differs, so its own textChanged handler does not
        // send the query straight back.
        if (m_searchField->text() != query)
            m_searchField->setText(query);
        // Highlighting and the repaint follow every announcement, even when the text is unchanged.
        m_delegate->setQuery(query);
        m_transcript->viewport()->update();
        // Only a change of the text searches again, as equal assignments are announced too.
        if (query != m_lastQuery) {
            m_lastQuery = query;
            // Searching waits for searchDelay, so quick typing schedules again rather than
            // searching on every keystroke.
            m_viewModel.scheduleThreadSearch(searchDelay);
        }
    });
    connect(&m_viewModel, &AppViewModel::threadSearchResultsChanged, this, &ThreadDetailView::updateSearchControls);
    connect(&m_viewModel, &AppViewModel::currentSearchResultIndexChanged, this,
            &ThreadDetailView::updateSearchControls);
    connect(&m_viewModel, &AppViewModel::focusedMessageIDChanged, this, [this] {
        m_delegate->setFocusedMessageID(m_viewModel.focusedMessageID());
        m_transcript->focusedMessageChanged();
    });
    connect(&m_viewModel, &AppViewModel::scrollRequestChanged, this, [this] {
        if (const OptionalScrollRequest& request = m_viewModel.scrollRequest())
            performScrollRequest(*request, true);
    });
    // A change of the contacts-names setting refreshes the resolver and may ask for contacts
    // access.
    connect(&m_viewModel.settings(), &AppSettings::useContactsNamesChanged, this, [this] { refreshContacts(true); });
    // The announcement reports a finished request; asking again from it could only announce again.
    connect(AppNotifications::instance(), &AppNotifications::contactsAccessDidChange, this,
            [this] { refreshContacts(false); });
    connect(AppNotifications::instance(), &AppNotifications::focusSearch, this, [this] {
        // The field is focused and its text selected, so typing replaces the current query.
        m_searchField->setFocus(Qt::ShortcutFocusReason);
        m_searchField->selectAll();
    });
    connect(m_resolver, &ContactDisplayResolver::changed, this, &ThreadDetailView::updateHeader);

    // m_lastQuery is set before the field, so a later announcement of this same query does not
    // schedule a search. The field's textChanged handler sees the query already equal and writes
    // nothing back.
    m_lastQuery = m_viewModel.threadSearchQuery();
    m_searchField->setText(m_lastQuery);
    m_delegate->setQuery(m_lastQuery);
    m_delegate->setFocusedMessageID(m_viewModel.focusedMessageID());
    updateSearchControls();
    // Contacts are refreshed before the first setThread, so the header resolves names with the
    // current setting.
    refreshContacts(true);
    if (const OptionalThreadDetail& detail = m_viewModel.selectedThread())
        setThread(*detail);
}

ThreadDetailView::~ThreadDetailView() = default;

void ThreadDetailView::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("threadHeader"));
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Window);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(24, 14, 24, 14);
    row->setSpacing(12);
    // The avatar starts with no participants; updateHeader fills them once a thread is shown.
    m_avatar = new AvatarView({}, 40, m_resolver, header);
    m_avatar->setObjectName(QStringLiteral("headerAvatar"));
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new ElidedLabel(header);
    m_title->setObjectName(QStringLiteral("threadTitle"));
    m_title->setFont(ViewStyle::systemFont(15, QFont::DemiBold));
    m_preview = new ElidedLabel(header);
    m_preview->setObjectName(QStringLiteral("participantPreview"));
    m_preview->setFont(ViewStyle::systemFont(13));
    setTextColour(m_preview, ViewStyle::secondaryText(palette()));
    texts->addWidget(m_title);
    texts->addWidget(m_preview);
    // The text column gets stretch 1, so it takes the width left beside the avatar and the labels
    // elide inside it.
    row->addLayout(texts, 1);
}

void ThreadDetailView::buildSearchBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("threadSearchBar"));
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    // The bar is shaded slightly off the window colour: 12% lighter in a dark palette, 3% darker
    // in a light one.
    barPalette.setColor(QPalette::Window, ViewStyle::isDark(palette())
                                              ? barPalette.color(QPalette::Window).lighter(112)
                                              : barPalette.color(QPalette::Window).darker(103));
    bar->setPalette(barPalette);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 12, 24, 12);
    row->setSpacing(12);
    m_searchField = new QLineEdit(bar);
    m_searchField->setObjectName(QStringLiteral("threadSearchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Search within this conversation"));
    m_searchField->addAction(SymbolIcons::icon(QStringLiteral("magnifyingglass"), ViewStyle::secondaryText(palette())),
                             QLineEdit::LeadingPosition);
    m_searchField->setClearButtonEnabled(true);
    row->addWidget(m_searchField, 1);
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The view model is only written when the text differs. Its announcement then finds the
        // field already equal, so the two do not loop.
        if (text != m_viewModel.threadSearchQuery())
            m_viewModel.setThreadSearchQuery(text);
    });
    m_calendarButton = borderlessButton(QStringLiteral("calendar"), QStringLiteral("Jump to date"),
                                        QStringLiteral("jumpToDateButton"), palette());
    row->addWidget(m_calendarButton);
    connect(m_calendarButton, &QToolButton::clicked, this, &ThreadDetailView::toggleDateJumpPopover);
    // The counter starts without a parent and is reparented by the row layout.
    m_counter = ViewStyle::textLabel(QString(), ViewStyle::systemFont(12, QFont::Medium), false, nullptr);
    m_counter->setObjectName(QStringLiteral("searchResultsLabel"));
    m_counter->setWordWrap(false);
    setTextColour(m_counter, ViewStyle::secondaryText(palette()));
    row->addWidget(m_counter);
    m_previous = borderlessButton(QStringLiteral("chevron.up"), QStringLiteral("Previous match"),
                                  QStringLiteral("previousMatchButton"), palette());
    m_next = borderlessButton(QStringLiteral("chevron.down"), QStringLiteral("Next match"),
                              QStringLiteral("nextMatchButton"), palette());
    row->addWidget(m_previous);
    row->addWidget(m_next);
    // Stepping goes through the view model; the counter follows through
    // currentSearchResultIndexChanged.
    connect(m_previous, &QToolButton::clicked, this, [this] { m_viewModel.navigateSearchResult(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { m_viewModel.navigateSearchResult(+1); });
}

void ThreadDetailView::setThread(const ThreadDetail& thread)
{
    // The top visible message is remembered by id before the model is replaced, because a
    // refreshed conversation can place it at a different row. A negative top row means there is
    // nothing to keep.
    const bool sameConversation = m_thread && m_thread->id == thread.id;
    std::optional<QString> keptTopMessage;
    if (sameConversation && m_model->rowCount() > 0) {
        const int top = m_transcript->topVisibleRow();
        if (top >= 0)
            keptTopMessage = m_model->message(top).id;
    }
    // The view model frees the previous messages off the main thread only when no view holds them any more.
    if (std::optional<ThreadDetail> previous = std::exchange(m_thread, thread))
        releaseInBackground(std::move(*previous));
    // The delegate's file state is kept for a refresh of the same conversation and forgotten for
    // another one.
    if (!sameConversation)
        m_delegate->forgetFiles();
    // A fresh thumbnail generation is started in the shared provider and given to the delegate on
    // every call, including a refresh.
    const quint64 generation = AttachmentThumbnailProvider::nextGeneration();
    AttachmentThumbnailProvider::shared().beginGeneration(generation);
    m_delegate->setThumbnailGeneration(generation);
    m_delegate->setMergedThread(thread.isMergedThread);
    // Group chat means two or more other people. updateHeader decides this again after resolver
    // changes, because merging labels can change the count.
    m_delegate->setGroupChat(ThreadDetailTexts::otherParticipants(thread, *m_resolver).size() >= 2);
    m_model->setThread(thread);
    updateHeader();
    // An empty conversation disables the button. toggleDateJumpPopover itself only checks that a
    // thread exists.
    m_calendarButton->setEnabled(!thread.messages.isEmpty());

    if (sameConversation) {
        // A new value of the same conversation keeps its top row where the reader left it.
        if (keptTopMessage) {
            // If the remembered message no longer has a row, the transcript keeps whatever
            // position it has.
            if (const std::optional<int> row = m_model->rowForMessage(*keptTopMessage))
                m_transcript->restoreTopRow(*row);
        }
        return;
    }
    // Another conversation starts as a fresh transcript would: at a pending request of its own, else at its first
    // day. A request made in the conversation shown before names nothing here and is left alone.
    if (thread.messages.isEmpty())
        return;
    const OptionalScrollRequest& pending = m_viewModel.scrollRequest();
    if (pending && holdsTarget(pending->target)) {
        // holdsTarget ensures the target's message or day exists in this model before the pending
        // request is performed.
        performScrollRequest(*pending, true);
    } else {
        // The fallback request is not the view model's own request, so it is performed with stale
        // checking off. The transcript first jumps to row 0 without animation, then the scheduler
        // places the first day.
        MessageScrollRequest first;
        first.target = TranscriptScrollTarget::forDay(m_model->day(0));
        first.animated = false;
        m_transcript->scrollToRow(0, TranscriptView::Anchor::top, false);
        performScrollRequest(first, false);
    }
}

bool ThreadDetailView::holdsTarget(const TranscriptScrollTarget& target) const
{
    // A message target is found by id; any other kind is treated as a day target.
    return target.kind == TranscriptScrollTarget::Kind::message ? m_model->rowForMessage(target.messageID).has_value()
                                                                : m_model->rowForDay(target.day).has_value();
}

void ThreadDetailView::performScrollRequest(const MessageScrollRequest& request, bool ignoreStaleRequests)
{
    // The message's day is looked up here and passed to the scheduler; a message missing from the
    // model gives no day.
    std::optional<QDateTime> dayOfMessage;
    if (request.target.kind == TranscriptScrollTarget::Kind::message) {
        if (const std::optional<int> row = m_model->rowForMessage(request.target.messageID))
            dayOfMessage = m_model->day(*row);
    }
    m_scrolls->perform(request, dayOfMessage, ignoreStaleRequests);
}

void ThreadDetailView::updateHeader()
{
    // Resolver changes can arrive before any thread is shown; in that case the header keeps its
    // texts.
    if (!m_thread)
        return;
    const QList<ContactDisplayResolver::ResolvedParticipant> others =
        ThreadDetailTexts::otherParticipants(*m_thread, *m_resolver);
    const QString title = ThreadDetailTexts::displayedThreadTitle(*m_thread, others, *m_resolver);
    m_title->setText(title);
    const std::optional<QString> preview = ThreadDetailTexts::groupParticipantPreview(others, title);
    m_preview->setText(preview.value_or(QString()));
    // The preview line is hidden when there is no preview, rather than shown empty.
    m_preview->setVisible(preview.has_value());
    QList<AvatarView::Participant> participants;
    for (const ContactDisplayResolver::ResolvedParticipant& participant : others)
        participants.append({participant.displayName, participant.avatarHandle});
    m_avatar->setParticipants(participants);
    m_delegate->setGroupChat(others.size() >= 2);
}

void ThreadDetailView::updateSearchControls()
{
    // The counter and both buttons are shown only when there are results; the counter's text is
    // left stale while hidden.
    const qsizetype count = m_viewModel.threadSearchResults().size();
    const bool shown = count > 0;
    m_counter->setVisible(shown);
    m_previous->setVisible(shown);
    m_next->setVisible(shown);
    if (shown)
        m_counter->setText(ThreadDetailTexts::searchResultsLabel(int(count), m_viewModel.currentSearchResultIndex()));
}

void ThreadDetailView::refreshContacts(bool requestAccessIfNeeded)
{
    m_resolver->refresh(m_viewModel.settings().useContactsNames(), requestAccessIfNeeded);
}

void ThreadDetailView::prepareDateJumpSelection()
{
    if (!m_thread)
        return;
    // The month index is rebuilt from the current calendar on every call.
    const ThreadDateJumpIndex index = m_thread->dateJumpIndex(Calendar::current());
    const ThreadDetailTexts::DateJumpSelection prepared = ThreadDetailTexts::preparedDateJumpSelection(
        *m_thread, index, {m_selectedJumpDate, m_selectedJumpMonthID}, m_seams.now());
    m_selectedJumpDate = prepared.date;
    m_selectedJumpMonthID = prepared.monthID;
}

void ThreadDetailView::toggleDateJumpPopover()
{
    if (!m_thread)
        return;
    // The selection is brought into range even when the popover is being closed, so the stored
    // values stay valid for the next opening.
    prepareDateJumpSelection();
    if (m_popover->isVisible()) {
        m_popover->hide();
        return;
    }
    m_popover->prepare(*m_thread, m_selectedJumpDate, m_selectedJumpMonthID);
    m_popover->showBelow(m_calendarButton);
}
