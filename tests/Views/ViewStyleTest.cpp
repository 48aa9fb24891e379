#include "Views/Components/ViewStyle.h"
#include "Views/Components/SymbolIcons.h"

#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

TEST(ViewStyleTest, TextStylesKeepTheirProportionToTheApplicationFont)
{
    QFont base;
    base.setPointSizeF(10);
    EXPECT_DOUBLE_EQ(ViewStyle::font(ViewStyle::TextStyle::Body, base).pointSizeF(), 10);
    EXPECT_NEAR(ViewStyle::font(ViewStyle::TextStyle::Title, base).pointSizeF(), 10 * 22.0 / 13, 0.01);
    EXPECT_EQ(ViewStyle::font(ViewStyle::TextStyle::Headline, base).weight(), QFont::DemiBold);

    QFont pixels;
    pixels.setPixelSize(26);
    EXPECT_EQ(ViewStyle::font(ViewStyle::TextStyle::Caption, pixels).pixelSize(), 20);
}

TEST(ViewStyleTest, DarknessFollowsTheWindowColour)
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(127, 127, 127));
    EXPECT_TRUE(ViewStyle::isDark(palette));
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    EXPECT_FALSE(ViewStyle::isDark(palette));
    palette.setColor(QPalette::WindowText, QColor(10, 20, 30));
    EXPECT_EQ(ViewStyle::secondaryText(palette).rgba(), QColor(10, 20, 30, 128).rgba());
}

TEST(SymbolIconsTest, OwnDrawingsAreTintedAndUnknownSymbolsGiveNothing)
{
    const QImage image = SymbolIcons::pixmap(QStringLiteral("person.fill"), 24, QColor(200, 0, 0), 2.0).toImage();
    ASSERT_EQ(image.size(), QSize(48, 48));
    const QColor centre = image.pixelColor(24, 14);
    EXPECT_EQ(centre.red(), 200);
    EXPECT_EQ(centre.green(), 0);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_TRUE(SymbolIcons::icon(QStringLiteral("no.such.symbol"), Qt::black).isNull());
}
