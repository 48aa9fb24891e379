/*
 * Checks that ExportSourceFiles copies files and reports their SHA-256 and size correctly across
 * chunk boundaries, with one instance reused for many files. It also checks that BackgroundSha256
 * drops queued data when restarted. Random contents with a fixed seed per file keep every file
 * distinct and every run the same.
 */
#include "Export/ExportSourceFiles.h"
#include "Export/BackgroundSha256.h"
#include "Export/ExportFileManager.h"
#include "ExportTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <random>

#include <gtest/gtest.h>

namespace {

// One mebibyte; the sizes below straddle multiples of it.
constexpr qsizetype chunk = 1024 * 1024;

QByteArray randomBytes(qsizetype size, quint64 seed)
{
    std::mt19937_64 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    // Each 64-bit draw gives its low byte.
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

QString sha256Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The hashing thread and its buffers serve one file after another: small files hashed in place and large ones in
// the background, copied or only hashed, must each get their own bytes and digest.
TEST(ExportSourceFilesTest, CopiesAndChecksumsHoldEveryByteAtEveryChunkBoundary)
{
    QTemporaryDir folder;
    const QDir root(folder.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("copies")));
    const auto fileManager = ExportFileManager::system();
    ExportSourceFiles sources(*fileManager, {});
    // Sizes mix empty, tiny, just under, at and just over a chunk, and many chunks plus a few
    // bytes. The order alternates large and small, so buffers left from one file meet a file of
    // another size.
    const qsizetype sizes[] = {0, 1, 9 * chunk + 5, chunk - 1, chunk, 4 * chunk + 3, chunk + 1, 2, 5 * chunk};
    int index = 0;
    for (const qsizetype size : sizes) {
        for (const bool copied : {true, false}) {
            SCOPED_TRACE(testing::Message() << size << (copied ? " copied" : " hashed"));
            // index rises for every size and mode, giving each file its own name and seed.
            const QByteArray bytes = randomBytes(size, quint64(++index));
            const QString path =
                ExportTestSupport::writeFile(root.filePath(QStringLiteral("%1.bin").arg(index)), bytes);
            if (copied) {
                const QString copy = root.filePath(QStringLiteral("copies/%1.bin").arg(index));
                ASSERT_TRUE(sources.copy(path, copy));
                EXPECT_EQ(contents(copy), bytes);
                // The copy reads the file once, so the same source copied again is not hashed again.
                const QString second = root.filePath(QStringLiteral("copies/%1-again.bin").arg(index));
                ASSERT_TRUE(sources.copy(path, second));
                EXPECT_EQ(contents(second), bytes);
            }
            EXPECT_EQ(sources.sha256(path), sha256Of(bytes));
            EXPECT_EQ(sources.size(path), size);
        }
    }
}

TEST(ExportSourceFilesTest, AHashRestartedMidFileForgetsWhatWasQueued)
{
    BackgroundSha256 hash(16);
    hash.restart(64);
    for (int i = 0; i < 7; ++i) {
        std::fill_n(hash.nextBuffer(), 16, 'x');
        hash.addChunk(16);
    }
    // 83 bytes are fed 16 at a time: five full chunks, then a last chunk of 3 at offset 80.
    const QByteArray bytes = randomBytes(16 * 5 + 3, 7);
    hash.restart(bytes.size());
    for (qsizetype at = 0; at < bytes.size(); at += 16) {
        const qsizetype size = std::min<qsizetype>(16, bytes.size() - at);
        std::copy_n(bytes.constData() + at, size, hash.nextBuffer());
        hash.addChunk(size);
    }
    // Only the 83 bytes after the second restart count; the seven 'x' chunks before it must not.
    EXPECT_EQ(hash.hexResult(), sha256Of(bytes));
    // Afterwards the digest starts afresh.
    EXPECT_EQ(hash.hexResult(), sha256Of({}));
}
