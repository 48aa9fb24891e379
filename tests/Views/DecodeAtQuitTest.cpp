#include "Platform/AttachmentThumbnailProvider.h"
#include "Utilities/AbandonableWork.h"
#include "Views/Components/ContactPhotoProvider.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>

namespace {

using Decode = std::function<QImage()>;

// One provider of the application's, made with the decoder and owned by the application object as the shared ones are.
struct Pictures {
    // Asks for the picture at that many pixels; true once its answer is in. The first ask queues its decode.
    std::function<bool(int pixels)> ask;
    std::function<qsizetype()> queuedCount;
    QObject* provider = nullptr;
};

Pictures contactPhotos(const Decode& decode)
{
    auto* provider = new ContactPhotoProvider([decode](const QByteArray&, QSize) { return decode(); }, qApp);
    return {[provider](int pixels) { return provider->photo("photo bytes", pixels).has_value(); },
            [provider] { return provider->queuedCount(); }, provider};
}

Pictures attachmentThumbnails(const Decode& decode)
{
    // Only a file that is there is decoded; the home is the process's own.
    const QString path = QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("photo.jpg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("photo bytes") < 0)
        return {};
    auto* provider = new AttachmentThumbnailProvider([decode](const QString&, QSize) { return decode(); }, qApp);
    const quint64 generation = AttachmentThumbnailProvider::nextGeneration();
    return {[provider, path, generation](int pixels) {
                return provider->thumbnail(path, {pixels, pixels}, 1.0, generation).status !=
                       AttachmentThumbnailProvider::Status::loading;
            },
            [provider] { return provider->queuedCount(); }, provider};
}

// The two steps of the application's quitting that concern decodes: no decode begins once its loop has ended, and the
// process ends with this status while one still runs, after the library closed.
constexpr int quitStatus = 3;
void quit()
{
    AbandonableWork::beginQuitting();
    AbandonableWork::endProcessIfRunning(quitStatus);
}

// A child process runs each case, since quitting lasts for the rest of a process and may end it. The child ends without
// its own teardown, so its private home is made inside a folder that this test removes.
class DecodeAtQuitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_TRUE(m_childTemporaryFolder.isValid());
        m_temporaryFolder = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_childTemporaryFolder.path()));
    }

    void TearDown() override
    {
        if (m_temporaryFolder.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_temporaryFolder);
    }

private:
    QTemporaryDir m_childTemporaryFolder;
    QByteArray m_temporaryFolder;
};

struct ProviderCase {
    const char* name;
    Pictures (*make)(const Decode& decode);
};

void PrintTo(const ProviderCase& kind, std::ostream* stream)
{
    *stream << kind.name;
}

// Quits while the provider's decode is held; ends with 100 if that returns, after the usual teardown.
[[noreturn]] void quitWhileADecodeIsHeld(const ProviderCase& kind)
{
    std::atomic<bool> entered{false};
    // Never released: the decode ends only at the hang guard, which a quit that waited for it would reach.
    QSemaphore held;
    const Pictures pictures = kind.make([&entered, &held] {
        entered = true;
        held.tryAcquire(1, TestSupport::hangGuardMilliseconds);
        return QImage();
    });
    if (!pictures.provider)
        std::exit(1);
    pictures.ask(40);
    if (!TestSupport::waitUntil([&entered] { return entered.load(); }))
        std::exit(1);
    quit();
    // The usual teardown, which waits for the provider's pool.
    delete pictures.provider;
    std::exit(100);
}

// Quits once a decode of each provider has ended; ends with 0 if that returns and no decode starts afterwards.
[[noreturn]] void quitAfterTheDecodesEnded()
{
    std::atomic<int> decodes{0};
    const Decode decode = [&decodes] {
        ++decodes;
        QImage picture(1, 1, QImage::Format_RGB32);
        picture.fill(Qt::red);
        return picture;
    };
    const QList<Pictures> providers{contactPhotos(decode), attachmentThumbnails(decode)};
    bool good = true;
    for (const Pictures& pictures : providers)
        good &= pictures.provider && TestSupport::waitUntil([&pictures] { return pictures.ask(40); });
    quit();
    // Asked for at another size, a picture is queued and left there.
    for (const Pictures& pictures : providers)
        good &= !pictures.ask(64) && pictures.queuedCount() == 1;
    good &= decodes == 2;
    for (const Pictures& pictures : providers)
        delete pictures.provider;
    std::exit(good ? 0 : 1);
}

class HeldDecodeAtQuitTest : public DecodeAtQuitTest, public ::testing::WithParamInterface<ProviderCase> {};

TEST_P(HeldDecodeAtQuitTest, QuittingEndsTheProcessWithItsStatusWhileTheDecodeIsStillHeld)
{
    EXPECT_EXIT(quitWhileADecodeIsHeld(GetParam()), ::testing::ExitedWithCode(quitStatus), "");
}

INSTANTIATE_TEST_SUITE_P(Providers, HeldDecodeAtQuitTest,
                         ::testing::Values(ProviderCase{"contactPhotos", &contactPhotos},
                                           ProviderCase{"attachmentThumbnails", &attachmentThumbnails}),
                         [](const ::testing::TestParamInfo<ProviderCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(DecodeAtQuitTest, AfterTheDecodesEndedQuittingLeavesTheTeardownToRunAndStartsNoOtherDecode)
{
    EXPECT_EXIT(quitAfterTheDecodesEnded(), ::testing::ExitedWithCode(0), "");
}

} // namespace
