#include "Views/Components/SheetOverlay.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// An active window whose screen has a field of its own, and sheets put up over it with a field inside.
class SheetOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window.resize(800, 600);
        m_window.show();
        m_window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window, TestSupport::hangGuardMilliseconds));
    }

    // A field of the screen under the sheets, with the focus.
    QLineEdit* focusedScreenField()
    {
        auto* field = new QLineEdit(&m_window);
        field->show();
        field->setFocus();
        EXPECT_TRUE(field->hasFocus());
        return field;
    }

    SheetOverlay* openSheet(QWidget* content)
    {
        auto* sheet = new SheetOverlay(0.3, {QSize(200, 100), QSize(300, 200), 32}, &m_window);
        sheet->setContent(content);
        sheet->show();
        sheet->focusContent();
        return sheet;
    }

    QWidget m_window;
};

} // namespace

// The screen the sheet came over is replaced while the sheet is up, so the focus has nowhere to go back to and is
// still on a field of the sheet when the sheet is deleted, whether it was hidden first (as the root view closes
// its sheets) or not.
TEST_F(SheetOverlayTest, GoesAwayWithTheFocusStillInside)
{
    for (const bool hiddenFirst : {true, false}) {
        QLineEdit* screen = focusedScreenField();
        auto* content = new QWidget;
        auto* field = new QLineEdit(content);
        (new QVBoxLayout(content))->addWidget(field);
        SheetOverlay* sheet = openSheet(content);
        ASSERT_TRUE(field->hasFocus());

        delete screen;
        if (hiddenFirst)
            sheet->hide();
        ASSERT_EQ(QApplication::focusWidget(), field) << hiddenFirst;
        delete sheet;
        EXPECT_EQ(QApplication::focusWidget(), nullptr) << hiddenFirst;
    }
}

// A sheet that comes up while another window of the application has the keyboard, as after a question asked in a
// dialog of its own, gives the focus back to where its own window had it.
TEST_F(SheetOverlayTest, GivesTheFocusBackWithinItsOwnWindow)
{
    QLineEdit* screen = focusedScreenField();
    QLineEdit question;
    question.show();
    question.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&question, TestSupport::hangGuardMilliseconds));
    auto* field = new QLineEdit;
    SheetOverlay* sheet = openSheet(field);
    question.close();
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window, TestSupport::hangGuardMilliseconds));
    ASSERT_TRUE(field->hasFocus());

    sheet->hide();
    EXPECT_TRUE(screen->hasFocus());
    delete sheet;
}
