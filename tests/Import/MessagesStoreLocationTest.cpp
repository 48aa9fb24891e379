#include "MessagesStoreTestCase.h"

#include "Import/FullDiskAccessProbe.h"
#include "Import/MessagesStoreLocationResolver.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class MessagesStoreLocationTest : public MessagesStoreTestCase {
protected:
    void SetUp() override
    {
        MessagesStoreTestCase::SetUp();
        m_settings = std::make_unique<QSettings>(homeFolder() + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    }

    MessagesStoreLocationResolver resolver() const { return MessagesStoreLocationResolver(homeFolder(), *m_settings); }
    QString key() const { return QString::fromLatin1(MessagesStoreLocationResolver::bookmarkKey); }

    std::unique_ptr<QSettings> m_settings;
};

using Result = MessagesStoreAutoDetectionResult;

TEST_F(MessagesStoreLocationTest, FindsTheRememberedOrTheDefaultFolder)
{
    const QString defaultFolder = defaultMessagesFolder();
    EXPECT_EQ(resolver().autoDetectionResult(), Result::messagesFolderMissing(defaultFolder));

    QDir().mkpath(defaultFolder);
    EXPECT_EQ(resolver().autoDetectionResult(), Result::ready(defaultFolder));

    const QString chosen = homeFolder() + QStringLiteral("/Copied From Mac/Messages");
    QDir().mkpath(chosen);
    QFile database(chosen + QStringLiteral("/chat.db"));
    ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    database.close();
    resolver().rememberMessagesFolderAccess(database.fileName());
    EXPECT_EQ(m_settings->value(key()).toString(), chosen) << "a chosen chat.db remembers its folder";
    EXPECT_TRUE(resolver().hasSavedMessagesFolderAccess());
    EXPECT_EQ(resolver().autoDetectionResult(), Result::ready(chosen));

    QDir(homeFolder() + QStringLiteral("/Copied From Mac")).removeRecursively();
    EXPECT_EQ(resolver().autoDetectionResult(), Result::ready(defaultFolder));
    EXPECT_TRUE(resolver().hasSavedMessagesFolderAccess()) << "a deleted folder keeps its remembered path";

    m_settings->setValue(key(), QStringLiteral("relative/path"));
    EXPECT_EQ(resolver().autoDetectionResult(), Result::ready(defaultFolder));
    EXPECT_FALSE(resolver().hasSavedMessagesFolderAccess()) << "a value that cannot be restored is forgotten";

    resolver().rememberMessagesFolderAccess(defaultFolder);
    resolver().forgetMessagesFolderAccess();
    EXPECT_FALSE(resolver().hasSavedMessagesFolderAccess());
    resolver().forgetMessagesFolderAccess();
    EXPECT_FALSE(resolver().hasSavedMessagesFolderAccess());
}

TEST_F(MessagesStoreLocationTest, ProbesFullDiskAccessByOpeningTheDatabase)
{
    EXPECT_EQ(FullDiskAccessProbe::currentStatus(homeFolder()), FullDiskAccessStatus::messagesLibraryMissing());

    const QString folder = defaultMessagesFolder();
    QDir().mkpath(folder + QStringLiteral("/chat.db"));
    EXPECT_EQ(FullDiskAccessProbe::currentStatus(homeFolder()), FullDiskAccessStatus::granted())
        << "a directory opens too";
    QDir(folder + QStringLiteral("/chat.db")).removeRecursively();

    QFile database(folder + QStringLiteral("/chat.db"));
    ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    database.write("not a database");
    database.close();
    EXPECT_EQ(FullDiskAccessProbe::currentStatus(homeFolder()), FullDiskAccessStatus::granted());

    if (::geteuid() != 0) {
        ::chmod(QFile::encodeName(database.fileName()).constData(), 0);
        EXPECT_EQ(FullDiskAccessProbe::currentStatus(homeFolder()), FullDiskAccessStatus::denied());
        ::chmod(QFile::encodeName(database.fileName()).constData(), 0600);
    }

    QFile blocker(homeFolder() + QStringLiteral("/Library/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(FullDiskAccessProbe::currentStatus(homeFolder() + QStringLiteral("/Library/file")),
              FullDiskAccessStatus::unknown(ENOTDIR));

    EXPECT_EQ(
        FullDiskAccessProbe::systemSettingsURL().toString(),
        QStringLiteral("x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_AllFiles"));
}

} // namespace
