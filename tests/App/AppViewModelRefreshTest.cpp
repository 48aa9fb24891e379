/*
 * Tests how AppViewModel's refresh settles the visible list and the selection, using the
 * ViewModelFixture helpers refresh, waitUntil, rowIDs and selectExplicitly. A table of RefreshCase
 * rows sets the focus, the explicit-selection rule and an earlier selection, refreshes, waits
 * until the loaded detail matches the selected id, then checks the row order and the selection.
 * The letter "M" in a row is turned into the fixture's merged entry id before it is compared. The
 * other tests cover the published merge maps, how selection loads are deferred and superseded,
 * refresh failure, revealing imported conversations, bootstrap and the store seam.
 */
#include "ViewModelFixture.h"

#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteDatabaseError.h"

#include <QSignalSpy>

namespace {

// One table row. An empty focus ({}) means no focus was set at all, while QSet<QString>{} is a
// focus set with nothing in it; the last row shows that both list every row. An empty
// expectedSelection means nothing may be selected after the refresh.
struct RefreshCase {
    const char* name;
    bool autoSelect;
    bool explicitRule;
    OptionalThreadIDSet focus;
    OptionalString selection; // set before the refresh
    QList<QString> rows;      // "M" stands for the merged entry
    OptionalString expectedSelection;
};

// Lets a table row name the merged entry as "M" without knowing its generated id; every other id
// is returned unchanged.
QString resolved(const QString& id)
{
    return id == u"M" ? ViewModelFixture::mergedID() : id;
}

// Combines the fixture with googletest's parameter access, so each RefreshCase runs against a
// freshly set-up model.
class RefreshRules : public ViewModelFixture, public ::testing::WithParamInterface<RefreshCase> {};

// The unfocused list in its expected order. a1 and a2 have no rows of their own because they
// appear inside the merged entry.
const QList<QString> allRows = {QStringLiteral("solo"), QStringLiteral("M"), QStringLiteral("group")};

} // namespace

TEST_P(RefreshRules, DecidesListAndSelection)
{
    const RefreshCase& c = GetParam();
    // Focus and rule are set before the selection and the refresh, so the refresh applies the
    // case's complete state in one pass.
    m_model->setFocusedThreadIDs(c.focus);
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(c.explicitRule);
    if (c.selection)
        m_model->setSelectedThreadID(resolved(*c.selection));
    refresh(c.autoSelect);
    // The detail loads on a later turn, so the test waits until nothing is selected or the loaded
    // detail carries the selected id; otherwise it could read a stale detail.
    ASSERT_TRUE(waitUntil([this] {
        const OptionalString& id = m_model->selectedThreadID();
        return !id || (m_model->selectedThread() && m_model->selectedThread()->id == *id);
    }));

    QList<QString> expectedRows;
    for (const QString& row : c.rows)
        expectedRows.append(resolved(row));
    EXPECT_EQ(rowIDs(), expectedRows);
    const OptionalString expected =
        c.expectedSelection ? OptionalString(resolved(*c.expectedSelection)) : OptionalString();
    EXPECT_EQ(m_model->selectedThreadID(), expected);
    // With no selection, the conversation search hits and the scroll request must be gone as well
    // as the detail.
    if (expected) {
        ASSERT_TRUE(m_model->selectedThread());
        EXPECT_EQ(m_model->selectedThread()->id, *expected);
    } else {
        EXPECT_FALSE(m_model->selectedThread());
        EXPECT_TRUE(m_model->threadSearchResults().isEmpty());
        EXPECT_FALSE(m_model->scrollRequest());
    }
    // Each case uses the same stored data, so the library always reports conversations and no
    // refresh may raise an alert.
    EXPECT_TRUE(m_model->hasStoredConversations());
    EXPECT_FALSE(m_model->alertInfo());
}

// Each generated test is named after RefreshCase::name, so the names must stay valid googletest
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, RefreshRules,
    ::testing::Values(
        RefreshCase{"autoWithRuleClearsSelection", true, true, {}, QStringLiteral("group"), allRows, {}},
        RefreshCase{"autoSelectsFirstRow", true, false, {}, {}, allRows, QStringLiteral("solo")},
        RefreshCase{
            "autoKeepsListedSelection", true, false, {}, QStringLiteral("group"), allRows, QStringLiteral("group")},
        RefreshCase{
            "autoReplacesVanishedSelection", true, false, {}, QStringLiteral("gone"), allRows, QStringLiteral("solo")},
        RefreshCase{"withoutAutoNoSelectionStaysNone", false, false, {}, {}, allRows, {}},
        RefreshCase{
            "withoutAutoKeepsListedSelection", false, false, {}, QStringLiteral("M"), allRows, QStringLiteral("M")},
        RefreshCase{"withoutAutoDropsVanishedSelection", false, false, {}, QStringLiteral("gone"), allRows, {}},
        // a stored conversation shown inside a merged entry is opened through that entry
        RefreshCase{"storedIDOfMergedEntrySelectsTheEntry",
                    false,
                    false,
                    {},
                    QStringLiteral("a1"),
                    allRows,
                    QStringLiteral("M")},
        RefreshCase{"autoStoredIDOfMergedEntrySelectsTheEntry",
                    true,
                    false,
                    {},
                    QStringLiteral("a2"),
                    allRows,
                    QStringLiteral("M")},
        RefreshCase{"focusShowsOnlyFocusedAndNeverMerges",
                    false,
                    false,
                    QSet<QString>{QStringLiteral("a1")},
                    QStringLiteral("a1"),
                    {QStringLiteral("a1")},
                    QStringLiteral("a1")},
        RefreshCase{"focusOnBothPartsStillMerges",
                    true,
                    false,
                    QSet<QString>{QStringLiteral("a1"), QStringLiteral("a2")},
                    {},
                    {QStringLiteral("M")},
                    QStringLiteral("M")},
        RefreshCase{"emptyFocusShowsEverything", false, false, QSet<QString>{}, {}, allRows, {}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ViewModelFixture, RefreshPublishesMergeMapsAndMergedDetail)
{
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
    refresh(false);
    // The merged entry lists its parts as a2 then a1, and each raw id maps to the visible id that
    // shows it; an unmerged id such as solo maps to itself.
    EXPECT_EQ(m_model->mergedThreadComponentsByVisibleID().value(mergedID()),
              (QList<QString>{QStringLiteral("a2"), QStringLiteral("a1")}));
    EXPECT_EQ(m_model->visibleThreadIDByRawThreadID().value(QStringLiteral("a1")), mergedID());
    EXPECT_EQ(m_model->visibleThreadIDByRawThreadID().value(QStringLiteral("solo")), u"solo");
    EXPECT_EQ(m_model->visibleThreadTitleByID().value(mergedID()), u"(415) 555-0142");
    EXPECT_FALSE(m_model->participantOptions().isEmpty());

    // The rule was switched off above, so this selection loads the merged detail, which holds all
    // three messages of both parts.
    selectExplicitly(mergedID());
    EXPECT_TRUE(m_model->selectedThread()->isMergedThread);
    EXPECT_EQ(m_model->selectedThread()->title, u"(415) 555-0142");
    EXPECT_EQ(m_model->selectedThread()->messages.size(), 3);
}

// The explicit-selection rule is left at the fixture's setting here; a plain setSelectedThreadID
// then ends with no selection and no loaded detail after settling.
TEST_F(ViewModelFixture, LoadingSelectionWithRuleOnClearsItWithoutLoading)
{
    refresh(false);
    m_model->setSelectedThreadID(QStringLiteral("solo"));
    AppTestSupport::settle();
    EXPECT_EQ(m_model->selectedThreadID(), std::nullopt);
    EXPECT_FALSE(m_model->selectedThread());
}

TEST_F(ViewModelFixture, SelectionLoadsOnTheNextTurnOnlyWhenItChanges)
{
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
    QSignalSpy details(m_model.get(), &AppViewModel::selectedThreadChanged);
    QSignalSpy ids(m_model.get(), &AppViewModel::selectedThreadIDChanged);
    m_model->setSelectedThreadID(QStringLiteral("solo"));
    // The setter only records the id; the detail arrives on a later turn, which is why the count
    // is still 0 here.
    EXPECT_EQ(details.count(), 0); // never inside the setter
    ASSERT_TRUE(waitUntil([this] { return m_model->selectedThread().has_value(); }));
    EXPECT_EQ(details.count(), 1);
    // Setting the same id again emits selectedThreadIDChanged a second time but starts no new
    // load, so the detail signal stays at 1.
    m_model->setSelectedThreadID(QStringLiteral("solo"));
    AppTestSupport::settle();
    EXPECT_EQ(ids.count(), 2); // equal values are announced too
    EXPECT_EQ(details.count(), 1);
}

// Two selections in a row: whichever load finishes, the detail in the end is group. The settle
// after the wait gives a late solo result time to land, and it must not replace group.
TEST_F(ViewModelFixture, LaterSelectionWinsOverAnEarlierLoad)
{
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
    m_model->setSelectedThreadID(QStringLiteral("solo"));
    m_model->setSelectedThreadID(QStringLiteral("group"));
    ASSERT_TRUE(waitUntil([this] { return m_model->selectedThread().has_value(); }));
    AppTestSupport::settle();
    EXPECT_EQ(m_model->selectedThread()->id, u"group");
}

TEST_F(ViewModelFixture, RefreshFailureAlertsAndKeepsEverything)
{
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
    refresh(true);
    const QList<QString> before = rowIDs();
    // A failing read: the list query meets a table that is gone.
    execute(QStringLiteral("ALTER TABLE participants RENAME TO participants_gone;"));
    refresh(true);
    execute(QStringLiteral("ALTER TABLE participants_gone RENAME TO participants;"));
    ASSERT_TRUE(m_model->alertInfo());
    EXPECT_EQ(m_model->alertInfo()->title, u"Unable to Refresh Library");
    EXPECT_FALSE(m_model->alertInfo()->message.isEmpty());
    EXPECT_EQ(rowIDs(), before);
    EXPECT_EQ(m_model->selectedThreadID(), u"solo");
}

TEST_F(ViewModelFixture, RevealSelectsTheFirstImportedConversation)
{
    // Revealing a list of ids focuses the list on them and selects the first one.
    ASSERT_TRUE(AppTestSupport::waitFor(m_model->revealImportedLibrary({QStringLiteral("group")}, true)));
    EXPECT_EQ(rowIDs(), QList<QString>{QStringLiteral("group")});
    EXPECT_EQ(m_model->selectedThreadID(), u"group");
    ASSERT_TRUE(waitUntil([this] { return m_model->selectedThread().has_value(); }));

    // An empty list clears the focus (nullopt) and shows all three rows again, while the selection
    // stays on group.
    ASSERT_TRUE(AppTestSupport::waitFor(m_model->revealImportedLibrary({}, true)));
    EXPECT_EQ(m_model->focusedThreadIDs(), std::nullopt);
    EXPECT_EQ(rowIDs().size(), 3);
    EXPECT_EQ(m_model->selectedThreadID(), u"group");
}

// The second bootstrap must not announce a new flow. The flow is welcome even though conversations
// are stored, and bootstrap leaves the thread list unloaded.
TEST_F(ViewModelFixture, BootstrapRunsOnceAndLearnsWhetherTheLibraryHoldsConversations)
{
    QSignalSpy flow(m_model.get(), &AppViewModel::initialAppFlowChanged);
    ASSERT_TRUE(AppTestSupport::waitFor(m_model->bootstrap()));
    EXPECT_EQ(m_model->initialAppFlow(), InitialAppFlow::welcome);
    EXPECT_TRUE(m_model->hasStoredConversations());
    EXPECT_TRUE(m_model->threads().isEmpty());
    ASSERT_TRUE(AppTestSupport::waitFor(m_model->bootstrap()));
    EXPECT_EQ(flow.count(), 1);
}

// store() hands out the fixture's own store. An unknown id yields nullopt rather than an error,
// and solo.result() blocks until that load is done.
TEST_F(ViewModelFixture, StoreSeamReadsOneSummaryAndRunsErasedJobs)
{
    std::shared_ptr<ArchiveStoreInterface> seam = m_model->store();
    EXPECT_EQ(seam.get(), m_store.get());
    QFuture<std::optional<ThreadSummary>> solo = seam->loadThreadSummary(QStringLiteral("solo"));
    QFuture<std::optional<ThreadSummary>> gone = seam->loadThreadSummary(QStringLiteral("gone"));
    ASSERT_TRUE(AppTestSupport::waitFor(gone));
    ASSERT_TRUE(solo.result());
    EXPECT_EQ(solo.result()->messageCount, 4);
    EXPECT_EQ(gone.result(), std::nullopt);

    QString seen;
    // run passes the store's core to the job. An exception thrown inside the job is stored in the
    // future: waitFor still reports it finished, and waitForFinished rethrows the
    // SQLiteDatabaseError.
    QFuture<void> job = seam->run([&seen](ArchiveStoreCore& core) { seen = core.libraryDirectoryPath(); });
    ASSERT_TRUE(AppTestSupport::waitFor(job));
    EXPECT_EQ(seen, seam->libraryDirectoryPath());
    QFuture<void> failing =
        seam->run([](ArchiveStoreCore& core) { core.database().execute(QStringLiteral("BOGUS;")); });
    ASSERT_TRUE(AppTestSupport::waitFor(failing));
    EXPECT_THROW(failing.waitForFinished(), SQLiteDatabaseError);
}
