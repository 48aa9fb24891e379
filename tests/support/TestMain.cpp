#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The build chooses per test binary (morrowlark_add_test's APPLICATION and PRIVATE_HOME) which application
// object the tests run inside: none, or the plainest class that has what they touch: the event loop
// (QCoreApplication), fonts and the clipboard (QGuiApplication), or widgets (QApplication).
#define MORROWLARK_TEST_NO_APPLICATION 0
#define MORROWLARK_TEST_CORE_APPLICATION 1
#define MORROWLARK_TEST_GUI_APPLICATION 2
#define MORROWLARK_TEST_WIDGETS_APPLICATION 3

#if MORROWLARK_TEST_APPLICATION == MORROWLARK_TEST_WIDGETS_APPLICATION
#include <QApplication>
#include <QStyleFactory>
using TestApplication = QApplication;
#elif MORROWLARK_TEST_APPLICATION == MORROWLARK_TEST_GUI_APPLICATION
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#elif MORROWLARK_TEST_APPLICATION == MORROWLARK_TEST_CORE_APPLICATION
using TestApplication = QCoreApplication;
#endif

// The main of every test executable without a main of its own.
int main(int argc, char** argv)
{
    TestSupport::pinTestEnvironment();
#if MORROWLARK_TEST_PRIVATE_HOME
    // Settings, the library, contacts and caches live in a private home for the whole run, never the user's.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    TestSupport::enterPrivateHome(home.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Morrowlark"));
    QCoreApplication::setApplicationName(QStringLiteral("MorrowlarkTests"));
#endif
#if MORROWLARK_TEST_APPLICATION != MORROWLARK_TEST_NO_APPLICATION
    TestApplication app(argc, argv);
#endif
#if MORROWLARK_TEST_APPLICATION == MORROWLARK_TEST_WIDGETS_APPLICATION
    // One style on every machine, so sizes and colours the view tests measure do not follow the desktop's.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
