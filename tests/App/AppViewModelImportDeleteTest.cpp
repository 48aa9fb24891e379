/*
 * Checks AppViewModel's import and delete paths against the fixture's database: the value each
 * returned future carries, the busy flag, the selection, the listed rows, the status text and the
 * alerts. Failures are caused by creating a temporary SQLite trigger that aborts a matching INSERT
 * or DELETE. Each test drops its trigger once the future has finished, so the fault reaches only
 * the operation under test. Every test waits on the future before checking, so the checks see the
 * state after the operation's completion work has run. Banner lifetimes are measured by advancing
 * the fixture's manual clock to the exact millisecond.
 */
#include "TestMessages.h"
#include "ViewModelFixture.h"

#include <QSignalSpy>

using namespace std::chrono_literals;
using AppTestSupport::conversation;
using TestMessages::Message;

namespace {

// Builds a parsed archive with one message from `other`. The title holds its own curly quotes, so
// announcements show quotes nested inside quotes. The body can be changed so that a trigger
// condition can target only this import.
ParsedArchivePayload newConversation(const QString& id, const QString& other,
                                     const QString& body = QStringLiteral("hi"))
{
    return conversation(id, QStringLiteral("New \u201Cone\u201D"), {other},
                        {Message("n1").body(body).at("2024-06-01T10:00:00-04:00").from(other)});
}

// This must stay equal to the RAISE text in faultTrigger, because the tests compare alert messages
// against it.
const QString injectedFault = QStringLiteral("injected fault");

// Returns SQL for a temp trigger named `name` that runs before `event` whenever `condition` holds.
// It aborts that statement with the injectedFault text, which the view model then shows as its
// alert message.
QString faultTrigger(const QString& name, const QString& event, const QString& condition)
{
    return QStringLiteral("CREATE TEMP TRIGGER %1 BEFORE %2 WHEN %3 BEGIN SELECT RAISE(ABORT, 'injected fault'); END;")
        .arg(name, event, condition);
}

} // namespace

TEST_F(ViewModelFixture, ImportStoresOpensAndAnnouncesTheConversation)
{
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(true);
    // Counts every isBusyChanged emission, so the test can require exactly one switch on and one
    // switch off.
    QSignalSpy busy(m_model.get(), &AppViewModel::isBusyChanged);
    QFuture<std::optional<QString>> imported =
        m_model->importParsedArchive(newConversation(QStringLiteral("new"), QStringLiteral("n@x.org")));
    // Busy is raised as soon as the call is made, before the future has finished.
    EXPECT_TRUE(m_model->isBusy());
    ASSERT_TRUE(AppTestSupport::waitFor(imported));
    EXPECT_EQ(imported.result(), QStringLiteral("new"));
    EXPECT_FALSE(m_model->isBusy());
    EXPECT_EQ(busy.count(), 2);
    EXPECT_EQ(rowIDs().first(), u"new");
    EXPECT_EQ(m_model->selectedThreadID(), u"new");
    // The detail is loaded after the selection changes, so the test polls until the load has
    // arrived.
    ASSERT_TRUE(waitUntil([this] { return m_model->selectedThread().has_value(); }));
    const QString text =
        QStringLiteral("Imported \u201CNew \u201Cone\u201D\u201D. It is ready to read now, and you can "
                       "search all conversations any time.");
    EXPECT_EQ(m_model->statusMessage(), text);
    EXPECT_EQ(m_model->activityStatusBanner(), (ActivityStatusBanner{text, false}));
    // An import banner lasts 4000 ms: it is still shown at 3999 ms and gone at 4000 ms.
    m_clock->advance(3999ms);
    EXPECT_TRUE(m_model->activityStatusBanner());
    m_clock->advance(1ms);
    EXPECT_FALSE(m_model->activityStatusBanner());
}

TEST_F(ViewModelFixture, FailedImportAlertsAndLeavesEverythingInPlace)
{
    // A prior selection that a failed import must leave untouched.
    selectExplicitly(QStringLiteral("solo"));
    refresh(false);
    // The trigger fires only for the body 'boom', so only this import's message insert is aborted.
    execute(faultTrigger(QStringLiteral("fault"), QStringLiteral("INSERT ON messages"),
                         QStringLiteral("NEW.body_text = 'boom'")));
    QFuture<std::optional<QString>> imported = m_model->importParsedArchive(
        newConversation(QStringLiteral("new"), QStringLiteral("n@x.org"), QStringLiteral("boom")));
    ASSERT_TRUE(AppTestSupport::waitFor(imported));
    // The trigger is dropped right after the wait, so no statement that follows in this test hits
    // it.
    execute(QStringLiteral("DROP TRIGGER fault;"));
    EXPECT_EQ(imported.result(), std::nullopt);
    ASSERT_TRUE(m_model->alertInfo());
    EXPECT_EQ(m_model->alertInfo()->title, u"Import Failed");
    EXPECT_EQ(m_model->alertInfo()->message, injectedFault);
    EXPECT_EQ(m_model->selectedThreadID(), u"solo");
    // There are still three rows, so nothing from the failed import was listed.
    EXPECT_EQ(rowIDs().size(), 3);
    EXPECT_EQ(m_model->statusMessage(), AppViewModel::defaultStatusMessage);
    EXPECT_FALSE(m_model->isBusy());
}

TEST_F(ViewModelFixture, ImportJoiningAMergedEntryOpensThatEntry)
{
    // This participant belongs to the fixture's merged entry, so the new conversation joins that
    // entry as a third component instead of becoming a row of its own.
    QFuture<std::optional<QString>> imported =
        m_model->importParsedArchive(newConversation(QStringLiteral("a3"), QStringLiteral("+4155550142")));
    ASSERT_TRUE(AppTestSupport::waitFor(imported));
    ASSERT_EQ(imported.result(), QStringLiteral("a3"));
    EXPECT_EQ(m_model->mergedThreadComponentsByVisibleID().value(mergedID()).size(), 3);
    EXPECT_EQ(m_model->selectedThreadID(), mergedID());
    ASSERT_TRUE(waitUntil([this] { return m_model->selectedThread().has_value(); }));
    EXPECT_EQ(m_model->selectedThread()->id, mergedID());
    EXPECT_EQ(m_model->selectedThread()->messages.size(), 4);
}

TEST_F(ViewModelFixture, DeletingTheSelectedConversation)
{
    // With explicit selection not required, deleting the selected row selects another row
    // automatically.
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
    refresh(false);
    selectExplicitly(QStringLiteral("group"));
    ASSERT_TRUE(AppTestSupport::waitFor(m_model->deleteSelectedThread()));
    EXPECT_EQ(rowIDs(), (QList<QString>{QStringLiteral("solo"), mergedID()}));
    EXPECT_EQ(m_model->statusMessage(), u"Removed \u201CGroup\u201D from your Messages library.");
    EXPECT_EQ(m_model->selectedThreadID(), u"solo"); // auto-selection, the rule being off
    EXPECT_FALSE(m_model->isBusy());
}

TEST_F(ViewModelFixture, DeletingAMergedEntryRemovesEveryPart)
{
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
    refresh(false);
    selectExplicitly(mergedID());
    // The title is read before deleting, because the selected detail is gone afterwards.
    const QString title = m_model->selectedThread()->title;
    ASSERT_TRUE(AppTestSupport::waitFor(m_model->deleteSelectedThread()));
    EXPECT_EQ(rowIDs(), (QList<QString>{QStringLiteral("solo"), QStringLiteral("group")}));
    EXPECT_EQ(m_model->statusMessage(),
              QStringLiteral("Removed \u201C") + title + QStringLiteral("\u201D from your Messages library."));
}

TEST_F(ViewModelFixture, DeletingWhileTheDetailIsStillThePreviousOneDoesNothing)
{
    selectExplicitly(QStringLiteral("solo"));
    m_model->setSelectedThreadID(QStringLiteral("group")); // its load has not run yet
    QSignalSpy busy(m_model.get(), &AppViewModel::isBusyChanged);
    ASSERT_TRUE(AppTestSupport::waitFor(m_model->deleteSelectedThread()));
    EXPECT_EQ(busy.count(), 0);
    // Refreshing from the store shows that all three rows are still stored.
    refresh(false);
    EXPECT_EQ(rowIDs().size(), 3);
    EXPECT_EQ(m_model->statusMessage(), AppViewModel::defaultStatusMessage);
}

TEST_F(ViewModelFixture, MergedDeletionFailingOnItsSecondPartRefreshesWithoutChoosing)
{
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
    refresh(false);
    selectExplicitly(mergedID());
    // parts go in list order: a2, then a1
    execute(
        faultTrigger(QStringLiteral("fault"), QStringLiteral("DELETE ON threads"), QStringLiteral("OLD.id = 'a1'")));
    ASSERT_TRUE(AppTestSupport::waitFor(m_model->deleteSelectedThread()));
    execute(QStringLiteral("DROP TRIGGER fault;"));
    ASSERT_TRUE(m_model->alertInfo());
    EXPECT_EQ(m_model->alertInfo()->title, u"Delete Failed");
    EXPECT_EQ(m_model->alertInfo()->message, injectedFault);
    // a2 is gone and the list says so; a1 stands alone and nothing new was chosen
    EXPECT_EQ(rowIDs(), (QList<QString>{QStringLiteral("solo"), QStringLiteral("a1"), QStringLiteral("group")}));
    EXPECT_EQ(m_model->selectedThreadID(), std::nullopt);
    EXPECT_EQ(m_model->statusMessage(), AppViewModel::defaultStatusMessage);
    EXPECT_FALSE(m_model->isBusy());
}

TEST_F(ViewModelFixture, DeletingEverything)
{
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
    // Loads the list so that the delete-all has rows to clear.
    refresh(true);
    ASSERT_TRUE(AppTestSupport::waitFor(m_model->deleteAllArchives()));
    EXPECT_TRUE(m_model->threads().isEmpty());
    EXPECT_TRUE(m_model->hasStoredConversations());
    EXPECT_EQ(m_model->selectedThreadID(), std::nullopt);
    EXPECT_FALSE(m_model->selectedThread());
    EXPECT_EQ(m_model->statusMessage(), u"Removed all imported conversations from this Mac.");
    EXPECT_FALSE(m_model->isBusy());
}

TEST_F(ViewModelFixture, DeleteAllFailureAlerts)
{
    refresh(false);
    // The condition "1" makes the trigger abort every thread deletion.
    execute(faultTrigger(QStringLiteral("fault"), QStringLiteral("DELETE ON threads"), QStringLiteral("1")));
    ASSERT_TRUE(AppTestSupport::waitFor(m_model->deleteAllArchives()));
    execute(QStringLiteral("DROP TRIGGER fault;"));
    ASSERT_TRUE(m_model->alertInfo());
    EXPECT_EQ(m_model->alertInfo()->title, u"Delete Failed");
    // No row is removed when the first deletion fails.
    EXPECT_EQ(rowIDs().size(), 3);
    EXPECT_FALSE(m_model->isBusy());
}
