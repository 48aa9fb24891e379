/*
 * Tests that clearing the application's cache folder removes only a folder proven to lie inside
 * the user's cache folder, together with everything in it. Each test builds a tree in a temporary
 * root: a user cache folder holding our folder with a nested file, a neighbour under the same
 * organization folder and another application's folder, plus a documents folder outside the cache
 * that links can point at. After every clear, expectOthersKept checks that the last three survive.
 * The cases cover refused locations, links inside our folder and on the way to it, a folder whose
 * FolderLock is held, and the default constructor reading the running application's settings.
 */
#include "Platform/AppCacheFolder.h"
#include "Platform/FolderLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Makes any missing parent folders first, then writes one byte, so true means the file exists with
// content; tests also call it after SetUp to add files.
bool makeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// A user's cache folder holding ours, a neighbour's and a folder outside it that links may point to.
class AppCacheFolderTest : public ::testing::Test {
protected:
    // Each ASSERT stops the test before any clearing if the root or a fixture file couldn't be
    // made, so a later "still exists" check can't pass on a file that was never there.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(makeFile(ours() + QStringLiteral("/tmp/nested/export.json")));
        ASSERT_TRUE(makeFile(generic() + QStringLiteral("/Morrowlark/Neighbour/keep")));
        ASSERT_TRUE(makeFile(generic() + QStringLiteral("/other-app/keep")));
        ASSERT_TRUE(makeFile(outside() + QStringLiteral("/keep")));
    }

    // generic is the user's whole cache folder, and ours sits two levels below it (organization,
    // then application), which is the layout the last test expects from the running application's
    // settings.
    QString generic() const { return m_root.filePath(QStringLiteral("cache")); }
    QString ours() const { return generic() + QStringLiteral("/Morrowlark/Morrowlark"); }
    QString outside() const { return m_root.filePath(QStringLiteral("documents")); }

    // Lists the three paths every clear must leave in place: the neighbour under the same
    // organization folder, another application's folder, and the outside file that links point at.
    void expectOthersKept() const
    {
        for (const QString& path : {generic() + QStringLiteral("/Morrowlark/Neighbour/keep"),
                                    generic() + QStringLiteral("/other-app/keep"), outside() + QStringLiteral("/keep")})
            EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    }

private:
    // Removed with its whole tree when the fixture is destroyed, so each test starts from a fresh
    // copy.
    QTemporaryDir m_root;
};

} // namespace

TEST_F(AppCacheFolderTest, OurFolderGoesWithEverythingInItAndNothingElse)
{
    const AppCacheFolder folder(QStringLiteral("Morrowlark"), ours(), generic());
    EXPECT_EQ(folder.path(), ours());
    EXPECT_TRUE(folder.clear());
    EXPECT_FALSE(QFileInfo::exists(ours()));
    expectOthersKept();
    // A second clear finds nothing left to remove and returns false, so false does not only mean
    // refused.
    EXPECT_FALSE(folder.clear());
}

TEST_F(AppCacheFolderTest, AFolderThatIsNotCertainlyOursIsLeftAlone)
{
    struct Case {
        const char* name;
        QString applicationName;
        QString cacheLocation;
    };
    // "cache-old/…" starts with the same text as the cache root, so only a comparison of whole
    // path components rejects it; "/../documents" lexically leaves the root.
    const Case cases[] = {
        {"no application name", QString(), ours()},
        {"the user's whole cache folder", QStringLiteral("Morrowlark"), generic()},
        {"the user's cache folder with a trailing separator", QStringLiteral("Morrowlark"), generic() + u'/'},
        {"outside the user's cache folder", QStringLiteral("Morrowlark"), outside()},
        {"climbing out with ..", QStringLiteral("Morrowlark"), generic() + QStringLiteral("/../documents")},
        {"a sibling whose name starts like the cache folder", QStringLiteral("Morrowlark"),
         generic() + QStringLiteral("-old/Morrowlark")},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const AppCacheFolder folder(testCase.applicationName, testCase.cacheLocation, generic());
        EXPECT_EQ(folder.path(), std::nullopt);
        EXPECT_FALSE(folder.clear());
        // Checking our own nested file after each refused case proves that the refusal removed
        // nothing.
        EXPECT_TRUE(QFile::exists(ours() + QStringLiteral("/tmp/nested/export.json")));
        expectOthersKept();
    }
}

TEST_F(AppCacheFolderTest, LinksAreRemovedAsLinksAndNeverFollowed)
{
    ASSERT_TRUE(QFile::link(outside(), ours() + QStringLiteral("/linked-folder")));
    ASSERT_TRUE(QFile::link(outside() + QStringLiteral("/keep"), ours() + QStringLiteral("/linked-file")));
    EXPECT_TRUE(AppCacheFolder(QStringLiteral("Morrowlark"), ours(), generic()).clear());
    EXPECT_FALSE(QFileInfo::exists(ours()));
    expectOthersKept();

    // Our folder itself a link: the link goes, what it points at stays.
    ASSERT_TRUE(QFile::link(outside(), ours()));
    // When our folder is itself a link to the outside folder, clearing removes the link, and
    // expectOthersKept shows the target's file stays.
    EXPECT_TRUE(AppCacheFolder(QStringLiteral("Morrowlark"), ours(), generic()).clear());
    EXPECT_FALSE(QFileInfo(ours()).isSymLink());
    expectOthersKept();

    // A linked folder on the way: our folder would really be outside, so nothing is touched.
    const QString linkedParent = generic() + QStringLiteral("/Linked");
    ASSERT_TRUE(QFile::link(outside(), linkedParent));
    const AppCacheFolder throughLink(QStringLiteral("Morrowlark"), linkedParent + QStringLiteral("/Morrowlark"),
                                     generic());
    // The target file is created only after the object is built, so the refusal below is checked
    // with a real folder behind the link.
    ASSERT_TRUE(makeFile(outside() + QStringLiteral("/Morrowlark/keep")));
    EXPECT_EQ(throughLink.path(), std::nullopt);
    EXPECT_FALSE(throughLink.clear());
    EXPECT_TRUE(QFile::exists(outside() + QStringLiteral("/Morrowlark/keep")));
}

TEST_F(AppCacheFolderTest, AFolderInsideWhoseLockIsHeldStaysWithEverythingInIt)
{
    // Another process's private Messages copy, locked for as long as that import runs.
    const QString inUse = ours() + QStringLiteral("/MorrowlarkMessagesImport-1");
    ASSERT_TRUE(makeFile(inUse + QStringLiteral("/chat.db")));
    // A non-negative descriptor means the lock is held, and it stays held until that descriptor is
    // closed.
    const int lock = FolderLock::tryLock(inUse);
    ASSERT_GE(lock, 0);
    const AppCacheFolder folder(QStringLiteral("Morrowlark"), ours(), generic());
    // Clear still reports true while the locked subfolder and its file stay; the unlocked tmp
    // subtree is gone.
    EXPECT_TRUE(folder.clear());
    EXPECT_TRUE(QFile::exists(inUse + QStringLiteral("/chat.db")));
    EXPECT_FALSE(QFileInfo::exists(ours() + QStringLiteral("/tmp")));
    expectOthersKept();

    ::close(lock);
    // Once the descriptor is closed the lock is free, and the same object now removes the whole
    // folder.
    EXPECT_TRUE(folder.clear());
    EXPECT_FALSE(QFileInfo::exists(ours()));
}

TEST_F(AppCacheFolderTest, TheRunningApplicationUsesItsCacheLocation)
{
    const QByteArray previousCache = qgetenv("XDG_CACHE_HOME");
    const QString previousOrganization = QCoreApplication::organizationName();
    const QString previousName = QCoreApplication::applicationName();
    qputenv("XDG_CACHE_HOME", generic().toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("Morrowlark"));
    QCoreApplication::setApplicationName(QStringLiteral("Morrowlark"));

    // These are EXPECTs rather than ASSERTs, so the restoring lines below always run and later
    // tests see the previous environment and names.
    EXPECT_EQ(AppCacheFolder().path(), ours());
    EXPECT_TRUE(AppCacheFolder().clear());
    EXPECT_FALSE(QFileInfo::exists(ours()));
    expectOthersKept();

    QCoreApplication::setOrganizationName(previousOrganization);
    QCoreApplication::setApplicationName(previousName);
    qputenv("XDG_CACHE_HOME", previousCache);
}
