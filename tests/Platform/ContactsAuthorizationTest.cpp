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
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
    }

private:
    QTemporaryDir m_home;
};

[[maybe_unused]] auto* const privateHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

class ContactsAuthorizationTest : public ::testing::Test {
protected:
    void SetUp() override { QSettings().remove(ContactsAuthorization::consentSettingsKey()); }
    void TearDown() override { ContactsAuthorization::setAccessPrompt({}); }
};

using Status = ContactsAuthorization::Status;

} // namespace

TEST_F(ContactsAuthorizationTest, WithoutAPromptNothingIsAskedAndTheAnswerStaysOpen)
{
    EXPECT_EQ(ContactsAuthorization::authorizationStatus(), Status::notDetermined);
    EXPECT_EQ(ContactsAuthorization::requestAccess(), std::nullopt);
    EXPECT_EQ(ContactsAuthorization::authorizationStatus(), Status::notDetermined);
}

TEST_F(ContactsAuthorizationTest, TheAnswerIsAskedOnceWithTheUsageTextAndKept)
{
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        QSettings().remove(ContactsAuthorization::consentSettingsKey());
        int prompts = 0;
        QString shownText;
        ContactsAuthorization::setAccessPrompt([&](const QString& usageText) {
            ++prompts;
            shownText = usageText;
            return answer;
        });
        EXPECT_EQ(ContactsAuthorization::requestAccess(), answer);
        EXPECT_EQ(ContactsAuthorization::requestAccess(), answer);
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(shownText, ContactsAuthorization::usageDescription().value());
        EXPECT_EQ(ContactsAuthorization::authorizationStatus(), answer ? Status::authorized : Status::denied);
    }
}

TEST_F(ContactsAuthorizationTest, AnUnreadableFolderIsRestrictedAndNeverPrompts)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the super-user";
    const QString folder = VCardContactStore::defaultFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile::setPermissions(folder, QFileDevice::Permissions());
    int prompts = 0;
    ContactsAuthorization::setAccessPrompt([&](const QString&) { return ++prompts > 0; });
    EXPECT_EQ(ContactsAuthorization::authorizationStatus(), Status::restricted);
    EXPECT_EQ(ContactsAuthorization::requestAccess(), false);
    EXPECT_EQ(VCardContactStore().enumerateContacts(), std::nullopt);
    EXPECT_EQ(prompts, 0);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
