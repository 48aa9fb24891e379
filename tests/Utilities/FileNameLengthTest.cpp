#include "Utilities/FileNameLength.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

namespace {

QString repeated(const QString& piece, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

bool endsAtGraphemeBoundary(const QString& whole, qsizetype length)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
    finder.setPosition(length);
    return finder.isAtBoundary();
}

} // namespace

TEST(FileNameLength, CountsUTF8Bytes)
{
    EXPECT_EQ(FileNameLength::utf8Size(u"abc"), 3);
    EXPECT_EQ(FileNameLength::utf8Size(u"жé"), 4);
    EXPECT_EQ(FileNameLength::utf8Size(u"你好"), 6);
    EXPECT_EQ(FileNameLength::utf8Size(u"👍🏽"), 8);
    for (const QString& text : {QStringLiteral("Ünïcødé 漢字 👨‍👩‍👧"), QStringLiteral("plain")})
        EXPECT_EQ(FileNameLength::utf8Size(text), text.toUtf8().size()) << text.toStdString();
}

TEST(FileNameLength, CutsAtTheLastGraphemeBoundaryThatFitsElseBetweenCodePoints)
{
    const struct {
        const char* name;
        QString text;
        qsizetype bytes;
        QString expected;
    } cases[] = {
        {"fits", QStringLiteral("short"), 5, QStringLiteral("short")},
        {"latin", QStringLiteral("abcdef"), 4, QStringLiteral("abcd")},
        {"never inside a two-byte letter", QStringLiteral("жжж"), 5, QStringLiteral("жж")},
        {"never between a letter and its accent", QStringLiteral("ae\u0301e\u0301"), 4, QStringLiteral("ae\u0301")},
        {"never inside a skin-toned emoji", QStringLiteral("👍🏽👍🏽"), 12, QStringLiteral("👍🏽")},
        {"never inside a family", QStringLiteral("a👨‍👩‍👧"), 17, QStringLiteral("a")},
        {"inside one grapheme too long for the room, by code point",
         QStringLiteral("a") + QStringLiteral("\u0301").repeated(200), 9,
         QStringLiteral("a") + QStringLiteral("\u0301").repeated(4)},
        {"never inside a code point", QStringLiteral("👍🏽"), 7, QStringLiteral("👍")},
        {"nothing fits", QStringLiteral("👍"), 3, QString()},
    };
    for (const auto& row : cases)
        EXPECT_EQ(FileNameLength::cutToBytes(row.text, row.bytes), row.expected) << row.name;
}

TEST(FileNameLength, LongPartsLeaveRoomForTheirTailAndAUniqueSuffix)
{
    const QString tail = QStringLiteral("-2024-03-05.json");
    const QList<QString> parts = {
        repeated(QStringLiteral("екатерина-александрова-"), 8),
        repeated(QStringLiteral("christopher-"), 25),
        repeated(QStringLiteral("ab"), 123),
        repeated(QStringLiteral("👍🏽"), 300),
    };
    for (const QString& part : parts) {
        const QString fitted = FileNameLength::fittedPart(part, tail.size());
        const qsizetype whole = (fitted + tail + QStringLiteral("-2147483647")).toUtf8().size();
        EXPECT_LE(whole, 255) << part.toStdString();
        EXPECT_GT(whole, 255 - 8) << part.toStdString();
        EXPECT_TRUE(part.startsWith(fitted));
        EXPECT_TRUE(endsAtGraphemeBoundary(part, fitted.size()));
    }
    EXPECT_EQ(FileNameLength::fittedPart(QStringLiteral("trip-photos"), tail.size()), QStringLiteral("trip-photos"));
}
