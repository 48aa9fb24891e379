#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The view model continues on the event loop, so the tests run inside an application object (no widgets);
// the settings, the library folder and the contacts folder live in a private home for the whole run.
int main(int argc, char** argv)
{
    TestSupport::pinTestEnvironment();
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    TestSupport::enterPrivateHome(home.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Morrowlark"));
    QCoreApplication::setApplicationName(QStringLiteral("MorrowlarkTests"));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
