/*
 * Drives a shown ThreadDetailView through its controls and seams, against conversations stored by
 * ViewModelFixture, and checks what a user would see. The fixture builds the view lazily in view()
 * with a fake scheduler clock, a recorder for opened URLs, a fixed current time, reduced motion
 * and a replaceable local-file probe. It then waits for the window to be exposed. Helpers advance
 * the clock and wait out scroll animations, read the attachment cards the bubble delegate lays out
 * for a row, wait for file checks to finish and sample painted pixels. The tests cover in-thread
 * search, the date-jump popover, scroll position across conversation changes, attachment cards,
 * thumbnail decoding and elision.
 */
#include "Views/ThreadDetailView.h"
#include "Platform/AppNotifications.h"
#include "Platform/AttachmentThumbnailProvider.h"
#include "Platform/DecodingWorkers.h"
#include "Platform/FileRevealer.h"
#include "Views/Components/ElidedLabel.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/DateJumpPopover.h"
#include "Views/MessageBubbleDelegate.h"
#include "Views/TranscriptModel.h"
#include "Views/TranscriptView.h"
#include "support/TestSupport.h"

#include "ConversationTestSupport.h"
#include "TestMessages.h"
#include "ViewModelFixture.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QToolTip>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// Where the ink of a picture lies: the pixels that differ clearly from the background colour, away from the edges.
QRect inkBounds(const QImage& image, const QColor& background, int margin)
{
    // Grows a rectangle over each pixel whose red, green and blue differences from the background
    // add up to more than 60. For example, (200,200,200) on white differs by 165 and counts, while
    // (240,240,240) differs by 45 and does not. An image with no such pixel yields an empty
    // rectangle.
    QRect bounds;
    for (int y = margin; y < image.height() - margin; ++y) {
        for (int x = margin; x < image.width() - margin; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green()) +
                    std::abs(pixel.blue() - background.blue()) >
                60)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

// Every test starts with the long conversation stored beside those ViewModelFixture provides, and
// with the view not yet built.
class ThreadDetailViewTest : public ViewModelFixture {
protected:
    void SetUp() override
    {
        ViewModelFixture::SetUp();
        storeLong(QStringLiteral("long"), QStringLiteral("z@example.org"));
        refresh(false);
    }

    // A conversation of 240 messages, one every nine hours from New Year's Day 2024 (three months).
    void storeLong(const QString& id, const QString& person)
    {
        // At nine hours apart, l2 falls on 2 January, l5 on 3 January and l82 is the first message
        // of 1 February. The last, l239, lands in late March, so the conversation spans three
        // calendar months. Every third message, starting with l0, is the user's.
        QList<ImportedMessage> messages;
        const QDateTime start = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
        for (int i = 0; i < 240; ++i) {
            const QString when = start.addSecs(qint64(i) * 9 * 3600).toString(Qt::ISODate);
            messages.append(TestMessages::Message(QStringLiteral("l%1").arg(i))
                                .body(QStringLiteral("message number %1 with some words").arg(i))
                                .at(when)
                                .from(i % 3 == 0 ? QStringLiteral("You") : person));
        }
        store(AppTestSupport::conversation(id, id, {person}, messages));
    }

    void TearDown() override
    {
        // The view is destroyed before the fixture tears down, since it was built on the fixture's
        // model.
        m_view.reset();
        ViewModelFixture::TearDown();
    }

    ThreadDetailView& view()
    {
        // Built once per test, or again after m_view.reset(). The seams, m_localFile included, are
        // read only here, so a test must set the probe before its first call.
        if (!m_view) {
            ThreadDetailView::Seams seams;
            // The fake clock drives scheduled work such as the search delay, so tests advance it
            // by hand.
            seams.scheduler = m_clock;
            seams.revealer = &m_revealer;
            seams.open = [this](const QUrl& url) {
                m_opened.append(url);
                return true;
            };
            seams.reduceMotion = true;
            // A fixed current time keeps date-dependent text the same on every run.
            seams.now = [] { return QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC); };
            seams.localFile = m_localFile;
            m_view = std::make_unique<ThreadDetailView>(*m_model, seams);
            m_view->resize(900, 600);
            m_view->show();
            // Rows are measured as they are painted, which begins once the window is exposed.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_view.get(), TestSupport::hangGuardMilliseconds));
            AppTestSupport::settle();
        }
        return *m_view;
    }

    template <typename T> T* child(const char* name)
    {
        // A missing child is reported as a failure naming it, but null is still returned.
        T* found = view().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Runs every pending scroll step and lets the view paint.
    void runScrollSteps()
    {
        TranscriptView* transcript = view().transcriptView();
        // 300 ms on the fake clock runs any step scheduled through the seam, and the repaint then
        // lays out and measures the visible rows.
        m_clock->advance(300ms);
        transcript->viewport()->repaint();
        // The animation runs on the wall clock; the deadline only bounds a hang.
        const QDeadlineTimer deadline(TestSupport::hangGuardMilliseconds);
        while (transcript->isAnimatingScroll() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        AppTestSupport::settle();
    }

    // Dereferences the row lookup, so the message must be in the transcript being shown.
    int rowOf(const QString& messageID) { return *view().transcriptView()->transcript()->rowForMessage(messageID); }

    QList<MessageBubbleDelegate::Card> cards(int row)
    {
        TranscriptView* transcript = view().transcriptView();
        // Cards are laid out for the viewport's current width, as painting lays them out.
        return transcript->bubbleDelegate()->cards(row, transcript->viewport()->width());
    }

    // Waits until the files of a row's attachments are known and the row is laid out with them.
    bool waitForFiles(int row)
    {
        // A row without cards passes at once, since none_of over an empty list is true.
        return waitUntil([&] {
            const QList<MessageBubbleDelegate::Card> laid = cards(row);
            return std::none_of(laid.cbegin(), laid.cend(),
                                [](const MessageBubbleDelegate::Card& card) { return card.isChecking; });
        });
    }

    // Two messages of one picture each, in rows 1 and 2.
    void showTwoPictures(const QString& first, const QString& second)
    {
        using namespace ConversationTestSupport;
        // Both messages come from Ann, one minute apart on the same day.
        ThreadDetail detail = thread({QStringLiteral("You"), QStringLiteral("Ann")},
                                     {threadMessage("1").from("Ann").at("2024-03-07T10:00:00-05:00"),
                                      threadMessage("2").from("Ann").at("2024-03-07T10:01:00-05:00")});
        detail.messages[0].attachments = {
            AttachmentRecord{QStringLiteral("a"), AttachmentKind::image, QStringLiteral("a.png"), first, {}, {}, {}}};
        detail.messages[1].attachments = {
            AttachmentRecord{QStringLiteral("b"), AttachmentKind::image, QStringLiteral("b.png"), second, {}, {}, {}}};
        view().setThread(detail);
        runScrollSteps();
    }

    // The rows the transcript shows, whole or in part; with cardsOnly, those of them that show attachment cards.
    QList<int> rowsOnScreen(bool cardsOnly = false)
    {
        TranscriptView* transcript = view().transcriptView();
        // If the top pixel hits no row, row() is -1 and the loop adds nothing. If the bottom pixel
        // hits none, the rows end above it and the last row closes the range.
        const int first = transcript->indexAt(QPoint(1, 0)).row();
        const QModelIndex last = transcript->indexAt(QPoint(1, transcript->viewport()->height() - 1));
        const int end = last.isValid() ? last.row() : transcript->transcript()->rowCount() - 1;
        QList<int> rows;
        for (int row = first; row >= 0 && row <= end; ++row) {
            if (!cardsOnly || !cards(row).isEmpty())
                rows.append(row);
        }
        return rows;
    }

    // Waits until the files of the rows on screen are known, as they are between the steps of a user's scroll, and
    // paints.
    void showRowsOnScreen()
    {
        for (const int row : rowsOnScreen())
            ASSERT_TRUE(waitForFiles(row));
        view().transcriptView()->viewport()->repaint();
    }

    // Whether the card of the row shows a thumbnail of that colour, where the card's centre is on screen.
    bool showsColour(int row, const QColor& colour)
    {
        TranscriptView* transcript = view().transcriptView();
        const QList<MessageBubbleDelegate::Card> laid = cards(row);
        if (laid.isEmpty())
            return false;
        const QPoint centre = laid.first().rect.center().toPoint() +
                              transcript->visualRect(transcript->transcript()->index(row)).topLeft();
        // A card whose centre is off the viewport is not judged and counts as a match, so loops
        // over partly shown rows pass.
        if (!transcript->viewport()->rect().contains(centre))
            return true;
        // The one grabbed pixel at the card's centre must lie within a summed channel difference
        // of 30 from the colour.
        const QColor shown = transcript->viewport()->grab(QRect(centre, QSize(1, 1))).toImage().pixelColor(0, 0);
        return std::abs(shown.red() - colour.red()) + std::abs(shown.green() - colour.green()) +
                   std::abs(shown.blue() - colour.blue()) <
               30;
    }

    // Replaced by a test before the view is built, to control how attachment files are looked for.
    AttachmentFileChecker::Probe m_localFile;
    FileRevealer m_revealer{QDBusConnection(QStringLiteral("no-bus")), [](const QUrl&) { return true; }};
    // Each URL the view asked to open, in order; the open seam reports success for all of them.
    QList<QUrl> m_opened;
    std::unique_ptr<ThreadDetailView> m_view;
};

} // namespace

TEST_F(ThreadDetailViewTest, TypingSearchesAfterTheDelayAndNavigationWraps)
{
    selectExplicitly(QStringLiteral("solo"));
    auto* counter = child<QLabel>("searchResultsLabel");
    // Typing sets the model's query at once, but the counter stays hidden until the search delay
    // passes on the fake clock.
    QTest::keyClicks(child<QLineEdit>("threadSearchField"), QStringLiteral("pizza"));
    EXPECT_EQ(m_model->threadSearchQuery(), QStringLiteral("pizza"));
    EXPECT_TRUE(counter->isHidden());
    m_clock->advance(ThreadDetailView::searchDelay);
    // The search runs after exactly searchDelay and its results arrive asynchronously, hence the
    // wait; the first match, s1, is then focused.
    ASSERT_TRUE(waitUntil([&] { return m_model->threadSearchResults().size() == 3; }));
    EXPECT_FALSE(counter->isHidden());
    EXPECT_EQ(counter->text(), QStringLiteral("1 of 3 matches"));
    EXPECT_EQ(view().transcriptView()->bubbleDelegate()->focusedMessageID(),
              messageID(QStringLiteral("solo"), QStringLiteral("s1")));

    auto* next = child<QToolButton>("nextMatchButton");
    auto* previous = child<QToolButton>("previousMatchButton");
    // Three clicks from match 1 pass 2 and 3 and wrap back to 1; one Previous from 1 then wraps to
    // 3.
    for (int click = 0; click < 3; ++click)
        QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(counter->text(), QStringLiteral("1 of 3 matches"));
    QTest::mouseClick(previous, Qt::LeftButton);
    EXPECT_EQ(counter->text(), QStringLiteral("3 of 3 matches"));

    // A query shorter than two characters clears the results and hides the counter at once.
    child<QLineEdit>("threadSearchField")->setText(QStringLiteral("p"));
    EXPECT_TRUE(counter->isHidden());
}

TEST_F(ThreadDetailViewTest, ThePopoverTogglesAndJumpToMonthCentresTheMonthsFirstMessage)
{
    selectExplicitly(QStringLiteral("long"));
    runScrollSteps();
    auto* calendar = child<QToolButton>("jumpToDateButton");
    ASSERT_TRUE(calendar->isEnabled());
    DateJumpPopover* popover = view().dateJumpPopover();
    // Clicking the calendar button opens the popover, always in date mode.
    QTest::mouseClick(calendar, Qt::LeftButton);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->mode(), DateJumpPopover::Mode::date);
    // The kept date of an earlier conversation is moved to this one's first message.
    EXPECT_EQ(view().selectedJumpDate(), m_model->selectedThread()->messages.first().timestamp);
    view().toggleDateJumpPopover();
    EXPECT_FALSE(popover->isVisible());

    view().toggleDateJumpPopover();
    // Month mode starts at the month of the conversation's first message, January 2024.
    QTest::mouseClick(popover->findChild<QToolButton*>(QStringLiteral("jumpStyleMonth")), Qt::LeftButton);
    EXPECT_EQ(view().selectedJumpMonthID(), QStringLiteral("2024-01"));
    auto* months = popover->findChild<QComboBox*>(QStringLiteral("jumpMonthPicker"));
    // Three months, January to March, as storeLong spreads its messages.
    ASSERT_EQ(months->count(), 3);
    months->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so February's
    // choice is emitted by hand.
    emit months->activated(1);
    QTest::mouseClick(popover->findChild<QPushButton*>(QStringLiteral("jumpToMonth")), Qt::LeftButton);
    EXPECT_FALSE(popover->isVisible());
    ASSERT_TRUE(m_model->focusedMessageID());
    runScrollSteps();
    TranscriptView* transcript = view().transcriptView();
    const QRect focused = transcript->visualRect(transcript->transcript()->index(rowOf(*m_model->focusedMessageID())));
    // The first February message ends up centred to within a pixel.
    EXPECT_NEAR(focused.center().y(), transcript->viewport()->height() / 2, 1);
    // Reopening starts in date mode again.
    view().toggleDateJumpPopover();
    EXPECT_EQ(popover->mode(), DateJumpPopover::Mode::date);
    view().toggleDateJumpPopover();
}

// Every opening lays the panel out as the first did, whatever it showed before: the calendar spans it and Jump to Date
// sits at its trailing edge, so that the days stay where the pointer expects them.
TEST_F(ThreadDetailViewTest, EveryOpeningOfThePopoverShowsTheSameFullWidthCalendar)
{
    selectExplicitly(QStringLiteral("long"));
    runScrollSteps();
    DateJumpPopover* popover = view().dateJumpPopover();
    // Returns the calendar's rectangle and the x of Jump to Date's trailing edge, both in popover
    // coordinates, after pending layout has settled.
    const auto layout = [popover] {
        AppTestSupport::settle();
        auto* calendar = popover->findChild<QWidget*>(QStringLiteral("jumpCalendar"));
        auto* button = popover->findChild<QWidget*>(QStringLiteral("jumpToDate"));
        return std::pair(QRect(calendar->mapTo(popover, QPoint()), calendar->size()),
                         button->mapTo(popover, QPoint(button->width(), 0)).x());
    };
    const auto click = [popover](const char* segment) {
        QTest::mouseClick(popover->findChild<QToolButton*>(QLatin1String(segment)), Qt::LeftButton);
    };
    view().toggleDateJumpPopover();
    const auto first = layout();
    const int dateHeight = popover->height();
    // The calendar ends 14 pixels inside the contents rectangle, and the button's trailing edge
    // lines up with it.
    EXPECT_EQ(first.first.right() + 1, popover->contentsRect().right() + 1 - 14);
    EXPECT_EQ(first.second, first.first.right() + 1);
    // The month page is shorter, and the panel with it.
    click("jumpStyleMonth");
    AppTestSupport::settle();
    EXPECT_LT(popover->height(), dateHeight);
    click("jumpStyleDate");
    EXPECT_EQ(layout(), first);
    view().toggleDateJumpPopover();

    const struct {
        const char* before;
        std::function<void()> shown;
    } openings[] = {
        {"date mode", [] {}},
        {"month mode", [&click] { click("jumpStyleMonth"); }},
    };
    // Each pass opens the popover and leaves it in one mode, then closes, reopens and compares the
    // layout, then closes again.
    for (const auto& [before, shown] : openings) {
        view().toggleDateJumpPopover();
        shown();
        view().toggleDateJumpPopover();
        view().toggleDateJumpPopover();
        EXPECT_EQ(layout(), first) << "after " << before;
        view().toggleDateJumpPopover();
    }
}

// Opened from the calendar button, the popover takes the keyboard, and each way of confirming a day or a month by
// key jumps. Messages come every nine hours from the first of January: l2 opens the second, l5 the third, and l82
// opens February.
TEST_F(ThreadDetailViewTest, ThePopoverJumpsByKeyboard)
{
    selectExplicitly(QStringLiteral("long"));
    // Keys go where the keyboard sends them: to the popover's focused control while it is open.
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Given no widget, QTest sends the key to the application's focused widget.
        QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
    };
    const auto tabTo = [&](const char* name, Qt::KeyboardModifiers direction) {
        // Up to 12 tabs in the given direction; the result says whether the named control was
        // reached.
        for (int tabs = 0; tabs < 12 && QApplication::focusWidget()->objectName() != QLatin1String(name); ++tabs)
            press(Qt::Key_Tab, direction);
        return QApplication::focusWidget()->objectName() == QLatin1String(name);
    };
    const auto february = [&] {
        // Shift+Tab back to the month segment and Space switch modes; Down in the month list then
        // moves from January to February, whose first message is l82.
        ASSERT_TRUE(tabTo("jumpStyleMonth", Qt::ShiftModifier));
        press(Qt::Key_Space);
        ASSERT_EQ(view().dateJumpPopover()->mode(), DateJumpPopover::Mode::month);
        ASSERT_TRUE(tabTo("jumpMonthPicker", Qt::NoModifier));
        press(Qt::Key_Down);
    };
    const struct {
        const char* route;
        std::function<void()> keys;
        const char* message;
    } routes[] = {
        {"Return in the calendar", [&] { press(Qt::Key_Right), press(Qt::Key_Return); }, "l2"},
        {"Space on Jump to Date",
         [&] {
             // Two days right of 1 January is 3 January, whose first message is l5.
             press(Qt::Key_Right), press(Qt::Key_Right);
             ASSERT_TRUE(tabTo("jumpToDate", Qt::NoModifier));
             press(Qt::Key_Space);
         },
         "l5"},
        {"Return on Jump to Date",
         [&] {
             // One day right of 1 January is 2 January, whose first message is l2.
             press(Qt::Key_Right);
             ASSERT_TRUE(tabTo("jumpToDate", Qt::NoModifier));
             press(Qt::Key_Return);
         },
         "l2"},
        {"Return in the month list", [&] { february(), press(Qt::Key_Enter); }, "l82"},
        {"Return on Jump to Month",
         [&] {
             february();
             ASSERT_TRUE(tabTo("jumpToMonth", Qt::NoModifier));
             press(Qt::Key_Return);
         },
         "l82"},
    };
    // Each route starts from a new view, so no mode or date carries over; runScrollSteps builds it
    // again for the conversation that is still selected.
    for (const auto& [route, keys, message] : routes) {
        m_view.reset();
        runScrollSteps();
        view().activateWindow();
        // Keys reach the focused control only once the window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view(), TestSupport::hangGuardMilliseconds));
        child<QToolButton>("jumpToDateButton")->setFocus(Qt::TabFocusReason);
        // Space on the focused calendar button opens the popover with focus inside the calendar,
        // on the first message's day, 1 January.
        press(Qt::Key_Space);
        DateJumpPopover* popover = view().dateJumpPopover();
        ASSERT_TRUE(popover->isVisible()) << route;
        EXPECT_TRUE(
            popover->findChild<QWidget*>(QStringLiteral("jumpCalendar"))->isAncestorOf(QApplication::focusWidget()))
            << route;
        keys();
        // Every route both closes the popover and focuses the expected message.
        EXPECT_FALSE(popover->isVisible()) << route;
        EXPECT_EQ(m_model->focusedMessageID(), messageID(QStringLiteral("long"), QLatin1String(message))) << route;
    }
}

TEST_F(ThreadDetailViewTest, SwitchingConversationsStartsAtTheFirstDayAndANewValueKeepsTheTopRow)
{
    selectExplicitly(QStringLiteral("long"));
    runScrollSteps();
    TranscriptView* transcript = view().transcriptView();
    // Row 120 is brought to the top, well down the conversation.
    transcript->scrollToRow(120, TranscriptView::Anchor::top, false);
    const int top = transcript->topVisibleRow();
    EXPECT_GT(top, 100);

    // A new value of the same conversation keeps the reader's place.
    view().setThread(*m_model->selectedThread());
    runScrollSteps();
    EXPECT_EQ(transcript->topVisibleRow(), top);

    selectExplicitly(QStringLiteral("solo"));
    runScrollSteps();
    // A different conversation opens scrolled to the very top, whatever the old position was.
    EXPECT_EQ(transcript->verticalScrollBar()->value(), 0);
    EXPECT_EQ(child<QLabel>("threadTitle")->text(), QStringLiteral("bea@example.org"));
}

TEST_F(ThreadDetailViewTest, AttachmentCardsShowTheirTextsLiterallyAndClicksReachTheSeams)
{
    ThreadDetail detail = ConversationTestSupport::thread(
        {QStringLiteral("You"), QStringLiteral("Ann")},
        {ConversationTestSupport::threadMessage("1").from("Ann").at("2024-03-07T10:00:00-05:00")});
    // The file card's name and path carry HTML tags and the path does not exist; the link card has
    // no path, only a URL.
    detail.messages[0].attachments = {
        AttachmentRecord{QStringLiteral("a"),
                         AttachmentKind::file,
                         QStringLiteral("<b>x</b>"),
                         QStringLiteral("/nonexistent/<b>x</b>"),
                         {},
                         {},
                         {}},
        AttachmentRecord{QStringLiteral("b"),
                         AttachmentKind::link,
                         QStringLiteral("site"),
                         std::nullopt,
                         {},
                         {},
                         QStringLiteral("https://example.org/a")},
    };
    view().setThread(detail);
    runScrollSteps();
    TranscriptView* transcript = view().transcriptView();
    const int row = 1;
    // Once the file check has finished, the row is laid out and painted again with its final
    // cards.
    ASSERT_TRUE(waitForFiles(row));
    runScrollSteps();
    const QList<MessageBubbleDelegate::Card> cards =
        transcript->bubbleDelegate()->cards(row, transcript->viewport()->width());
    ASSERT_EQ(cards.size(), 2);
    const QPoint rowTop = transcript->visualRect(transcript->transcript()->index(row)).topLeft();

    // Card rectangles are relative to their row, so adding the row's top-left moves them into
    // viewport coordinates.
    const QPoint inert = cards[0].rect.center().toPoint() + rowTop;
    QHelpEvent help(QEvent::ToolTip, inert, transcript->viewport()->mapToGlobal(inert));
    QApplication::sendEvent(transcript->viewport(), &help);
    // The tooltip shows the tags as escaped text, never as markup.
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
    EXPECT_FALSE(QToolTip::text().contains(QStringLiteral("<b>x")));

    // A card for a missing file opens nothing through the open seam, while the link card hands it
    // its URL exactly once.
    QTest::mouseClick(transcript->viewport(), Qt::LeftButton, {}, inert);
    EXPECT_TRUE(m_opened.isEmpty());
    QTest::mouseClick(transcript->viewport(), Qt::LeftButton, {}, cards[1].rect.center().toPoint() + rowTop);
    EXPECT_EQ(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a"))});
}

TEST_F(ThreadDetailViewTest, AnOpenContactsAnswerDoesNotSetOffEndlessRefreshes)
{
    // Names wanted, nobody asked yet and no consent dialog installed: the answer stays open.
    m_settings->setUseContactsNames(true);
    // Counts access-change notifications while the view is built and events run. A refresh that
    // raised a further notification would repeat, and the count would pass one.
    QSignalSpy notifications(AppNotifications::instance(), &AppNotifications::contactsAccessDidChange);
    view();
    for (int round = 0; round < 50; ++round)
        QCoreApplication::processEvents();
    EXPECT_LE(notifications.count(), 1);
}

TEST_F(ThreadDetailViewTest, AJumpMadeInOneConversationIsNotReplayedInTheNext)
{
    // A second conversation of the same shape, so its rows and dates match those of long.
    storeLong(QStringLiteral("other"), QStringLiteral("w@example.org"));
    refresh(false);
    selectExplicitly(QStringLiteral("long"));
    runScrollSteps();
    TranscriptView* transcript = view().transcriptView();
    // The jump lands past row 200 and leaves a scroll request that names a message of long.
    m_model->jumpToMonth(QStringLiteral("2024-03"));
    runScrollSteps();
    ASSERT_TRUE(m_model->scrollRequest());
    ASSERT_GT(transcript->topVisibleRow(), 200);

    // The request still names a message of the first conversation: the next one opens at its first day.
    selectExplicitly(QStringLiteral("other"));
    runScrollSteps();
    EXPECT_EQ(transcript->verticalScrollBar()->value(), 0);
    EXPECT_EQ(transcript->topVisibleRow(), 0);

    // A hit opened in another conversation is that conversation's own request: it opens there.
    LibrarySearchResult hit;
    hit.threadID = QStringLiteral("long");
    hit.messageID = messageID(QStringLiteral("long"), QStringLiteral("l180"));
    m_model->openLibrarySearchResult(hit);
    // Opening the hit selects long asynchronously; message l180 is then centred to within a pixel.
    ASSERT_TRUE(waitUntil([&] { return m_model->selectedThread()->id == hit.threadID; }));
    runScrollSteps();
    const QRect focused = transcript->visualRect(transcript->transcript()->index(rowOf(hit.messageID)));
    EXPECT_NEAR(focused.center().y(), transcript->viewport()->height() / 2, 1);
}

TEST_F(ThreadDetailViewTest, ADecodedThumbnailRepaintsOnlyTheRowShowingIt)
{
    QTemporaryDir folder;
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(QColor(30, 140, 90));
    const QString path = folder.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(image.save(path));
    // Row 1 shows the real green picture; row 2 points at a file that does not exist.
    showTwoPictures(path, folder.filePath(QStringLiteral("gone.png")));
    ASSERT_TRUE(waitForFiles(1));
    ASSERT_TRUE(waitForFiles(2));
    runScrollSteps();
    // All decoding finishes before the spy is installed, so later paints come only from the
    // emitted signals.
    AttachmentThumbnailProvider::shared().waitForIdle();
    AppTestSupport::settle();

    TranscriptView* transcript = view().transcriptView();
    QList<QRegion> painted;
    // Records the region of each paint event on the viewport; returning false lets the paint go
    // on.
    struct PaintSpy : QObject {
        QList<QRegion>& regions;
        explicit PaintSpy(QList<QRegion>& list) : regions(list) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                regions.append(static_cast<QPaintEvent*>(event)->region());
            return false;
        }
    } spy(painted);
    transcript->viewport()->installEventFilter(&spy);
    // Another file's picture paints nothing here.
    emit AttachmentThumbnailProvider::shared().thumbnailReady(folder.filePath(QStringLiteral("elsewhere.png")));
    AppTestSupport::settle();
    EXPECT_TRUE(painted.isEmpty());

    // The provider's word that this file's picture is decoded repaints its row and nothing else.
    ASSERT_EQ(cards(1).value(0).localPath, path);
    emit AttachmentThumbnailProvider::shared().thumbnailReady(path);
    AppTestSupport::settle();
    transcript->viewport()->removeEventFilter(&spy);
    // Exactly one paint, covering row 1's rectangle and no more.
    ASSERT_EQ(painted.size(), 1);
    EXPECT_EQ(painted.first(), QRegion(transcript->visualRect(transcript->transcript()->index(1))));
}

TEST_F(ThreadDetailViewTest, APictureThatCannotBeDecodedShowsItsKindsSymbolAtTheGlyphSize)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("broken.png"));
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Bytes that are no image, so the file exists but cannot be decoded; both rows point at it.
    broken.write("not a picture");
    broken.close();
    showTwoPictures(path, path);
    ASSERT_TRUE(waitForFiles(1));
    runScrollSteps();
    AttachmentThumbnailProvider::shared().waitForIdle();
    AppTestSupport::settle();

    TranscriptView* transcript = view().transcriptView();
    const QList<MessageBubbleDelegate::Card> laid = cards(1);
    ASSERT_EQ(laid.size(), 1);
    // The card counts as having a local file; only the decoding fails.
    ASSERT_TRUE(laid.first().hasLocalFile);
    const QRect card =
        laid.first().rect.toRect().translated(transcript->visualRect(transcript->transcript()->index(1)).topLeft());
    // The card's area is copied from the painted viewport. The background is sampled 3 pixels
    // below its top at the middle, and a 3-pixel margin keeps the card's edge out of the ink.
    const QImage shot = transcript->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32).copy(card);
    const QRect drawn = inkBounds(shot, shot.pixelColor(shot.width() / 2, 3), 3);

    // The same symbol as a 26-point glyph, centred in the card.
    QImage glyph(card.size(), QImage::Format_ARGB32);
    glyph.fill(Qt::white);
    QPainter painter(&glyph);
    const QPixmap symbol = SymbolIcons::pixmap(QStringLiteral("photo"), 26, Qt::black, 1);
    // The reference symbol is drawn centred on white, in an image the size of the card.
    painter.drawPixmap(QPointF((card.width() - 26) / 2.0, (card.height() - 26) / 2.0), symbol);
    painter.end();
    const QRect expected = inkBounds(glyph, Qt::white, 3);
    ASSERT_FALSE(expected.isEmpty());
    // Width and height must agree within a pixel and the centres within 2 pixels of Manhattan
    // distance, so the fallback symbol is drawn at 26 pixels and centred.
    EXPECT_LE(std::abs(drawn.width() - expected.width()), 1) << drawn.width() << " " << expected.width();
    EXPECT_LE(std::abs(drawn.height() - expected.height()), 1) << drawn.height() << " " << expected.height();
    EXPECT_LE((drawn.center() - expected.center()).manhattanLength(), 2);
}

TEST_F(ThreadDetailViewTest, AttachmentFilesAreLookedForOffTheMainThreadWhileTheCardWaits)
{
    QTemporaryDir folder;
    const QString present = folder.filePath(QStringLiteral("here.png"));
    // Opening for writing creates the file empty; only its existence matters.
    QFile(present).open(QIODevice::WriteOnly);
    QSemaphore disk;
    QList<QThread*> threads;
    QMutex lock;
    // A disk that answers only when the test lets it, as a hung network mount would.
    m_localFile = [&](const AttachmentRecord& attachment) {
        {
            // Each probe call records the thread it runs on, then blocks until the test releases a
            // permit.
            QMutexLocker locked(&lock);
            threads.append(QThread::currentThread());
        }
        disk.acquire();
        return AttachmentActions::localAttachmentPath(attachment);
    };
    // The probe was set before this first call to view(), so the view is built with it.
    showTwoPictures(present, folder.filePath(QStringLiteral("gone.png")));
    // The window goes on while the disk is silent; both cards wait as loading thumbnails.
    TranscriptView* transcript = view().transcriptView();
    // Both rows are still waiting for their unanswered file checks, while the main thread keeps
    // running.
    EXPECT_TRUE(cards(1).value(0).isChecking);
    EXPECT_TRUE(cards(2).value(0).isChecking);
    // Height of a row that is still waiting, compared later with its height once the file is known
    // to be missing.
    const int waitingHeight = transcript->visualRect(transcript->transcript()->index(2)).height();

    // Two permits, one for each attachment's probe call.
    disk.release(2);
    ASSERT_TRUE(waitForFiles(1));
    ASSERT_TRUE(waitForFiles(2));
    runScrollSteps();
    EXPECT_TRUE(cards(1).value(0).hasLocalFile);
    EXPECT_EQ(cards(1).value(0).localPath, present);
    EXPECT_FALSE(cards(2).value(0).hasLocalFile) << "a missing file is a chip";
    EXPECT_LT(transcript->visualRect(transcript->transcript()->index(2)).height(), waitingHeight)
        << "the row is measured again with its chip";
    QMutexLocker locked(&lock);
    // One probe call per attachment, and none of them on the main thread.
    EXPECT_EQ(threads.size(), 2);
    EXPECT_FALSE(threads.contains(QThread::currentThread()));
}

TEST_F(ThreadDetailViewTest, LongTitlesPreviewsAndReactionsEndInAnEllipsis)
{
    const QString longName = QStringLiteral("Maximiliana Evangelina Featherstonehaugh-Cholmondeley");
    QList<QString> people{QStringLiteral("You")};
    // Four long names, so both the title and the participant preview overflow a 520-pixel window.
    for (const char* suffix : {" One", " Two", " Three", " Four"})
        people.append(longName + QString::fromLatin1(suffix));
    ThreadDetail detail = ConversationTestSupport::thread(
        people, {ConversationTestSupport::threadMessage("1").from(people[1]).at("2024-03-07T10:00:00-05:00")});
    for (int i = 0; i < 80; ++i)
        detail.messages[0].reactions.append({std::nullopt, std::nullopt, QStringLiteral("👍"), std::nullopt});
    view().resize(520, 600);
    view().setThread(detail);
    runScrollSteps();
    for (const char* name : {"threadTitle", "participantPreview"}) {
        auto* label = child<ElidedLabel>(name);
        const QString shown = label->shownText();
        // The shown text ends in an ellipsis, fits the label's contents width, and before the
        // ellipsis is a prefix of the full text.
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << name;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width()) << name;
        EXPECT_TRUE(label->text().startsWith(shown.chopped(1))) << name;
    }
    TranscriptView* transcript = view().transcriptView();
    const QString reactions = transcript->bubbleDelegate()->reactionsLine(1, transcript->viewport()->width());
    EXPECT_TRUE(reactions.endsWith(QChar(0x2026)));
    // Under 240 units, so the reactions line is cut rather than holding the whole list.
    EXPECT_LT(reactions.size(), 80 * 3);
}

// A conversation opens at its oldest message, so a user who wants the newest photos scrolls past all the others: a card
// that was only passed is never decoded, the cards on screen at the end are, and a card scrolled back to is drawn.
TEST_F(ThreadDetailViewTest, ThumbnailsFollowTheScreenAndCardsOnlyPassedAreNeverDecoded)
{
    QTemporaryDir folder;
    const QColor green(40, 160, 90);
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(green);
    QByteArray picture;
    QBuffer buffer(&picture);
    // One green PNG, kept in memory and written to every file except the first two.
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    constexpr int count = 150;
    QList<MessageRecord> messages;
    const QDateTime start(QDate(2024, 3, 7), QTime(10, 0), Qt::UTC);
    for (int i = 0; i < count; ++i)
        messages.append(
            ConversationTestSupport::threadMessage(QString::number(i)).from("Ann").at(start.addSecs(i * 60)));
    ThreadDetail detail = ConversationTestSupport::thread({QStringLiteral("You"), QStringLiteral("Ann")}, messages);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("p%1.png").arg(i);
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The first two hold their workers until they are ended, so that every later card waits while the view scrolls.
        file.write(i < 2 ? "test:hold\n" + QFile::encodeName(folder.filePath(QStringLiteral("held%1").arg(i)))
                         : picture);
        file.close();
        detail.messages[i].attachments = {
            AttachmentRecord{QStringLiteral("a%1").arg(i), AttachmentKind::image, name, file.fileName(), {}, {}, {}}};
    }
    const std::shared_ptr<DecodingWorkers>& workers = DecodingWorkers::shared();
    view().setThread(detail);
    runScrollSteps();
    showRowsOnScreen();
    // Until both holds have begun, the busy workers may be decoding other cards.
    ASSERT_TRUE(waitUntil([&] {
        return QFile::exists(folder.filePath(QStringLiteral("held0"))) &&
               QFile::exists(folder.filePath(QStringLiteral("held1")));
    }));
    // Nothing else starts while they hold.
    const quint64 sentBefore = workers->decodesSent();

    TranscriptView* transcript = view().transcriptView();
    QScrollBar* bar = transcript->verticalScrollBar();
    // Forty steps take the bar from top to bottom, then more follow while the value is still below
    // a maximum that can move as rows are measured. 1000 steps bound a runaway.
    for (int step = 1; step <= 40 || bar->value() < bar->maximum(); ++step) {
        // Step 10 of 40 sets a quarter of the maximum; from step 40 on, the maximum itself.
        bar->setValue(step >= 40 ? bar->maximum() : bar->maximum() * step / 40);
        showRowsOnScreen();
        ASSERT_LT(step, 1000);
    }
    const QList<int> end = rowsOnScreen(true);
    // The rows shown at the end lie in the second half of the 150 messages.
    ASSERT_GT(end.first(), count / 2);
    // Only the two held decodes are still running, each in a worker process.
    const QList<pid_t> held = workers->busyProcessIds();
    ASSERT_EQ(held.size(), 2);
    // Killing the held processes ends both holds and lets the waiting decodes go on.
    for (const pid_t pid : held)
        ::kill(pid, SIGKILL);
    AttachmentThumbnailProvider::shared().waitForIdle();
    AppTestSupport::settle();
    // New decodes equal the card rows on screen at the end, so no row that was only passed while
    // the workers held was ever sent.
    EXPECT_EQ(workers->decodesSent() - sentBefore, quint64(end.size()));
    for (const int row : end)
        EXPECT_TRUE(showsColour(row, green)) << row;

    const quint64 sentAtEnd = workers->decodesSent();
    // Scrolling back to the middle sends one decode per card row shown there, and each of those
    // rows is drawn green.
    bar->setValue(bar->maximum() / 2);
    showRowsOnScreen();
    const QList<int> middle = rowsOnScreen(true);
    AttachmentThumbnailProvider::shared().waitForIdle();
    AppTestSupport::settle();
    EXPECT_EQ(workers->decodesSent() - sentAtEnd, quint64(middle.size()));
    for (const int row : middle)
        EXPECT_TRUE(showsColour(row, green)) << row;
}
