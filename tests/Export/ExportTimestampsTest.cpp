#include "Export/ExportTimestamps.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

// The texts are written without Qt's formatter; they must stay the ones it gave, which exported files hold.
TEST(ExportTimestampsTest, TextsAreWhatQtsFormatterGives)
{
    const qint64 milliseconds[] = {
        0,
        1,
        -1,
        -500,
        -86400000,
        951782400000,     // 2000-02-29, a leap day of a century divisible by 400
        4107542399999,    // 2100-02-28, the last day of February in a century without one
        1709647629250,    // 2024-03-05T14:07:09.250
        -62135596800000,  // 0001-01-01T00:00:00, the first instant of four digits
        -62135596800001,  // one millisecond before it: Qt writes nothing
        253402300799999,  // 9999-12-31T23:59:59.999
        253402300800000,  // 10000-01-01: Qt writes nothing
        -210866803200000, // far before the first year
    };
    for (const qint64 value : milliseconds) {
        SCOPED_TRACE(value);
        for (const QDateTime& instant : {QDateTime::fromMSecsSinceEpoch(value, QTimeZone::utc()),
                                         QDateTime::fromMSecsSinceEpoch(value, QTimeZone(3600 * 5 + 1800)),
                                         QDateTime::fromMSecsSinceEpoch(value, Qt::LocalTime)}) {
            EXPECT_EQ(ExportTimestamps::isoSeconds(instant), instant.toUTC().toString(Qt::ISODate));
            EXPECT_EQ(ExportTimestamps::isoMilliseconds(instant), instant.toUTC().toString(Qt::ISODateWithMs));
        }
    }
    EXPECT_EQ(ExportTimestamps::isoSeconds(QDateTime()), QString());
    EXPECT_EQ(ExportTimestamps::isoMilliseconds(QDateTime::fromMSecsSinceEpoch(1709647629250, QTimeZone::utc())),
              QStringLiteral("2024-03-05T14:07:09.250Z"));
}

} // namespace
