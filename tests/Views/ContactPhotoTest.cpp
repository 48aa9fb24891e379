#include "Contacts/ContactDisplayResolver.h"
#include "Views/Components/AvatarPainter.h"
#include "Views/Components/ContactPhotoProvider.h"

#include "support/LogCapture.h"
#include "support/TestDecodingWorkers.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString handle = QStringLiteral("+15550100010");
const QString name = QStringLiteral("Iris Vale");

QByteArray png(const QColor& colour)
{
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// The generator of tests/fixtures/contact-photos/huge-progressive.jpg: a progressive JPEG of 16 × 16 pixels whose
// frame header announces 30000 × 30000 at full colour resolution. A decoder that believes it keeps over 5 GB of
// coefficients while it decodes.
QByteArray hugeProgressiveJpeg()
{
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(QColor(200, 60, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(picture);
    const qsizetype frame = bytes.indexOf("\xFF\xC2");
    if (frame < 0)
        return {};
    // Height and width, then the sampling factors of the first component, made 1 × 1 like the others'.
    bytes.replace(frame + 5, 4, QByteArray("\x75\x30\x75\x30", 4));
    bytes[frame + 11] = 0x11;
    return bytes;
}

std::unique_ptr<ContactDisplayResolver> resolverWithPhoto(const QByteArray& photo)
{
    const QString key = QStringLiteral("5550100010");
    return std::make_unique<ContactDisplayResolver>(QHash<QString, QString>{{key, name}}, QHash<QString, QString>(),
                                                    QHash<QString, QString>{{key, QStringLiteral("iris")}},
                                                    QHash<QString, QByteArray>{{key, photo}}, true);
}

QImage paint(AvatarPainter& painter, int diameter)
{
    QImage image(diameter, diameter, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    painter.paint(canvas, QRectF(0, 0, diameter, diameter), {{name, handle}});
    return image;
}

// A provider whose workers count the decodes sent to them.
struct CountingProvider {
    std::shared_ptr<DecodingWorkers> workers = TestSupport::testDecodingWorkers();
    ContactPhotoProvider provider{workers};

    quint64 decodes() const { return workers->decodesSent(); }

    QImage monogram(int diameter)
    {
        AvatarPainter none(nullptr, provider);
        return paint(none, diameter);
    }
};

} // namespace

TEST(ContactPhotoTest, APhotoIsDecodedOffThePaintAndArrivesWithOneRepaint)
{
    CountingProvider photos;
    const QByteArray red = png(Qt::red);
    const auto resolver = resolverWithPhoto(red);
    AvatarPainter painter(resolver.get(), photos.provider);
    QSignalSpy repaints(&painter, &AvatarPainter::photosChanged);

    EXPECT_EQ(paint(painter, 40), photos.monogram(40));
    photos.provider.waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(repaints.count(), 1);
    const QImage shown = paint(painter, 40);
    EXPECT_EQ(shown.pixelColor(20, 20), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0);

    // A refresh of the contacts brings the same photo in new bytes: it shows at once, without a second decode.
    const auto refreshed = resolverWithPhoto(QByteArray(red.constData(), red.size()));
    painter.setResolver(refreshed.get());
    EXPECT_EQ(paint(painter, 40), shown);
    EXPECT_EQ(photos.decodes(), 1u);
}

TEST(ContactPhotoTest, APhotoThatDoesNotDecodeStaysAMonogramAndIsNeverDecodedAgain)
{
    const QByteArray generated = hugeProgressiveJpeg();
    TestSupport::writeFuzzSeed(QStringLiteral("fuzz_thumbnail_decoder"), QStringLiteral("huge-progressive.jpg"),
                               generated);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"progressive JPEG announcing 30000 x 30000", generated},
        {"the committed copy of it", TestSupport::readFixture(QStringLiteral("contact-photos/huge-progressive.jpg"))},
        {"bytes that are no picture", QByteArray("PHOTO")},
        {"a photo whose decode ended its worker", QByteArray("test:abort")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_FALSE(entry.bytes.isEmpty());
        const LogCapture log("com.morrowlark.app.App", QtWarningMsg);
        CountingProvider photos;
        const auto resolver = resolverWithPhoto(entry.bytes);
        AvatarPainter painter(resolver.get(), photos.provider);
        QSignalSpy repaints(&painter, &AvatarPainter::photosChanged);

        EXPECT_EQ(paint(painter, 40), photos.monogram(40));
        photos.provider.waitForIdle();
        // Painted again and again, and at a group tile's diameter, it is not tried again.
        for (const int diameter : {40, 40, 18})
            EXPECT_EQ(paint(painter, diameter), photos.monogram(diameter)) << diameter;
        EXPECT_EQ(photos.provider.queuedCount(), 0);
        photos.provider.waitForIdle();
        EXPECT_EQ(photos.decodes(), 1u);
        EXPECT_EQ(repaints.count(), 1);
        EXPECT_EQ(log.lines().size(), entry.bytes.startsWith("test:") ? 1 : 0);
    }
}
