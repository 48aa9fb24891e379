/*
 * Checks the download link and the QR image made from it. The link must be an https URL with a
 * host and a fixed path. `qrImage` is a static function, so most tests never build a widget. Its
 * image must scan back to the same text through the external zbarimg scanner. It must be square, a
 * whole number of modules wide, framed by `quietZoneModules` light modules, and null when the text
 * is empty or too long. Only the caption test constructs the view, to read its label by object
 * name.
 */
#include "Views/Components/IPhoneAppQRView.h"
#include "Views/Components/MorrowlarkAppLinks.h"

#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(MorrowlarkAppLinks, PhoneAppPageOnTheBuildsHost)
{
    // Binding to a const reference works whether `iPhoneAppURL` returns a reference or a
    // temporary, since a temporary bound this way lives until the end of the scope.
    const QUrl& url = MorrowlarkAppLinks::iPhoneAppURL();
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_FALSE(url.host().isEmpty());
    EXPECT_EQ(url.path(), QStringLiteral("/iphone"));
}

TEST(IPhoneAppQRView, CodeScansBackToTheExactURL)
{
    // The same fully encoded string is what gets encoded and what the scanner output is compared
    // with, so any encoding difference shows up as a mismatch.
    const QString text = MorrowlarkAppLinks::iPhoneAppURL().toString(QUrl::FullyEncoded);
    const QImage image = IPhoneAppQRView::qrImage(text, 8);
    ASSERT_FALSE(image.isNull());
    // The folder and the PNG inside it are removed when `folder` goes out of scope.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("code.png"));
    ASSERT_TRUE(image.save(path));
    QProcess scan;
    // zbarimg must be on PATH. `-q` suppresses status lines and `--raw` prints only the decoded
    // data, so the trimmed standard output can be compared directly. `--nodbus` turns off its
    // D-Bus output.
    scan.start(QStringLiteral("zbarimg"),
               {QStringLiteral("-q"), QStringLiteral("--raw"), QStringLiteral("--nodbus"), path});
    // If the scanner fails to start or runs past 30 seconds, `waitForFinished` returns false and
    // the test stops here.
    ASSERT_TRUE(scan.waitForFinished(30000));
    EXPECT_EQ(scan.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(scan.readAllStandardOutput()).trimmed(), text);
}

TEST(IPhoneAppQRView, EightPixelModulesInsideAFourModuleQuietZone)
{
    constexpr int scale = 8;
    const QImage image = IPhoneAppQRView::qrImage(QStringLiteral("https://morrowlark.example/iphone"), scale);
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), image.height());
    ASSERT_EQ(image.width() % scale, 0);
    // Example with a 4-module quiet zone: a 21-module symbol at scale 8 is 8 × (21 + 8) = 232
    // pixels wide, and 232 / 8 − 2 × 4 = 21.
    const int modules = image.width() / scale - 2 * IPhoneAppQRView::quietZoneModules;
    EXPECT_EQ((modules - 21) % 4, 0) << "a QR symbol is 21 + 4k modules wide";
    const int quiet = IPhoneAppQRView::quietZoneModules * scale;
    // A pixel counts as dark when its grey level is below the midpoint 128.
    const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
    // Each inner pass tests one pixel in each of the four margins (top rows, left columns, bottom
    // rows, right columns), so every quiet-zone pixel is covered.
    for (int offset = 0; offset < image.width(); ++offset) {
        for (int band = 0; band < quiet; ++band) {
            ASSERT_FALSE(dark(offset, band));
            ASSERT_FALSE(dark(band, offset));
            ASSERT_FALSE(dark(offset, image.width() - 1 - band));
            ASSERT_FALSE(dark(image.width() - 1 - band, offset));
        }
    }
    // The finder pattern's corner module fills its 8 × 8 block exactly.
    for (int y = quiet; y < quiet + scale; ++y)
        for (int x = quiet; x < quiet + scale; ++x)
            EXPECT_TRUE(dark(x, y));
    // The second module along the finder pattern's diagonal belongs to its light ring, so a dark
    // pixel here means the pattern is misplaced or scaled wrongly.
    EXPECT_FALSE(dark(quiet + scale, quiet + scale)); // the pattern's white ring
}

TEST(IPhoneAppQRView, NoCodeForEmptyOrOversizedText)
{
    EXPECT_TRUE(IPhoneAppQRView::qrImage(QString(), 8).isNull());
    // 4000 characters exceed what a single QR symbol holds, so no image is made. 2000 at scale 1
    // must still fit, which places the size limit between the two.
    EXPECT_TRUE(IPhoneAppQRView::qrImage(QString(4000, QLatin1Char('x')), 8).isNull());
    EXPECT_FALSE(IPhoneAppQRView::qrImage(QString(2000, QLatin1Char('x')), 1).isNull());
}

TEST(IPhoneAppQRView, CaptionReadsAsWritten)
{
    IPhoneAppQRView view;
    const auto* caption = view.findChild<QLabel*>(QStringLiteral("iPhoneAppQRCaption"));
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text(), QStringLiteral("Point your iPhone's camera at this code to get Morrowlark for iPhone."));
}
