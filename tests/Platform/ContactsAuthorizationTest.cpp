/*
 * Tests how ContactsAuthorization asks for contacts access, keeps the user's answer and reports
 * its status. The answer lives in QSettings under consentSettingsKey, so each test starts with
 * that key removed and ends with the access prompt cleared. requestAccess reports through a
 * callback: true or false, an open answer (an empty optional), or no call yet while the prompt
 * waits. The cases cover no prompt, a prompt that answers at once, a prompt answered later,
 * forgetting a refusal, and an unreadable contacts folder that blocks everything.
 */
#include "Platform/ContactsAuthorization.h"
#include "Platform/VCardContactStore.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Settings and contacts live in a private folder; the settings path is fixed at the first QSettings use,
// so the folder is set once for the whole run.
class PrivateHome : public ::testing::Environment {
public:
    // Both locations point into the temporary home, so settings and data written by the tests stay
    // out of the user's own folders.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
    }

private:
    // Lives as long as the environment object, which gtest keeps until the run ends, so the folder
    // outlasts every test.
    QTemporaryDir m_home;
};

// Registering during static initialization makes gtest run SetUp before the first test.
[[maybe_unused]] auto* const privateHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

using Reported = std::optional<std::optional<bool>>;
// A report came and it was open: an engaged outer optional holding an empty inner one, unlike
// Reported{}, which means no report at all.
const Reported nothingAsked{std::in_place, std::nullopt};

class ContactsAuthorizationTest : public ::testing::Test {
protected:
    void SetUp() override { QSettings().remove(ContactsAuthorization::consentSettingsKey()); }
    // An empty prompt means no prompt is shown, and clearing it keeps a lambda that captured a
    // finished test's locals from ever being called.
    void TearDown() override { ContactsAuthorization::setAccessPrompt({}); }

    // The answer a request reports; the outer optional is empty while none came.
    static Reported request()
    {
        // Stays empty if the prompt holds its reply for later, since the callback runs only when
        // an answer arrives.
        Reported reported;
        ContactsAuthorization::requestAccess([&reported](std::optional<bool> allowed) { reported = allowed; });
        return reported;
    }
};

using Status = ContactsAuthorization::Status;

} // namespace

TEST_F(ContactsAuthorizationTest, WithoutAPromptNothingIsAskedAndTheAnswerStaysOpen)
{
    EXPECT_EQ(ContactsAuthorization::authorizationStatus(), Status::notDetermined);
    EXPECT_EQ(request(), nothingAsked);
    EXPECT_EQ(ContactsAuthorization::authorizationStatus(), Status::notDetermined);
}

TEST_F(ContactsAuthorizationTest, TheAnswerIsAskedOnceWithTheUsageTextAndKept)
{
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        // Removed at the start of each pass, so the second answer is asked anew and not read back
        // from the first.
        QSettings().remove(ContactsAuthorization::consentSettingsKey());
        int prompts = 0;
        QString shownText;
        ContactsAuthorization::setAccessPrompt([&](const QString& usageText, ContactsAuthorization::Answer reply) {
            ++prompts;
            shownText = usageText;
            reply(answer);
        });
        EXPECT_EQ(request(), std::optional<bool>(answer));
        // The repeated request is answered from the kept value without prompting again, as prompts
        // == 1 confirms.
        EXPECT_EQ(request(), std::optional<bool>(answer));
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(shownText, ContactsAuthorization::usageDescription().value());
        EXPECT_EQ(ContactsAuthorization::authorizationStatus(), answer ? Status::authorized : Status::denied);
    }
}

TEST_F(ContactsAuthorizationTest, AnUnansweredQuestionKeepsNothingAndALaterAnswerIsKept)
{
    ContactsAuthorization::Answer pending;
    ContactsAuthorization::setAccessPrompt(
        [&](const QString&, ContactsAuthorization::Answer reply) { pending = std::move(reply); });
    Reported reported;
    ContactsAuthorization::requestAccess([&reported](std::optional<bool> allowed) { reported = allowed; });
    EXPECT_EQ(reported, std::nullopt) << "nothing is reported before the user answers";
    ASSERT_TRUE(pending);
    // An open reply reports nothingAsked and stores nothing, so the status stays undetermined and
    // a later request prompts again.
    pending(std::nullopt);
    EXPECT_EQ(reported, nothingAsked);
    EXPECT_EQ(ContactsAuthorization::authorizationStatus(), Status::notDetermined);

    ContactsAuthorization::requestAccess([&reported](std::optional<bool> allowed) { reported = allowed; });
    pending(true);
    EXPECT_EQ(reported, std::optional<bool>(true));
    EXPECT_EQ(ContactsAuthorization::authorizationStatus(), Status::authorized);
}

TEST_F(ContactsAuthorizationTest, OnlyARefusalIsForgotten)
{
    // A stored false is forgotten, a stored true survives, and no stored value stays undetermined.
    const struct {
        std::optional<bool> stored;
        Status after;
    } cases[] = {{false, Status::notDetermined}, {true, Status::authorized}, {std::nullopt, Status::notDetermined}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.stored ? (*entry.stored ? "allowed" : "refused") : "open");
        QSettings().remove(ContactsAuthorization::consentSettingsKey());
        if (entry.stored)
            QSettings().setValue(ContactsAuthorization::consentSettingsKey(), *entry.stored);
        ContactsAuthorization::forgetRefusal();
        EXPECT_EQ(ContactsAuthorization::authorizationStatus(), entry.after);
    }
}

TEST_F(ContactsAuthorizationTest, AnUnreadableFolderIsRestrictedAndNeverPrompts)
{
    // Root is not bound by file permissions, so the folder would stay readable and the case
    // couldn't arise.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the super-user";
    const QString folder = VCardContactStore::defaultFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    // An empty permission set denies the owner everything on the contacts folder.
    QFile::setPermissions(folder, QFileDevice::Permissions());
    int prompts = 0;
    ContactsAuthorization::setAccessPrompt([&](const QString&, ContactsAuthorization::Answer reply) {
        ++prompts;
        reply(true);
    });
    EXPECT_EQ(ContactsAuthorization::authorizationStatus(), Status::restricted);
    // A restricted status reports false at once; prompts == 0 shows that the prompt, which would
    // answer true, was never called.
    EXPECT_EQ(request(), std::optional<bool>(false));
    ContactsAuthorization::forgetRefusal();
    EXPECT_EQ(ContactsAuthorization::authorizationStatus(), Status::restricted);
    EXPECT_EQ(VCardContactStore().enumerateContacts(), std::nullopt);
    EXPECT_EQ(prompts, 0);
    // Restores the owner's rights so the temporary home, folder included, can be removed at the
    // end of the run.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
