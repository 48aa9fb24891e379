#include "support/TestSupport.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Widgets need an application object; settings, the library and caches live in a private home.
int main(int argc, char** argv)
{
    TestSupport::pinTestEnvironment();
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    TestSupport::enterPrivateHome(home.path());
    QApplication::setOrganizationName(QStringLiteral("Morrowlark"));
    QApplication::setApplicationName(QStringLiteral("MorrowlarkTests"));
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
