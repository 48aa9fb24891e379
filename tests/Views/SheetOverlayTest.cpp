#include "Views/Components/SheetOverlay.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// The screen the sheet came over is replaced while the sheet is up, so the focus has nowhere to go back to and is
// still on a field of the sheet when the sheet is deleted, whether it was hidden first (as the root view closes
// its sheets) or not.
TEST(SheetOverlayTest, GoesAwayWithTheFocusStillInside)
{
    for (const bool hiddenFirst : {true, false}) {
        QWidget window;
        window.resize(800, 600);
        auto* screen = new QLineEdit(&window);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        screen->setFocus();
        ASSERT_TRUE(screen->hasFocus());

        auto* sheet = new SheetOverlay(0.3, {QSize(200, 100), QSize(300, 200), 32}, &window);
        auto* content = new QWidget;
        auto* field = new QLineEdit(content);
        (new QVBoxLayout(content))->addWidget(field);
        sheet->setContent(content);
        sheet->show();
        sheet->focusContent();
        ASSERT_TRUE(field->hasFocus());

        delete screen;
        if (hiddenFirst)
            sheet->hide();
        ASSERT_EQ(QApplication::focusWidget(), field) << hiddenFirst;
        delete sheet;
        EXPECT_EQ(QApplication::focusWidget(), nullptr) << hiddenFirst;
    }
}
