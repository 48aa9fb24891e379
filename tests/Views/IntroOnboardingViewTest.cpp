/*
 * Tests the intro onboarding view on a shared library fixture. It checks which action buttons
 * appear and that each one calls its own action, by click or by Return or Enter. It also checks
 * that the contacts-names switch writes its setting at once, and that the QR link opens a new
 * popup on every click. A pure placement function for that popup is checked against a table of
 * cases, and a contrast test checks that the switch box and the focus rings reach 3:1 in a light
 * and a dark palette. Fixture tests build the view through show(), so layout and visibility are
 * current before widgets are looked up by object name.
 */
#include "Views/IntroOnboardingView.h"
#include "LibraryViewFixture.h"
#include "Views/Components/IPhoneAppQRView.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <cmath>

namespace {

class IntroOnboardingViewTest : public LibraryViewFixture {
protected:
    // Builds the view over the fixture's model with the given callbacks at a fixed 1180 by 760
    // size, shows it and settles so child widgets have their final geometry and visibility; the
    // caller owns the returned view.
    std::unique_ptr<IntroOnboardingView> show(IntroOnboardingView::Actions actions)
    {
        auto view = std::make_unique<IntroOnboardingView>(*m_model, std::move(actions));
        view->resize(1180, 760);
        view->show();
        settle();
        return view;
    }
};

} // namespace

TEST_F(IntroOnboardingViewTest, SendGroupOnlyWithAStoredLibraryAndTheAction)
{
    QStringList calls;
    // Each callback appends its own word, so the order of clicks can be compared with the order of
    // words; the fields are, in order, beginImport, continueWithoutImporting and the send action,
    // as the second view below shows.
    const IntroOnboardingView::Actions actions{[&] { calls.append(QStringLiteral("import")); },
                                               [&] { calls.append(QStringLiteral("open")); },
                                               [&] { calls.append(QStringLiteral("send")); }};
    auto view = show(actions);
    // With no stored conversation yet the send group stays hidden even though a send action is
    // given.
    EXPECT_FALSE(find<QWidget>(*view, "welcomeSendGroup")->isVisible());

    store(QStringLiteral("bea"), QStringLiteral("Bea"), {QStringLiteral("bea@example.org")}, {QStringLiteral("hi")});
    QFuture<void> bootstrap = m_model->bootstrap();
    // The group becomes visible once the model reports a stored conversation, without rebuilding
    // the view.
    ASSERT_TRUE(waitUntil([&] { return m_model->hasStoredConversations(); }));
    EXPECT_TRUE(find<QWidget>(*view, "welcomeSendGroup")->isVisible());

    // Clicking send, import and continue in that order must give send, import, open, which ties
    // each button to its own callback.
    for (const char* name : {"sendToIPhoneButton", "importMessagesButton", "continueWithoutImportingButton"})
        find<QPushButton>(*view, name)->click();
    EXPECT_EQ(calls, QStringList({QStringLiteral("send"), QStringLiteral("import"), QStringLiteral("open")}));
    EXPECT_EQ(find<QPushButton>(*view, "continueWithoutImportingButton")->text(),
              QStringLiteral("Don't Import \u2014 Just Open"));

    // A second view with an empty send action hides the group even though a stored conversation
    // now exists, so both conditions are needed.
    auto withoutSend = show({actions.beginImport, actions.continueWithoutImporting, {}});
    EXPECT_FALSE(find<QWidget>(*withoutSend, "welcomeSendGroup")->isVisible());
    // Waits for the bootstrap future to finish before the fixture's model goes away; the wait's
    // result is not asserted.
    waitUntil([&] { return bootstrap.isFinished(); });
}

TEST_F(IntroOnboardingViewTest, SwitchWritesTheSettingAtOnce)
{
    // Empty actions are enough here; the switch starts unticked and the setting must already be
    // written when click() returns, with no settle in between.
    auto view = show({});
    auto* names = find<QCheckBox>(*view, "welcomeContactsSwitch");
    EXPECT_FALSE(names->isChecked());
    names->click();
    EXPECT_TRUE(m_settings->useContactsNames());
}

TEST_F(IntroOnboardingViewTest, QRLinkOpensAPopupEachTime)
{
    auto view = show({});
    auto* link = find<QPushButton>(*view, "welcomeQRLink");
    // Two rounds check that closing clears the view's popup pointer and that the next click builds
    // and shows a popup again.
    for (int round = 0; round < 2; ++round) {
        link->click();
        settle();
        QFrame* popup = view->qrPopup();
        ASSERT_NE(popup, nullptr);
        EXPECT_TRUE(popup->isVisible());
        EXPECT_TRUE(popup->windowFlags().testFlag(Qt::Popup));
        EXPECT_NE(popup->findChild<IPhoneAppQRView*>(), nullptr);
        EXPECT_NE(popup->findChild<QWidget*>(QStringLiteral("iPhoneAppQRImage")), nullptr);
        // After close and a settle the view reports no popup, so the popup does not outlive its
        // closing.
        popup->close();
        settle();
        EXPECT_EQ(view->qrPopup(), nullptr);
    }
}

// Runs without the fixture, since qrPopupPosition is a static function of the link rectangle, the
// popup size and the available screen area.
TEST(IntroOnboardingViewPlacementTest, TheQRPopupGoesBelowItsLinkOrAboveItAndStaysOnTheScreen)
{
    const QSize popup(234, 210);
    const QRect screen(0, 0, 1366, 768);
    // The expected points fit a popup centred on the link and placed 4 pixels below its bottom
    // edge or above its top. In "room below", the centre is 283 + 118 = 401, giving 401 - 117 =
    // 284, and y is 300 + 17 + 4 = 321. In "no room below", y is 613 - 4 - 210 = 399. At the right
    // edge x is clamped to 1366 - 234 = 1132, and on the second screen to its left edge, 1366.
    // When neither side fits, y is pinned to the area's bottom (300 - 210 = 90) or top (0).
    const struct {
        const char* name;
        QRect available;
        QRect link;
        QPoint position;
    } cases[] = {
        {"room below", screen, {283, 300, 237, 17}, {284, 321}},
        {"no room below", screen, {283, 613, 237, 17}, {284, 399}},
        {"at the right edge", screen, {1300, 300, 60, 16}, {1132, 320}},
        {"at the left edge of a second screen", {1366, 0, 1366, 768}, {1370, 300, 60, 16}, {1366, 320}},
        {"room for neither, more below", {0, 0, 800, 300}, {100, 100, 200, 16}, {83, 90}},
        {"room for neither, more above", {0, 0, 800, 300}, {100, 200, 200, 16}, {83, 0}},
    };
    // Each case's name goes into the failure message so that the failing row can be told apart.
    for (const auto& entry : cases)
        EXPECT_EQ(IntroOnboardingView::qrPopupPosition(entry.link, popup, entry.available), entry.position)
            << entry.name;
}

TEST_F(IntroOnboardingViewTest, CardKeepsItsWidthsAndPlainText)
{
    // At 1800 by 1000 the card and the import button must stay within the view's maximum widths,
    // and every label must use plain text so that no label text is read as rich text.
    auto view = show({});
    view->resize(1800, 1000);
    settle();
    EXPECT_LE(find<QWidget>(*view, "welcomeCard")->width(), IntroOnboardingView::maximumCardWidth);
    EXPECT_LE(find<QWidget>(*view, "importMessagesButton")->width(), IntroOnboardingView::maximumButtonWidth);
    for (const QLabel* label : view->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

// Return presses whichever button of the card has the keyboard's focus.
TEST_F(IntroOnboardingViewTest, ReturnPressesTheFocusedButton)
{
    // A stored conversation makes the send group visible, so all three action buttons can take the
    // focus.
    store(QStringLiteral("bea"), QStringLiteral("Bea"), {QStringLiteral("bea@example.org")}, {QStringLiteral("hi")});
    QFuture<void> bootstrap = m_model->bootstrap();
    ASSERT_TRUE(waitUntil([&] { return m_model->hasStoredConversations(); }));
    QStringList calls;
    auto view = show({[&] { calls.append(QStringLiteral("import")); }, [&] { calls.append(QStringLiteral("open")); },
                      [&] { calls.append(QStringLiteral("send")); }});
    // Key clicks go to the focused widget of the active window, so the test waits for activation,
    // using the shared hang guard as its limit.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), TestSupport::hangGuardMilliseconds));
    const struct {
        const char* button;
        Qt::Key key;
        const char* call;
    } presses[] = {{"sendToIPhoneButton", Qt::Key_Return, "send"},
                   {"importMessagesButton", Qt::Key_Return, "import"},
                   {"continueWithoutImportingButton", Qt::Key_Enter, "open"}};
    for (const auto& [name, key, call] : presses) {
        calls.clear();
        auto* button = find<QPushButton>(*view, name);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, key);
        // Polls rather than checking at once, so the action may run after the key event has been
        // handled.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !calls.isEmpty(); })) << name;
        EXPECT_EQ(calls, QStringList({QString::fromLatin1(call)}));
    }
    // Return on the QR link must open the popup as a click does; the popup is closed afterwards so
    // it does not stay open beyond the test.
    QPushButton* link = find<QPushButton>(*view, "welcomeQRLink");
    link->setFocus(Qt::TabFocusReason);
    QTest::keyClick(link, Qt::Key_Return);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return view->qrPopup() != nullptr; }));
    if (view->qrPopup())
        view->qrPopup()->close();
    waitUntil([&] { return bootstrap.isFinished(); });
}

namespace {

// A fixed dark palette with light text for the second pass of the contrast test; the later palette
// == darkPalette() check relies on equal results from each call.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(40, 40, 42));
    palette.setColor(QPalette::Base, QColor(30, 30, 32));
    palette.setColor(QPalette::Button, QColor(58, 58, 60));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, QColor(235, 235, 240));
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    return palette;
}

// The contrast ratio of two colours as the accessibility guidelines define it.
double contrast(const QColor& first, const QColor& second)
{
    // Relative luminance: each sRGB channel from 0 to 1 is linearised below 0.04045 by dividing
    // and above it by the 2.4 power curve, then weighted 0.2126, 0.7152 and 0.0722.
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](double value) {
            return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    // Adding 0.05 keeps the ratio finite for black, and max over min makes it independent of
    // argument order; white against black gives 1.05 / 0.05 = 21, and equal colours give 1.
    const double a = luminance(first) + 0.05;
    const double b = luminance(second) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

// Pixels along the middle row of a rectangle's leading edge that stand out from another picture's by 3:1.
int standingOut(const QImage& picture, const QImage& against, const QRect& rect, int depth)
{
    int count = 0;
    const int y = rect.center().y();
    // Samples only the rect's centre row, from its left edge for depth pixels; each comparison
    // adds 1 when the two images differ by at least 3:1 at that pixel.
    for (int x = rect.left(); x < rect.left() + depth; ++x)
        count += contrast(picture.pixelColor(x, y), against.pixelColor(x, y)) >= 3.0;
    return count;
}

} // namespace

// In both palettes the unticked names switch has a box to see, and the keyboard's focus on each action button
// is a ring at least two pixels deep that stands out 3:1 from the button without it.
TEST_F(IntroOnboardingViewTest, SwitchAndFocusStandOutInBothPalettes)
{
    store(QStringLiteral("bea"), QStringLiteral("Bea"), {QStringLiteral("bea@example.org")}, {QStringLiteral("hi")});
    QFuture<void> bootstrap = m_model->bootstrap();
    ASSERT_TRUE(waitUntil([&] { return m_model->hasStoredConversations(); }));
    // The original palette is kept so it can be restored after both passes.
    const QPalette original = QApplication::palette();
    for (const QPalette& palette : {original, darkPalette()}) {
        QApplication::setPalette(palette);
        auto view = show({[] {}, [] {}, [] {}});
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), TestSupport::hangGuardMilliseconds));
        // dark only labels the failure messages.
        const bool dark = palette == darkPalette();

        auto* names = find<QCheckBox>(*view, "welcomeContactsSwitch");
        ASSERT_FALSE(names->isChecked());
        QStyleOptionButton option;
        option.initFrom(names);
        // The style gives the indicator's rectangle in the switch's own coordinates, and it is
        // moved into the view's coordinates below by the switch's offset.
        const QRect box = names->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, names);
        const QImage picture = view->grab().toImage();
        // The comparison is a flat fill of the view's Base colour, so the check asks whether at
        // least two pixels along the box's middle row stand out 3:1 from an empty card.
        QImage card(picture.size(), QImage::Format_ARGB32);
        card.fill(view->palette().color(QPalette::Base));
        const QRect boxInView = box.translated(names->mapTo(view.get(), QPoint()));
        EXPECT_GE(standingOut(picture, card, boxInView, box.width()), 2) << "dark " << dark;

        for (const char* name : {"sendToIPhoneButton", "importMessagesButton", "continueWithoutImportingButton"}) {
            auto* button = find<QPushButton>(*view, name);
            // The area starts six pixels outside the button on every side, so the twelve sampled
            // pixels run from six outside the left edge to six inside it, where a ring would lie.
            const QRect around = QRect(button->mapTo(view.get(), QPoint()), button->size()).adjusted(-6, -6, 6, 6);
            // The unfocused picture is taken before any Tab, so the two grabs should differ only
            // by the focus.
            const QImage plain = view->grab().toImage();
            QTest::keyClick(view.get(), Qt::Key_Tab);
            // Tab is pressed from whatever has the focus, up to eight more times, until this
            // button has it, so the test does not depend on the focus order; if it never arrives,
            // the assertion stops the test.
            for (int tabs = 0; tabs < 8 && !button->hasFocus(); ++tabs)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_TRUE(button->hasFocus()) << name;
            const QImage focused = view->grab().toImage();
            EXPECT_GE(standingOut(focused, plain, around, 12), 2) << name << " dark " << dark;
            // Clearing the focus keeps this button's ring out of the next button's unfocused
            // picture.
            button->clearFocus();
        }
    }
    // Restores the application palette that the loop replaced.
    QApplication::setPalette(original);
    waitUntil([&] { return bootstrap.isFinished(); });
}
