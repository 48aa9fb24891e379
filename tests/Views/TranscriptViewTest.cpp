/*
 * Tests two view behaviours using a manual animation clock and pixel sampling. TranscriptView's
 * arrival pulse is sampled every 5 ms to measure how long the peak is held and the eased shape and
 * length of its fade. DateJumpPopover's two jump-style segments are grabbed as images in both the
 * default and a dark palette, and their fills must differ clearly in either mode.
 */
#include "Views/TranscriptView.h"
#include "Views/DateJumpPopover.h"
#include "Views/MessageBubbleDelegate.h"
#include "Views/TranscriptModel.h"

#include "AppTestSupport.h"
#include "ConversationTestSupport.h"
#include "support/TestSupport.h"

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QImage>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Animation time that moves only when the test says so.
class ManualAnimationDriver : public QAnimationDriver {
public:
    // advance() makes Qt step its running animations, so each call lets them read the new elapsed
    // time.
    void advanceBy(qint64 milliseconds)
    {
        m_elapsed += milliseconds;
        advance();
    }
    // Qt's animations read time from this override, so they see only the milliseconds the test has
    // added.
    qint64 elapsed() const override { return m_elapsed; }

private:
    qint64 m_elapsed = 0;
};

// Sums the absolute red, green and blue differences and ignores alpha, giving a value from 0 to
// 765.
int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Builds a dark palette so the contrast check does not depend on the platform's own theme.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(40, 40, 42));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 240));
    palette.setColor(QPalette::Base, QColor(30, 30, 32));
    palette.setColor(QPalette::Text, QColor(235, 235, 240));
    palette.setColor(QPalette::Button, QColor(58, 58, 60));
    palette.setColor(QPalette::ButtonText, QColor(235, 235, 240));
    palette.setColor(QPalette::Light, QColor(72, 72, 74));
    palette.setColor(QPalette::Midlight, QColor(62, 62, 64));
    palette.setColor(QPalette::Mid, QColor(50, 50, 52));
    palette.setColor(QPalette::Dark, QColor(20, 20, 22));
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

} // namespace

TEST(TranscriptViewTest, TheArrivalPulseHoldsItsPeakThenEasesOut)
{
    using namespace ConversationTestSupport;
    ManualAnimationDriver driver;
    // Installing replaces Qt's default driver, so animations that start after this point follow
    // advanceBy instead of wall time.
    driver.install();
    TranscriptModel model;
    model.setThread(thread({QStringLiteral("You"), QStringLiteral("Ann")},
                           {threadMessage("1").from("Ann").at("2024-03-07T10:00:00-05:00")}));
    MessageBubbleDelegate delegate;
    delegate.setModel(&model);
    TranscriptView view;
    view.setTranscript(&model, &delegate);
    view.resize(600, 400);
    view.show();
    // The pulse starts from a paint, and a window is painted only once it is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, TestSupport::hangGuardMilliseconds));
    AppTestSupport::settle();
    // Focusing message "1" and then notifying the view sets up the pulse, and the repaint that
    // follows starts it.
    delegate.setFocusedMessageID(QStringLiteral("1"));
    view.focusedMessageChanged();
    view.viewport()->repaint();
    // Animations begin running on a later turn of the event loop.
    AppTestSupport::settle();

    // The pulse by the millisecond, from its start until it rests.
    QList<qreal> pulse;
    // Samples every 5 ms, up to 200 samples (1 s). The loop stops once a sample reaches 0, and
    // that zero is kept in the list.
    for (int step = 0; step < 200 && (pulse.isEmpty() || pulse.last() > 0); ++step) {
        pulse.append(view.pulse());
        driver.advanceBy(5);
    }
    driver.uninstall();
    // The first sample below 0.999 marks where the hold ends. For example, 16 full samples times 5
    // ms gives the expected 80 ms.
    const auto fadeStart = std::find_if(pulse.cbegin(), pulse.cend(), [](qreal value) { return value < 0.999; });
    ASSERT_NE(fadeStart, pulse.cend());
    const qsizetype holdSteps = fadeStart - pulse.cbegin();
    EXPECT_NEAR(holdSteps * 5, 80, 10) << "the peak is held for 80 ms";
    // An ease-out fades fastest first: a quarter and a half into the 500 ms fade it is well below a straight line
    // (0.75 and 0.5).
    EXPECT_NEAR(pulse.value(holdSteps + 25), 0.62, 0.04);
    EXPECT_NEAR(pulse.value(holdSteps + 50), 0.32, 0.04);
    // Samples from the fade start through the final zero, times 5 ms, should cover about 500 ms.
    EXPECT_NEAR((pulse.size() - holdSteps) * 5, 500, 15);
}

TEST(DateJumpPopoverTest, TheChosenJumpStyleStandsOutInEitherPalette)
{
    using namespace ConversationTestSupport;
    const ThreadDetail detail = thread({QStringLiteral("You"), QStringLiteral("Ann")},
                                       {threadMessage("1").from("Ann").at("2024-03-07T10:00:00-05:00")});
    for (const bool dark : {false, true}) {
        DateJumpPopover popover;
        if (dark)
            popover.setPalette(darkPalette());
        popover.prepare(detail, detail.messages.first().timestamp, std::nullopt);
        popover.show();
        AppTestSupport::settle();
        // Reads the colour at a point a quarter across and halfway down the segment's grabbed
        // image.
        auto fill = [&](const char* name) {
            auto* segment = popover.findChild<QToolButton*>(QString::fromLatin1(name));
            const QImage image = segment->grab().toImage();
            return image.pixelColor(image.width() / 4, image.height() / 2);
        };
        // The two segments must differ by at least 100 in the default date mode, and again after
        // month is chosen.
        EXPECT_GE(distance(fill("jumpStyleDate"), fill("jumpStyleMonth")), 100) << (dark ? "dark" : "light");
        popover.setMode(DateJumpPopover::Mode::month);
        EXPECT_GE(distance(fill("jumpStyleDate"), fill("jumpStyleMonth")), 100) << (dark ? "dark" : "light");
    }
}
