#include "ImportTestSupport.h"

#include "Models/ConversationArchiveWriter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct ToolRun {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

ToolRun runTool(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral(MORROWLARK_PARSE_ARCHIVE_TOOL), {path});
    process.waitForFinished(60000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

TEST(ParseArchiveToolTest, PrintsTheKindAndTheArchiveOrTheError)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ImportedConversationArchive archive;
    archive.id = QStringLiteral("t1");
    archive.title = QStringLiteral("Trip");
    archive.participants = {{QStringLiteral("p1"), QStringLiteral("Ana")}};
    archive.messages = {ImportedMessage{QStringLiteral("m1"),
                                        QStringLiteral("p1"),
                                        QStringLiteral("Ana"),
                                        false,
                                        QStringLiteral("Hi"),
                                        QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC),
                                        ServiceKind::iMessage,
                                        {},
                                        std::nullopt,
                                        {},
                                        std::nullopt}};
    const QByteArray snapshot = ParsedArchivePayload::snapshot(archive, ImportSourceKind::jsonArchive).rawData;
    QFile file(folder.filePath(QStringLiteral("t1.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(snapshot);
    file.close();

    const ToolRun good = runTool(file.fileName());
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(good.standardOutput, "jsonArchive\n" + snapshot + "\n");
    EXPECT_TRUE(good.standardError.isEmpty());

    const ToolRun missing = runTool(folder.filePath(QStringLiteral("gone.json")));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.standardOutput.isEmpty());
    EXPECT_EQ(missing.standardError, "Could not read `gone.json`: No such file or directory\n");
}

} // namespace
