/*
 * Checks the command-line diagnostics against a real vCard contacts folder and the stored consent
 * answer. The fixture clears the default contacts folder and the consent setting before each test,
 * and again after it. Tests write cards with writeCards, store an answer with setConsent, then
 * call contactsStatusLines, suffix10AuditLines or run and compare the lines. Where a test must
 * show that a diagnostic never asks for consent, it installs an access prompt that counts its
 * calls and checks the count is still zero.
 */
#include "App/CommandLineDiagnostics.h"
#include "Database/ArchiveStore.h"
#include "Platform/ContactsAuthorization.h"
#include "Platform/LibraryLock.h"
#include "Platform/VCardContactStore.h"

#include "AppTestSupport.h"
#include "TestMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The private home's contacts folder with the given cards and no answer to the consent prompt.
class CommandLineDiagnosticsTest : public ::testing::Test {
protected:
    // Starts every test with no cards and no recorded answer, so the first case of a test sees the
    // unanswered state whatever an earlier test stored.
    void SetUp() override
    {
        QDir(VCardContactStore::defaultFolder()).removeRecursively();
        QSettings().remove(ContactsAuthorization::consentSettingsKey());
    }
    void TearDown() override
    {
        // Drops any counting prompt a test installed; that lambda captures a local of the test,
        // which no longer exists once the test ends.
        ContactsAuthorization::setAccessPrompt({});
        QSettings().remove(ContactsAuthorization::consentSettingsKey());
        // Restores the owner's read, write and search rights before removing the folder; the
        // unreadable-folder test leaves it write-only, and such a folder cannot be listed or
        // emptied.
        QFile::setPermissions(VCardContactStore::defaultFolder(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(VCardContactStore::defaultFolder()).removeRecursively();
    }

    // Writes one minimal vCard 3.0 file per name into a personal subfolder, using the name as both
    // UID and FN and giving every card the same phone number. An ASSERT inside this void helper
    // only returns from the helper, so the calling test goes on after a failure here.
    static void writeCards(const QStringList& names)
    {
        const QString folder = VCardContactStore::defaultFolder() + QStringLiteral("/personal");
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QString& name : names) {
            QFile card(folder + u'/' + name + QStringLiteral(".vcf"));
            ASSERT_TRUE(card.open(QIODevice::WriteOnly));
            card.write((QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:") + name + QStringLiteral("\r\nFN:") + name +
                        QStringLiteral("\r\nTEL:+1 212 555 0100\r\nEND:VCARD\r\n"))
                           .toUtf8());
        }
    }

    // Syncs at once so that code reading the setting through a separate QSettings object sees the
    // new answer.
    static void setConsent(bool granted)
    {
        QSettings settings;
        settings.setValue(ContactsAuthorization::consentSettingsKey(), granted);
        settings.sync();
    }
};

} // namespace

TEST_F(CommandLineDiagnosticsTest, ContactsStatusPrintsTheAnswerAndCountsTheCards)
{
    writeCards({QStringLiteral("Ann"), QStringLiteral("Bo")});
    struct Case {
        const char* name;
        std::optional<bool> consent;
        QList<QString> lines;
    };
    // The cases run in order without a reset: the first sees no stored answer, and each later one
    // overwrites the answer. The expected raw value is 0 with no answer, 2 after a refusal and 3
    // after a grant. Only a grant makes contactsReadAllowed true, yet both written cards count as
    // fetchable in every case.
    const Case cases[] = {
        {"not asked yet",
         std::nullopt,
         {QStringLiteral("contacts-status: authorizationStatus.rawValue = 0"),
          QStringLiteral("contacts-status: contactsReadAllowed = false"),
          QStringLiteral("contacts-status: fetchable contacts = 2")}},
        {"refused",
         false,
         {QStringLiteral("contacts-status: authorizationStatus.rawValue = 2"),
          QStringLiteral("contacts-status: contactsReadAllowed = false"),
          QStringLiteral("contacts-status: fetchable contacts = 2")}},
        {"allowed",
         true,
         {QStringLiteral("contacts-status: authorizationStatus.rawValue = 3"),
          QStringLiteral("contacts-status: contactsReadAllowed = true"),
          QStringLiteral("contacts-status: fetchable contacts = 2")}},
    };
    int prompts = 0;
    // This prompt would grant access if it were ever called; the final zero count shows the status
    // lines only read the stored answer.
    ContactsAuthorization::setAccessPrompt([&prompts](const QString&, ContactsAuthorization::Answer answer) {
        ++prompts;
        answer(true);
    });
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // An empty consent leaves the setting as it is, which for the first case means still
        // cleared by SetUp.
        if (testCase.consent)
            setConsent(*testCase.consent);
        EXPECT_EQ(CommandLineDiagnostics::contactsStatusLines(), testCase.lines);
    }
    EXPECT_EQ(prompts, 0);
}

TEST_F(CommandLineDiagnosticsTest, AnUnreadableContactsFolderIsReportedAsAFailedFetch)
{
    // The test depends on file permissions to block reading, and these do not bind the root user.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the super-user";
    writeCards({QStringLiteral("Ann")});
    // Leaves the owner only write rights on the top folder, so listing it fails. With no answer
    // stored, the expected raw value here is 1 instead of the 0 seen with a readable folder, and
    // the third line names the folder that failed.
    ASSERT_TRUE(QFile::setPermissions(VCardContactStore::defaultFolder(), QFile::WriteOwner));
    const QList<QString> lines = CommandLineDiagnostics::contactsStatusLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0), QStringLiteral("contacts-status: authorizationStatus.rawValue = 1"));
    EXPECT_EQ(lines.at(2), QStringLiteral("contacts-status: fetch failed: The contacts folder ") +
                               VCardContactStore::defaultFolder() + QStringLiteral(" cannot be read."));
}

TEST_F(CommandLineDiagnosticsTest, TheAuditRunsOnTheMainThreadWithoutAskingAndCountsAnUnreadableLibraryAsEmpty)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A plain file placed where a library folder would go, so no library can be created at that
    // path.
    const QString blocked = folder.filePath(QStringLiteral("file-in-the-way"));
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    int prompts = 0;
    ContactsAuthorization::setAccessPrompt([&prompts](const QString&, ContactsAuthorization::Answer answer) {
        ++prompts;
        answer(true);
    });
    // Without a stored answer the audit gives exactly one line, and the prompt count stays at
    // zero, so the audit does not ask.
    EXPECT_EQ(CommandLineDiagnostics::suffix10AuditLines(false, folder.filePath(QStringLiteral("library"))).size(), 1);
    EXPECT_EQ(prompts, 0);

    setConsent(true);
    const QList<QString> zeros{
        QStringLiteral("suffix10-audit: threads audited: 0"),
        QStringLiteral("suffix10-audit: phone handles audited: 0"),
        QStringLiteral("suffix10-audit: handles whose resolution depended on the removed suffix-10 fallback: 0"),
        QStringLiteral("suffix10-audit: threads affected: 0"),
        QStringLiteral("suffix10-audit: no affected threads to reveal."),
    };
    // With consent, a new empty library and a path blocked by a file give the same all-zero
    // report, so an unreadable library is counted as empty and the audit does not fail.
    EXPECT_EQ(CommandLineDiagnostics::suffix10AuditLines(true, folder.filePath(QStringLiteral("library"))), zeros);
    EXPECT_EQ(CommandLineDiagnostics::suffix10AuditLines(true, blocked), zeros);
    // Auditing the free path left the library's SQLite file there.
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("library/morrowlark.sqlite"))).isFile());
}

TEST_F(CommandLineDiagnosticsTest, TheAuditOnlyReadsALibraryAnotherProcessHoldsAndOpensAFreeOneAsItsOwner)
{
    writeCards({QStringLiteral("Ann")});
    setConsent(true);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString library = folder.filePath(QStringLiteral("library"));
    QString inFlight;
    {
        // The store is scoped so that it closes before the audit runs; the one imported
        // conversation with one message gives the audit one thread to count.
        ArchiveStore store(library);
        store
            .importArchive(AppTestSupport::conversation(
                QStringLiteral("ann"), QStringLiteral("Ann"), {QStringLiteral("+1 212 555 0100")},
                {TestMessages::Message("a1").body("hi").at("2024-06-01T10:00:00Z").from("+1 212 555 0100")}))
            .waitForFinished();
        // An empty file in the store's imports directory, standing for an import on its way into
        // place.
        inFlight = QDir(store.importsDirectoryPath()).filePath(QStringLiteral("ann.json.Ab12Cd"));
    }
    QFile written(inFlight);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.close();

    // Held elsewhere, the file may be the holder's snapshot on its way into place; alone, the audit is the owner.
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "free");
        // A fresh lock each pass. The held pass must come first: the free pass opens the library
        // as owner, and the file is gone after it.
        LibraryLock holder;
        if (held) {
            ASSERT_EQ(holder.tryTake(library), LibraryLock::Result::taken);
        }
        const QList<QString> lines = CommandLineDiagnostics::suffix10AuditLines(false, library);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first(), QStringLiteral("suffix10-audit: threads audited: 1"));
        EXPECT_EQ(QFileInfo::exists(inFlight), held);
    }
    // The audit let the lock go when it ended.
    LibraryLock window;
    EXPECT_EQ(window.tryTake(library), LibraryLock::Result::taken);
}

TEST_F(CommandLineDiagnosticsTest, RunPrintsOneLineEachAndEndsWithStatusZero)
{
    writeCards({QStringLiteral("Ann")});
    QString printed;
    QTextStream output(&printed);
    // run writes each line followed by a newline and returns 0.
    EXPECT_EQ(CommandLineDiagnostics::run({CommandLineMode::Kind::contactsStatus, false}, output), 0);
    EXPECT_EQ(printed, QStringLiteral("contacts-status: authorizationStatus.rawValue = 0\n"
                                      "contacts-status: contactsReadAllowed = false\n"
                                      "contacts-status: fetchable contacts = 1\n"));
    printed.clear();
    // A default-constructed mode prints nothing and still returns 0.
    EXPECT_EQ(CommandLineDiagnostics::run({}, output), 0);
    EXPECT_TRUE(printed.isEmpty());
}
