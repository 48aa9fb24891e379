#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The sync engine reports through queued signals and the name resolutions refresh contacts through the event
// loop, so the tests run inside an application object, one with fonts for the PDF fixtures of the mobile archive;
// settings and contacts live in a private home.
int main(int argc, char** argv)
{
    TestSupport::pinTestEnvironment();
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("Morrowlark"));
    QCoreApplication::setApplicationName(QStringLiteral("MorrowlarkTests"));
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
