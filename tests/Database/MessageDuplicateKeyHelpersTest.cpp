#include "Database/MessageDuplicateKeyHelpers.h"

#include <gtest/gtest.h>

using namespace MessageDuplicateKeyHelpers;

namespace {

struct IdentityCase {
    const char* name;
    std::optional<QString> metadata;
    QList<QString> expected;
};

}  // namespace

TEST(MessageDuplicateKeyHelpersTest, SourceMessageIDs)
{
    const QList<IdentityCase> cases{
        {"number and padded guid", QStringLiteral(R"({"messages_rowid":42,"messages_guid":" ABC-1 "})"),
         {QStringLiteral("messages-rowid:42"), QStringLiteral("messages-guid:abc-1")}},
        {"row id as text is found by the parse only", QStringLiteral(R"({"messages_rowid":"42"})"),
         {QStringLiteral("messages-rowid:42")}},
        {"row id text with a space", QStringLiteral(R"({"messages_rowid":" 42"})"), {}},
        {"blank guid", QStringLiteral(R"({"messages_guid":"   "})"), {}},
        {"not JSON keeps what the scan finds", QStringLiteral(R"(x "messages_rowid": 7, "messages_guid":"G" y)"),
         {QStringLiteral("messages-rowid:7"), QStringLiteral("messages-guid:g")}},
        {"nested keys are scanned", QStringLiteral(R"({"inner":{"messages_rowid":9}})"),
         {QStringLiteral("messages-rowid:9")}},
        {"negative row id", QStringLiteral(R"({"messages_rowid":-3})"), {QStringLiteral("messages-rowid:-3")}},
        {"unterminated guid", QStringLiteral(R"("messages_guid":"abc)"), {}},
        {"no metadata", std::nullopt, {}},
    };
    for (const IdentityCase& testCase : cases)
        EXPECT_EQ(sourceMessageIDs(testCase.metadata), testCase.expected) << testCase.name;
}

TEST(MessageDuplicateKeyHelpersTest, FastScanners)
{
    EXPECT_EQ(fastJSONIntValue(QStringLiteral("k"), QStringLiteral(R"("k" :  12x)")), 12);
    EXPECT_EQ(fastJSONIntValue(QStringLiteral("k"), QStringLiteral(R"("k":-12)")), std::nullopt);
    EXPECT_EQ(fastJSONIntValue(QStringLiteral("k"), QStringLiteral(R"("k":99999999999999999999)")), std::nullopt);
    EXPECT_EQ(fastJSONIntValue(QStringLiteral("k"), QStringLiteral(R"("k")")), std::nullopt);
    EXPECT_EQ(fastJSONStringValue(QStringLiteral("k"), QStringLiteral(R"("k": "a\"b")")), QStringLiteral(R"(a\"b)"));
    EXPECT_EQ(fastJSONStringValue(QStringLiteral("k"), QStringLiteral(R"("k": 5)")), std::nullopt);
}

TEST(MessageDuplicateKeyHelpersTest, DeduplicationKeepsLowestRowIDPerKey)
{
    using Element = QPair<QString, std::optional<QString>>;
    const auto guid = [](int rowID) {
        return std::optional<QString>(QStringLiteral(R"({"messages_guid":"G","messages_rowid":%1})").arg(rowID));
    };
    const QList<Element> elements{{QStringLiteral("a"), guid(7)},
                                  {QStringLiteral("b"), guid(5)},
                                  {QStringLiteral("c"), guid(5)},
                                  {QStringLiteral("d"), std::nullopt},
                                  {QStringLiteral("d"), std::nullopt},
                                  {QStringLiteral("e"), QStringLiteral(R"({"messages_rowid":5})")}};
    const auto kept = deduplicatedBySourceIdentity(elements, [](const Element& element) { return element; });
    QList<QString> ids;
    for (const Element& element : kept)
        ids.append(element.first);
    EXPECT_EQ(ids, (QList<QString>{QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("e")}));
}

TEST(MessageDuplicateKeyHelpersTest, SkippingMatchesGUIDFirstThenRowID)
{
    const auto info = [](const QString& metadata) { return sourceInfo(metadata); };
    const QList<MessageSourceInfo> infos{
        info(QStringLiteral(R"({"messages_guid":"new","messages_rowid":5})")),   // stored row id, new GUID: kept
        info(QStringLiteral(R"({"messages_guid":"OLD","messages_rowid":77})")),  // stored GUID: dropped
        info(QStringLiteral(R"({"messages_rowid":6})")),                          // stored row id, no GUID: dropped
        info(QStringLiteral(R"({"messages_guid":"x","messages_rowid":8})")),
        info(QStringLiteral(R"({"messages_guid":"X","messages_rowid":9})")),      // repeats the one before: dropped
        info(QStringLiteral(R"({"body":1})")),                                     // no identity: kept
    };
    const QSet<QString> existing{QStringLiteral("messages-rowid:5"), QStringLiteral("messages-guid:old"),
                                 QStringLiteral("messages-rowid:6"), QStringLiteral("messages-guid:x")};
    const QSet<QString> ignored{QStringLiteral("messages-guid:x")};
    EXPECT_EQ(positionsSkippingExistingSourceDuplicates(infos, existing, ignored), (QList<qsizetype>{0, 3, 5}));
}
