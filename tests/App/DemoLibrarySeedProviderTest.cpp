/*
 * Checks DemoLibrarySeedProvider against a temporary bundle folder: finding the demo Messages
 * folder, preparing a demo archive's names and attachments, and how an import sheet behaves once a
 * demo provider is set. The fixture creates a bundle folder and a sibling outside folder, so tests
 * can show that lookups stay inside the bundle. Small helpers create empty files, capture the
 * resource name carried by a thrown DemoLibrarySeedError, and build attachments with a given file
 * name and local path. Expected paths are compared in canonical form.
 */
#include "App/DemoLibrarySeedProvider.h"
#include "ImportSheetFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

void touch(const QString& path)
{
    // Creates the parent folders first, because QFile does not create them when opening.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Returns the name carried by the error, or a marker string when nothing is thrown, so a missing
// throw shows up as a mismatch and not as an escaped exception.
QString thrownName(const DemoLibrarySeedProvider& provider)
{
    try {
        provider.bundledMessagesFolderURL();
    } catch (const DemoLibrarySeedError& error) {
        return error.resourceName();
    }
    return QStringLiteral("(nothing thrown)");
}

ImportedAttachment attachment(const QString& filename, std::optional<QString> localPath)
{
    ImportedAttachment result;
    result.id = QStringLiteral("a");
    result.filename = filename;
    result.localPath = std::move(localPath);
    return result;
}

} // namespace

class DemoLibrarySeedProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        QDir().mkpath(bundle());
        QDir().mkpath(m_root.filePath(QStringLiteral("outside")));
    }
    QString bundle() const { return m_root.filePath(QStringLiteral("bundle")); }
    // Canonical paths resolve symbolic links, which keeps comparisons valid when the temporary
    // folder is reached through a link.
    QString canonical(const QString& path) const { return QFileInfo(path).canonicalFilePath(); }

    QTemporaryDir m_root;
};

TEST_F(DemoLibrarySeedProviderTest, FindsTheDemoFolderInsideTheBundleOnly)
{
    QDir().mkpath(bundle() + QStringLiteral("/Demo/Messages"));
    QDir().mkpath(bundle() + QStringLiteral("/Messages"));
    EXPECT_EQ(DemoLibrarySeedProvider(bundle(), QStringLiteral("Demo/Messages")).bundledMessagesFolderURL(),
              canonical(bundle() + QStringLiteral("/Demo/Messages")));
    // Leading and trailing slashes in the name are ignored, so the name /Messages/ finds the
    // Messages folder.
    EXPECT_EQ(DemoLibrarySeedProvider(bundle(), QStringLiteral("/Messages/")).bundledMessagesFolderURL(),
              canonical(bundle() + QStringLiteral("/Messages")));

    // An empty name, a name of slashes only, a missing folder, and names that climb out of the
    // bundle with .. all throw, and the error carries the name exactly as given.
    for (const QString& name : {QString(), QStringLiteral("///"), QStringLiteral("Nowhere"),
                                QStringLiteral("../outside"), QStringLiteral("Demo/../../outside")})
        EXPECT_EQ(thrownName(DemoLibrarySeedProvider(bundle(), name)), name);
    // The description quotes the resource name between backticks.
    EXPECT_EQ(DemoLibrarySeedError(QStringLiteral("Demo/Messages")).errorDescription(),
              QStringLiteral("Morrowlark couldn’t find the bundled demo Messages data named `Demo/Messages`."));

    // Without the named folder, a chat.db at the bundle's top stands for it.
    touch(bundle() + QStringLiteral("/chat.db"));
    EXPECT_EQ(DemoLibrarySeedProvider(bundle(), QStringLiteral("Nowhere")).bundledMessagesFolderURL(),
              canonical(bundle()));
}

TEST_F(DemoLibrarySeedProviderTest, TheOnePersonTakesTheTitleAndEveryoneStays)
{
    // Builds a payload with one message per person, each sent under that person's display name at
    // one fixed timestamp, plus a source kind and chat GUID that the cases later check are kept.
    const auto payloadWith = [](const QString& title, const QList<ImportedParticipant>& people) {
        ParsedArchivePayload payload;
        payload.archive.id = QStringLiteral("demo-1");
        payload.archive.title = title;
        payload.archive.participants = people;
        for (const ImportedParticipant& person : people) {
            ImportedMessage message;
            message.id = person.id;
            message.senderID = person.id;
            message.senderDisplayName = person.displayName;
            message.timestamp = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
            payload.archive.messages.append(message);
        }
        payload.sourceKind = ImportSourceKind::messagesMacBeta;
        payload.sourceChatGUID = QStringLiteral("iMessage;-;+15550100");
        return payload;
    };
    // The current user's display name has spaces around it, to show that it is kept untrimmed.
    const ImportedParticipant you{QStringLiteral("me"), QStringLiteral(" you ")};
    const ImportedParticipant tobin{QStringLiteral("p1"), QStringLiteral("+15550100")};
    const ImportedParticipant ada{QStringLiteral("p2"), QStringLiteral("ada@example.org")};
    const DemoLibrarySeedProvider provider(bundle(), QStringLiteral("Messages"));

    // With exactly one other participant, the trimmed title replaces that person's display name
    // both in the participant list and on their messages; a title of spaces, a word and a newline
    // gives just the word. A group or a blank title leaves every name as it was. The current
    // user's name is never changed.
    const struct {
        const char* name;
        QString title;
        QList<ImportedParticipant> people;
        QList<QString> names;
    } cases[] = {
        {"one other", QStringLiteral("  Tobin \n"), {you, tobin}, {QStringLiteral(" you "), QStringLiteral("Tobin")}},
        {"group",
         QStringLiteral("Tobin"),
         {you, tobin, ada},
         {QStringLiteral(" you "), QStringLiteral("+15550100"), QStringLiteral("ada@example.org")}},
        {"blank title", QStringLiteral("  "), {you, tobin}, {QStringLiteral(" you "), QStringLiteral("+15550100")}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const ParsedArchivePayload prepared =
            provider.preparingDemoArchive(payloadWith(entry.title, entry.people), bundle());
        QList<QString> names;
        QList<QString> senders;
        for (const ImportedParticipant& person : prepared.archive.participants)
            names.append(person.displayName);
        for (const ImportedMessage& message : prepared.archive.messages)
            senders.append(message.senderDisplayName);
        EXPECT_EQ(names, entry.names);
        EXPECT_EQ(senders, entry.names);
        EXPECT_EQ(prepared.archive.title, entry.title) << "the title itself stays untrimmed";
        EXPECT_EQ(prepared.sourceKind, ImportSourceKind::messagesMacBeta);
        EXPECT_EQ(prepared.sourceChatGUID, QStringLiteral("iMessage;-;+15550100"));
        // The last expected name turns up in rawData, which shows the raw snapshot is rebuilt from
        // the changed archive.
        EXPECT_TRUE(prepared.rawData.contains(entry.names.last().toUtf8())) << "the snapshot is rebuilt";
    }
}

TEST_F(DemoLibrarySeedProviderTest, AttachmentsAreLookedUpByTheirLastComponentInsideTheFolders)
{
    // Files sit in nested Attachments folders, at the top of the resources folder and at the
    // bundle root. One more file lies outside both folders and can be reached only through a
    // symbolic link inside the resources folder.
    const QString resources = bundle() + QStringLiteral("/Messages");
    touch(resources + QStringLiteral("/Attachments/IM/IMG_1.jpg"));
    touch(resources + QStringLiteral("/Attachments/note.txt"));
    touch(resources + QStringLiteral("/top.png"));
    touch(bundle() + QStringLiteral("/bundled.gif"));
    touch(m_root.filePath(QStringLiteral("outside/secret.txt")));
    QFile::link(m_root.filePath(QStringLiteral("outside/secret.txt")), resources + QStringLiteral("/link.txt"));
    const DemoLibrarySeedProvider provider(bundle(), QStringLiteral("Messages"));

    // Lookup uses the last component of localPath, or the trimmed file name when the path is
    // missing, blank or ends in a slash. It searches the resources folder and its subfolders, then
    // the bundle. Dot names, names with a separator or a NUL, blank names, missing files and a
    // link that resolves outside the folders all give no result.
    const struct {
        const char* name;
        ImportedAttachment attachment;
        std::optional<QString> found;
    } cases[] = {
        {"deep local path",
         attachment(QStringLiteral("x"), QStringLiteral("/Users/t/Library/Messages/Attachments/a/b/IMG_1.jpg")),
         resources + QStringLiteral("/Attachments/IM/IMG_1.jpg")},
        {"file name when no path", attachment(QStringLiteral("  note.txt "), std::nullopt),
         resources + QStringLiteral("/Attachments/note.txt")},
        {"top of the folder", attachment(QStringLiteral("top.png"), QStringLiteral("   ")),
         resources + QStringLiteral("/top.png")},
        {"the bundle last", attachment(QStringLiteral("bundled.gif"), std::nullopt),
         bundle() + QStringLiteral("/bundled.gif")},
        {"a path ending in a slash falls back to the name",
         attachment(QStringLiteral("top.png"), QStringLiteral("/a/b/")), resources + QStringLiteral("/top.png")},
        {"missing", attachment(QStringLiteral("none.png"), std::nullopt), std::nullopt},
        {"dot dot", attachment(QStringLiteral(".."), std::nullopt), std::nullopt},
        {"dot", attachment(QStringLiteral("."), QStringLiteral("/x/.")), std::nullopt},
        {"separator in the name", attachment(QStringLiteral("../outside/secret.txt"), std::nullopt), std::nullopt},
        {"NUL", attachment(QStringLiteral("top.png") + QChar(u'\0') + QStringLiteral("x"), std::nullopt), std::nullopt},
        {"link out of the folder", attachment(QStringLiteral("link.txt"), std::nullopt), std::nullopt},
        {"blank", attachment(QStringLiteral("  "), std::nullopt), std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::optional<QString> found = provider.bundledAttachmentPath(entry.attachment, resources);
        EXPECT_EQ(found, entry.found ? std::optional<QString>(canonical(*entry.found)) : std::nullopt);
    }

    // Preparing an archive swaps in each attachment's found path and leaves localPath as it was
    // when nothing is found.
    ParsedArchivePayload payload;
    payload.archive.id = QStringLiteral("demo");
    payload.archive.attachments = {attachment(QStringLiteral("IMG_1.jpg"), QStringLiteral("/far/IMG_1.jpg")),
                                   attachment(QStringLiteral("none.png"), QStringLiteral("/far/none.png"))};
    const ParsedArchivePayload prepared = provider.preparingDemoArchive(payload, resources);
    EXPECT_EQ(prepared.archive.attachments[0].localPath,
              canonical(resources + QStringLiteral("/Attachments/IM/IMG_1.jpg")));
    EXPECT_EQ(prepared.archive.attachments[1].localPath, QStringLiteral("/far/none.png"));
}

class DemoImportSheetTest : public ImportSheetFixture {};

// With a demo provider set, the sheet lists the canonical demo folder at once and turns contacts
// off for listing even though the setting is on. It also hides the folder and forget buttons and
// shows demo wording in place of the usual prompts.
TEST_F(DemoImportSheetTest, ADemoProviderReplacesTheLookupAndPreparesEveryImport)
{
    QTemporaryDir bundle;
    QDir().mkpath(bundle.filePath(QStringLiteral("Demo")));
    m_model->setDemoLibrarySeedProvider(
        std::make_shared<DemoLibrarySeedProvider>(bundle.path(), QStringLiteral("Demo")));
    m_settings->setUseContactsNames(true);
    const QString folder = QFileInfo(bundle.filePath(QStringLiteral("Demo"))).canonicalFilePath();

    appearWith(threeChats());
    EXPECT_EQ(m_services->calls, QStringList({QStringLiteral("list ") + folder}));
    EXPECT_FALSE(m_services->listings[0].useContacts);
    EXPECT_EQ(m_sheet->contactsMessage(), QStringLiteral("This demo build uses only the bundled Tobin conversations."));
    EXPECT_TRUE(m_sheet->selectionPrompt().startsWith(QStringLiteral("This demo build contains four bundled")));
    EXPECT_FALSE(m_sheet->folderButton().shown);
    EXPECT_FALSE(m_sheet->forgetButton().shown);

    m_sheet->loadMessagesChats(folder, false);
    // Finishes the pending listing so that the sheet stops loading before the remembered state is
    // checked.
    m_services->listings.last().finish(threeChats());
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
    EXPECT_FALSE(m_services->remembered) << "a demo folder is never remembered";

    m_sheet->clearSelection();
    m_sheet->toggleSelection(1);
    // Contacts access is left undecided; the import still makes no request, asks for preparation,
    // and keeps contacts off.
    m_services->contactsState = MessagesContactAccessState::notDetermined;
    m_sheet->importSelectedMessagesChats();
    ASSERT_TRUE(waitUntil([&] { return m_services->singles.size() == 1; }));
    EXPECT_TRUE(m_services->contactRequests.isEmpty()) << "no Contacts request in demo mode";
    ASSERT_TRUE(m_services->singles[0].prepare);
    EXPECT_FALSE(m_services->singles[0].useContacts);

    // A provider whose folder is gone leaves the normal lookup.
    QDir(folder).removeRecursively();
    EXPECT_FALSE(m_sheet->isDemoImport());
}
