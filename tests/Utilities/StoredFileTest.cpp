#include "Utilities/StoredFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(StoredFile, OnlyAPathThatIsItsFilesRealPathReachesIt)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    // The temporary folder itself may lie below a link; the cases start from its real path.
    const QString root = QDir(temporary.path()).canonicalPath();
    QDir(root).mkpath(QStringLiteral("folder"));
    QFile file(root + QStringLiteral("/folder/photo.jpg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("abc") == 3);
    file.close();
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/folder/photo.jpg"), root + QStringLiteral("/link.jpg")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/folder"), root + QStringLiteral("/via")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe")).constData(), 0600), 0);

    const struct {
        const char* rest; // after the root
        bool reached;
        bool regular;
    } cases[] = {
        {"/folder/photo.jpg", true, true},
        {"/folder", true, false},
        {"/pipe", true, false},
        {"/link.jpg", false, false},
        {"/via/photo.jpg", false, false},
        {"/folder/../folder/photo.jpg", false, false},
        {"/folder/./photo.jpg", false, false},
        {"//folder/photo.jpg", false, false},
        {"/folder/photo.jpg/", false, false},
        {"/folder/missing.jpg", false, false},
    };
    for (const auto& entry : cases) {
        const QString path = root + QString::fromUtf8(entry.rest);
        for (const StoredFile::Access access : {StoredFile::Access::inspect, StoredFile::Access::read}) {
            // Read access to a FIFO without a writer must not block.
            const StoredFile opened = StoredFile::open(path, access);
            EXPECT_EQ(opened.isOpen(), entry.reached) << entry.rest;
            EXPECT_EQ(opened.isRegularFile(), entry.regular) << entry.rest;
        }
    }
    EXPECT_EQ(StoredFile::open(root + QStringLiteral("/folder/photo.jpg"), StoredFile::Access::read).status().st_size,
              3);
    EXPECT_FALSE(StoredFile::open(QStringLiteral("folder/photo.jpg"), StoredFile::Access::inspect).isOpen());
    EXPECT_FALSE(StoredFile::open(QString(), StoredFile::Access::inspect).isOpen());
}
