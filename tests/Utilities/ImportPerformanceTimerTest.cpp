#include "Utilities/ImportPerformanceTimer.h"
#include "Utilities/MorrowlarkLog.h"

#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

QStringList g_captured;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg)
        g_captured.append(QString::fromUtf8(context.category) + QLatin1Char('|') + message);
}

struct TimingEnvironment {
    explicit TimingEnvironment(const char* value) { qputenv("MORROWLARK_IMPORT_TIMING", value); }
    ~TimingEnvironment() { qunsetenv("MORROWLARK_IMPORT_TIMING"); }
};

QStringList marksWithTiming(const char* value)
{
    const TimingEnvironment environment(value);
    g_captured.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    ImportPerformanceTimer timer(QStringLiteral("bulk"), MorrowlarkLog::importer());
    timer.mark(QStringLiteral("prepare"));
    timer.mark(QStringLiteral("chat"), 42);
    qInstallMessageHandler(previous);
    return g_captured;
}

} // namespace

TEST(ImportPerformanceTimer, LineFormat)
{
    EXPECT_EQ(ImportPerformanceTimer::line(QStringLiteral("bulk"), QStringLiteral("load chat"), 1'500'000'000,
                                           2'250'000'001, 7),
              QStringLiteral("[BriscoImportTiming] bulk load chat delta=1.500000s total=2.250000s items=7"));
    EXPECT_EQ(ImportPerformanceTimer::line(QStringLiteral("a"), QStringLiteral("b"), 0, 0, std::nullopt),
              QStringLiteral("[BriscoImportTiming] a b delta=0.000000s total=0.000000s items=-"));
}

TEST(ImportPerformanceTimer, WritesDebugLinesOnlyWhenSwitchedOnWithExactlyOne)
{
    const QStringList lines = marksWithTiming("1");
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpression format(QStringLiteral(
        R"(^com\.morrowlark\.app\.Import\|\[BriscoImportTiming\] bulk (prepare|chat) delta=\d+\.\d{6}s total=\d+\.\d{6}s items=(-|42)$)"));
    EXPECT_TRUE(format.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("items=-")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" chat ")) && lines[1].endsWith(QStringLiteral("items=42")))
        << lines[1].toStdString();

    EXPECT_TRUE(marksWithTiming("true").isEmpty());
    EXPECT_TRUE(marksWithTiming("01").isEmpty());
    EXPECT_TRUE(marksWithTiming("").isEmpty());
}

TEST(ImportPerformanceTimer, MarksAdvanceOnlyTheirOwnCopy)
{
    const TimingEnvironment environment("1");
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    ImportPerformanceTimer timer(QStringLiteral("copy"), MorrowlarkLog::store());
    const ImportPerformanceTimer copy = timer;
    timer.mark(QStringLiteral("step"));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(timer.enabled());
    EXPECT_GE(timer.lastNanos(), timer.startNanos());
    EXPECT_EQ(copy.lastNanos(), copy.startNanos());
}

TEST(MorrowlarkLog, CategoryNames)
{
    EXPECT_STREQ(MorrowlarkLog::app().categoryName(), "com.morrowlark.app.App");
    EXPECT_STREQ(MorrowlarkLog::importer().categoryName(), "com.morrowlark.app.Import");
    EXPECT_STREQ(MorrowlarkLog::messagesAutoDetect().categoryName(), "com.morrowlark.app.MessagesAutoDetect");
    EXPECT_STREQ(MorrowlarkLog::fullDiskAccess().categoryName(), "com.morrowlark.app.FullDiskAccess");
    EXPECT_STREQ(MorrowlarkLog::migration().categoryName(), "com.morrowlark.app.Migration");
    EXPECT_STREQ(MorrowlarkLog::store().categoryName(), "com.morrowlark.app.Store");
    EXPECT_TRUE(MorrowlarkLog::store().isDebugEnabled());
}
