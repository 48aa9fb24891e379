/*
 * Tests the sheet's list side over fake services: search matching, selection kept across
 * filtering, prompts and summaries by scope and list size, the primary button, the list area's
 * states, the static count and title helpers, and display titles and avatars with contacts names
 * on. Each listing is driven by finishing m_services->listings.last() with prepared chats and then
 * waiting for loading to end.
 */
#include "ImportSheetFixture.h"

#include "Contacts/ContactDisplayResolver.h"

namespace {

using Area = ImportSheetModel::ListArea;

// Keeps the listing order, so comparisons also check the order.
QList<qint64> ids(const QList<MessagesChatCandidate>& chats)
{
    QList<qint64> result;
    for (const MessagesChatCandidate& chat : chats)
        result.append(chat.id);
    return result;
}

// Ids run from 1 to count, titled "Chat N", with every other field left at its default.
QList<MessagesChatCandidate> manyChats(int count)
{
    QList<MessagesChatCandidate> chats;
    for (int i = 1; i <= count; ++i) {
        MessagesChatCandidate candidate;
        candidate.id = i;
        candidate.title = QStringLiteral("Chat %1").arg(i);
        chats.append(candidate);
    }
    return chats;
}

} // namespace

class ImportSheetListTest : public ImportSheetFixture {};

// Queries are trimmed and matched without regard to case ("  BEA \n" finds Bea). They also match
// detail lines, so "4 messages" finds chat 2 through "1,234 messages". A whole query must appear
// as one piece, so "book club sms" finds nothing. Accents are not folded away, so "béa" finds
// nothing.
TEST_F(ImportSheetListTest, SearchMatchesRawTitlesLabelsDetailLinesAndServices)
{
    appearWith(threeChats());
    const struct {
        const char16_t* query;
        QList<qint64> expected;
    } cases[] = {
        {u"", {1, 2, 3}},        {u"   ", {1, 2, 3}}, {u"  BEA \n", {1}},     {u"sms", {2}},
        {u"IMESSAGE", {1}},      {u"2023", {2}},      {u"may", {1}},          {u"1,234 messages", {2}},
        {u"4 messages", {1, 2}}, {u"no dates", {3}},  {u"0 messages", {3}},   {u"x@example", {2}},
        {u"+1415", {2}},         {u"(415) 555", {3}}, {u"book club sms", {}}, {u"béa", {}},
    };
    for (const auto& entry : cases) {
        const QString query = QString::fromUtf16(entry.query);
        SCOPED_TRACE(query.toStdString());
        m_sheet->setMessagesSearchText(query);
        EXPECT_EQ(ids(m_sheet->filteredMessagesChats()), entry.expected);
        EXPECT_EQ(m_sheet->isSelectFilteredEnabled(), !entry.expected.isEmpty());
    }
    // The argument is a position in the listing: the third chat, which has no dates and no
    // messages.
    EXPECT_EQ(m_sheet->chatDetailLine(2), QStringLiteral("No dates • 0 messages"));
}

TEST_F(ImportSheetListTest, SelectionSurvivesTheSearchAndCountsHiddenRows)
{
    // Single scope starts with nothing selected, which the first summary counts as zero.
    m_sheet->setImportMode(MessagesImportMode::single);
    appearWith(threeChats());
    EXPECT_EQ(m_sheet->selectionSummary(), QStringLiteral("3 shown • 3 available • 0 selected"));
    EXPECT_FALSE(m_sheet->isClearSelectionEnabled());

    // "b" shows Bea and Book Club; the hidden chat 3 is selected first and stays selected when the
    // shown chats are added, so three are selected.
    m_sheet->setMessagesSearchText(QStringLiteral("b"));
    m_sheet->toggleSelection(3);
    m_sheet->selectFilteredChats();
    EXPECT_EQ(m_sheet->selectionSummary(), QStringLiteral("2 shown • 3 available • 3 selected"));
    m_sheet->toggleSelection(1);
    // Deselecting chat 1 leaves 2 and 3, in that import order.
    EXPECT_EQ(m_sheet->selectedChatIDsInImportOrder(), QList<qint64>({2, 3}));
    m_sheet->clearSelection();
    m_sheet->toggleSelection(2);
    EXPECT_EQ(m_sheet->selectionSummary(), QStringLiteral("2 shown • 3 available • 1 selected"));
    m_sheet->selectAllChats();
    // selectAllChats selects every listed chat, including those hidden by the search.
    EXPECT_EQ(m_sheet->selectedMessagesChatIDs().size(), 3) << "all, not only the shown ones";
    m_sheet->setMessagesSearchText(QStringLiteral("nothing like it"));
    // With no chat shown, selecting the filtered chats is disabled, but selecting all still works.
    EXPECT_FALSE(m_sheet->isSelectFilteredEnabled());
    EXPECT_TRUE(m_sheet->isSelectAllEnabled());
}

// Single scope gives its prompt whatever the count. In all scope, the note about large libraries
// starts at 200 chats and is absent at 199.
TEST_F(ImportSheetListTest, PromptsFollowScopeAndListSize)
{
    const struct {
        MessagesImportMode mode;
        int listed;
        const char16_t* prompt;
    } cases[] = {
        {MessagesImportMode::single, 500, u"Select one conversation or a smaller set."},
        {MessagesImportMode::all, 0, u"Conversations remain separate after import."},
        {MessagesImportMode::all, 199, u"Conversations remain separate after import."},
        {MessagesImportMode::all, 200,
         u"Conversations remain separate after import. Large libraries may take longer on the first pass."},
    };
    for (const auto& entry : cases) {
        m_sheet->setImportMode(entry.mode);
        m_sheet->loadMessagesChats(QStringLiteral("/m"), false);
        m_services->listings.last().finish(manyChats(entry.listed));
        ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
        EXPECT_EQ(m_sheet->selectionPrompt(), QString::fromUtf16(entry.prompt)) << entry.listed;
    }
    // The last case left all scope with 200 listed chats, and they are all selected.
    EXPECT_EQ(m_sheet->selectionSummary(), QStringLiteral("200 shown • 200 available • 200 selected"));
    m_sheet->loadMessagesChats(QStringLiteral("/m"), false);
    m_services->listings.last().finish({});
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
    // An empty listing replaces the counts with this sentence.
    EXPECT_EQ(m_sheet->selectionSummary(), QStringLiteral("No conversations found yet."));
}

TEST_F(ImportSheetListTest, PrimaryButtonTitleSymbolAndState)
{
    m_sheet->loadMessagesChats(QStringLiteral("/m"), false);
    // The button is disabled while the listing is still loading.
    EXPECT_TRUE(m_sheet->primaryActionDisabled()) << "listing";
    m_services->listings.last().finish(manyChats(1234));
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));

    const QString tray = QStringLiteral("tray.and.arrow.down.fill");
    const QString arrow = QStringLiteral("arrow.right.circle.fill");
    const struct {
        MessagesImportMode mode;
        // The selection is reset before each case and then toggled, so each case starts from a
        // known state.
        QList<qint64> selected; // empty with all: every listed chat
        bool everything;
        const char16_t* title;
        QString symbol;
        bool disabled;
    } cases[] = {
        {MessagesImportMode::all, {}, true, u"Import All 1,234 Conversations", tray, false},
        {MessagesImportMode::all, {5, 6}, false, u"Import 2 Conversations", tray, false},
        {MessagesImportMode::all, {5}, false, u"Import 1 Conversation", tray, false},
        {MessagesImportMode::all, {}, false, u"Import Selected Conversations", tray, true},
        {MessagesImportMode::single, {5}, false, u"Open Selected Conversation", arrow, false},
        {MessagesImportMode::single, {5, 6}, false, u"Import 2 Conversations", tray, false},
    };
    for (const auto& entry : cases) {
        m_sheet->setImportMode(entry.mode);
        // selectAllChats makes the "Import All" title; an empty selection disables the button.
        if (entry.everything)
            m_sheet->selectAllChats();
        else
            m_sheet->clearSelection();
        for (qint64 id : entry.selected)
            m_sheet->toggleSelection(id);
        const QString title = QString::fromUtf16(entry.title);
        EXPECT_EQ(m_sheet->primaryButtonTitle(), title);
        EXPECT_EQ(m_sheet->primaryButtonSymbol(), entry.symbol) << title.toStdString();
        EXPECT_EQ(m_sheet->primaryActionDisabled(), entry.disabled) << title.toStdString();
    }
    // Without a folder the button is disabled even with a chat selected.
    m_sheet->forgetSavedMessagesFolderAccess();
    m_sheet->toggleSelection(5);
    EXPECT_TRUE(m_sheet->primaryActionDisabled()) << "no folder";
}

TEST_F(ImportSheetListTest, ListAreaTellsTheStateBeforeAListingExists)
{
    EXPECT_EQ(m_sheet->listArea(), Area::notStarted);
    m_sheet->loadMessagesChats(QStringLiteral("/m"), false);
    // While loading, the folder line already shows the path being listed.
    EXPECT_EQ(m_sheet->listArea(), Area::indexing);
    EXPECT_EQ(m_sheet->folderLine()->title, QStringLiteral("/m"));
    m_services->listings.last().finish({});
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
    // An empty listing falls back to the manual area.
    EXPECT_EQ(m_sheet->listArea(), Area::manualFallback);

    // Names on and the sheet's resolver not read yet: the list waits for the names.
    m_settings->setUseContactsNames(true);
    m_sheet->loadMessagesChats(QStringLiteral("/m"), false);
    m_services->listings.last().finish(threeChats());
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
    // With names on, the listing waits in this area until the sheet's contacts resolver has
    // refreshed.
    EXPECT_EQ(m_sheet->listArea(), Area::loadingContactNames);
    ASSERT_TRUE(AppTestSupport::waitFor(m_sheet->contactsResolver().refresh(false, false)));
    EXPECT_EQ(m_sheet->listArea(), Area::list);
}

TEST_F(ImportSheetListTest, CountsAndNamesOutOfTitles)
{
    const struct {
        int count;
        const char16_t* text;
    } counts[] = {{0, u"0 messages"}, {1, u"1 message"}, {2, u"2 messages"}, {1204, u"1,204 messages"}};
    for (const auto& entry : counts)
        EXPECT_EQ(ImportSheetModel::chatMessageCountText(entry.count), QString::fromUtf16(entry.text));

    const struct {
        const char16_t* raw;
        std::optional<QString> name;
    } titles[] = {
        {u"Ann (ann@example.org)", QStringLiteral("Ann")},
        {u"  Ann Lee ( +1 415 555 0100 ) ", QStringLiteral("Ann Lee")},
        {u"Ann (55-0100)", std::nullopt},           // six digits
        {u"Ann (555-0100)", QStringLiteral("Ann")}, // seven
        {u"Trip (2024)", std::nullopt},
        {u"(ann@example.org)", std::nullopt},
        {u"Ann ()", std::nullopt},
        {u"Ann ) x (", std::nullopt},
        {u"Ann (a) (b@c)", QStringLiteral("Ann")},
        {u"Ann", std::nullopt},
        {u"Ann (١٢٣٤٥٦٧)", QStringLiteral("Ann")}, // numbers of any script
    };
    for (const auto& entry : titles)
        EXPECT_EQ(ImportSheetModel::simplifiedContactTitle(QString::fromUtf16(entry.raw)), entry.name)
            << QString::fromUtf16(entry.raw).toStdString();
}

TEST_F(ImportSheetListTest, DisplayTitlesAndAvatars)
{
    const MessagesChatCandidate named = chat(1, QStringLiteral("Bea"), {QStringLiteral("4155550142")});
    const MessagesChatCandidate decorated = chat(2, QStringLiteral("Ann (ann@example.org)"), {QStringLiteral("You")});
    const MessagesChatCandidate markup = chat(3, QStringLiteral("<b>Bold</b>"), {});
    appearWith({named, decorated, markup});
    // With names off, titles are shown as listed.
    EXPECT_EQ(m_sheet->chatDisplayTitle(named), QStringLiteral("Bea")) << "names off: the raw title";
    EXPECT_EQ(m_sheet->chatDisplayTitle(decorated), QStringLiteral("Ann (ann@example.org)"));

    m_settings->setUseContactsNames(true);
    // Turning names on starts a second listing, which is waited for before the titles are read
    // again.
    ASSERT_TRUE(waitUntil([&] { return m_services->listings.size() == 2; }));
    // With names on, a bare number becomes a formatted phone number, a decorated title loses its
    // handle, and markup stays as plain text.
    EXPECT_EQ(m_sheet->chatDisplayTitle(named), QStringLiteral("(415) 555-0142"));
    EXPECT_EQ(m_sheet->chatDisplayTitle(decorated), QStringLiteral("Ann"));
    EXPECT_EQ(m_sheet->chatDisplayTitle(markup), QStringLiteral("<b>Bold</b>"));

    EXPECT_EQ(
        m_sheet->chatAvatarParticipants(named),
        QList<ImportSheetModel::AvatarParticipant>({{QStringLiteral("(415) 555-0142"), QStringLiteral("4155550142")}}));
    // The only participant is "You", so the avatar takes its name and handle from the title's
    // parentheses.
    const QList<ImportSheetModel::AvatarParticipant> alone = m_sheet->chatAvatarParticipants(decorated);
    ASSERT_EQ(alone.size(), 1);
    EXPECT_EQ(alone[0].displayName, QStringLiteral("Ann"));
    EXPECT_EQ(alone[0].handle, QStringLiteral("ann@example.org"));
}
