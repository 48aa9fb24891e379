/*
 * Tests the helpers that read a message's Messages source identity, a row id and a GUID, from its
 * metadata JSON and use it to drop duplicate messages. Keys take the forms "messages-rowid:N" and
 * "messages-guid:" plus the trimmed, lowercased GUID, listed row id first. Only top-level keys
 * count. A quick top-level reader must agree with the full JSON parse on well-formed, odd and
 * broken texts. The last tests check which of several messages sharing an identity is kept, and
 * which new messages are skipped because their identity is already stored or repeated.
 */
#include "Database/MessageDuplicateKeyHelpers.h"

#include <gtest/gtest.h>

using namespace MessageDuplicateKeyHelpers;

namespace {

// One table row: a name printed on failure, the metadata text (or none), and the keys expected in
// order.
struct IdentityCase {
    const char* name;
    std::optional<QString> metadata;
    QList<QString> expected;
};

} // namespace

TEST(MessageDuplicateKeyHelpersTest, SourceMessageIDs)
{
    // A GUID " ABC-1 " becomes "abc-1". A row id written as the text "42" counts, but " 42" does
    // not. Blank GUIDs, text that is not JSON and keys nested inside other objects give no key.
    const QList<IdentityCase> cases{
        {"number and padded guid",
         QStringLiteral(R"({"messages_rowid":42,"messages_guid":" ABC-1 "})"),
         {QStringLiteral("messages-rowid:42"), QStringLiteral("messages-guid:abc-1")}},
        {"row id as text is found by the parse only",
         QStringLiteral(R"({"messages_rowid":"42"})"),
         {QStringLiteral("messages-rowid:42")}},
        {"row id text with a space", QStringLiteral(R"({"messages_rowid":" 42"})"), {}},
        {"blank guid", QStringLiteral(R"({"messages_guid":"   "})"), {}},
        {"not JSON gives none", QStringLiteral(R"(x "messages_rowid": 7, "messages_guid":"G" y)"), {}},
        {"nested keys do not count", QStringLiteral(R"({"inner":{"messages_rowid":9}})"), {}},
        {"a quoted message's GUID is not this message's",
         QStringLiteral(
             R"({"messages_guid":"B","quoted":{"messages_guid":"A","messages_rowid":9},"messages_rowid":2})"),
         {QStringLiteral("messages-rowid:2"), QStringLiteral("messages-guid:b")}},
        {"negative row id", QStringLiteral(R"({"messages_rowid":-3})"), {QStringLiteral("messages-rowid:-3")}},
        {"unterminated guid", QStringLiteral(R"("messages_guid":"abc)"), {}},
        {"no metadata", std::nullopt, {}},
    };
    for (const IdentityCase& testCase : cases)
        EXPECT_EQ(sourceMessageIDs(testCase.metadata), testCase.expected) << testCase.name;
}

// The quick top-level reading must agree with the full parse on every text, including those it hands over.
TEST(MessageDuplicateKeyHelpersTest, QuickReadingAgreesWithFullParse)
{
    // The GUID is followed by 40 nested arrays, to check how the quick reader handles deep
    // nesting.
    QString deep = QStringLiteral(R"({"messages_guid":"D","x":)");
    for (int level = 0; level < 40; ++level)
        deep += QStringLiteral("[");
    for (int level = 0; level < 40; ++level)
        deep += QStringLiteral("]");
    deep += u'}';
    // The texts include escaped key names and values, quoted or signed row ids, fractions,
    // exponents, "-0", leading zeros and too-large numbers. They also include repeated keys, a
    // trailing comma, trailing text, lone surrogates, a raw tab inside a string, a top-level array
    // and an unclosed object.
    const QList<QString> texts{
        QStringLiteral(R"({"import_source":"messagesMac","messages_guid":"AB-1","messages_rowid":12})"),
        QStringLiteral(" { \"messages_rowid\" : 12 ,\n\"messages_guid\" :\t\" X \" } "),
        QStringLiteral(R"({"inner":{"messages_guid":"N","messages_rowid":3},"messages_rowid":4})"),
        QStringLiteral(R"({"messages_guid":"A\u0042","messages_rowid":"77"})"),
        QStringLiteral(R"({"messages\u005fguid":"Q","messages_rowid":"+8"})"),
        QStringLiteral(R"({"messages_rowid":4.5,"messages_guid":5})"),
        QStringLiteral(R"({"messages_rowid":1e2})"),
        QStringLiteral(R"({"messages_rowid":-0})"),
        QStringLiteral(R"({"messages_rowid":0123})"),
        QStringLiteral(R"({"messages_rowid":12345678901234567890})"),
        QStringLiteral(R"({"messages_rowid":1,"messages_rowid":2,"messages_guid":"P","messages_guid":"R"})"),
        QStringLiteral(R"({"messages_guid":"A",})"),
        QStringLiteral(R"({"messages_guid":"A"} x)"),
        QStringLiteral(R"({"a":[1,{"b":null},true,false,"s\"t"],"messages_guid":"L","messages_rowid":null})"),
        QStringLiteral(R"({"note":"😀 \ud83d\ude00","messages_guid":"S"})"),
        QStringLiteral(R"({"note":"\ud800","messages_guid":"S"})"),
        QStringLiteral(R"({"note":"a)") + QChar(0xD800) + QStringLiteral(R"(","messages_guid":"S"})"),
        QStringLiteral(R"({"note":"a)") + QChar(u'\t') + QStringLiteral(R"(","messages_guid":"S"})"),
        QStringLiteral(R"(["messages_guid","S"])"),
        QStringLiteral(R"({"messages_guid":"S")"),
        deep,
    };
    for (const QString& text : texts) {
        // The quick reading must equal the separate GUID and row-id readers.
        const MessageSourceInfo quick = duplicateKeyInfo(text);
        EXPECT_EQ(quick.guid, messagesGUID(text)) << qPrintable(text);
        EXPECT_EQ(quick.rowID, messagesRowID(text)) << qPrintable(text);
        // sourceInfo must match the quick reading, and parsedSourceInfo (the full parse) must
        // match sourceInfo in keys, GUID and row id.
        const MessageSourceInfo full = sourceInfo(text);
        EXPECT_EQ(full.guid, quick.guid) << qPrintable(text);
        EXPECT_EQ(full.rowID, quick.rowID) << qPrintable(text);
        const MessageSourceInfo parsed = parsedSourceInfo(text);
        EXPECT_EQ(full.sourceMessageIDs, parsed.sourceMessageIDs) << qPrintable(text);
        EXPECT_EQ(full.guid, parsed.guid) << qPrintable(text);
        EXPECT_EQ(full.rowID, parsed.rowID) << qPrintable(text);
    }
    // The first text gives the lowercased GUID "ab-1" and row id 12.
    const MessageSourceInfo compact = duplicateKeyInfo(texts.first());
    EXPECT_EQ(compact.guid, QStringLiteral("ab-1"));
    EXPECT_EQ(compact.rowID, 12);
    EXPECT_EQ(sourceInfo(texts.first()).sourceMessageIDs,
              (QList<QString>{QStringLiteral("messages-rowid:12"), QStringLiteral("messages-guid:ab-1")}));
    // The nested GUID "N" is ignored, but the top-level row id 4 placed after the nested object is
    // still read.
    EXPECT_EQ(duplicateKeyInfo(texts.at(2)).guid, std::nullopt);
    EXPECT_EQ(duplicateKeyInfo(texts.at(2)).rowID, 4);
}

TEST(MessageDuplicateKeyHelpersTest, DeduplicationKeepsLowestRowIDPerKey)
{
    using Element = QPair<QString, std::optional<QString>>;
    // Metadata with GUID "G" and the given row id.
    const auto guid = [](int rowID) {
        return std::optional<QString>(QStringLiteral(R"({"messages_guid":"G","messages_rowid":%1})").arg(rowID));
    };
    // a, b and c share GUID "G" with row ids 7, 5 and 5. Both d elements have no metadata. e has
    // row id 5 but no GUID.
    const QList<Element> elements{
        {QStringLiteral("a"), guid(7)},      {QStringLiteral("b"), guid(5)},
        {QStringLiteral("c"), guid(5)},      {QStringLiteral("d"), std::nullopt},
        {QStringLiteral("d"), std::nullopt}, {QStringLiteral("e"), QStringLiteral(R"({"messages_rowid":5})")}};
    // The projection returns each element itself as the (id, metadata) pair the helper reads.
    const auto kept = deduplicatedBySourceIdentity(elements, [](const Element& element) { return element; });
    QList<QString> ids;
    for (const Element& element : kept)
        ids.append(element.first);
    // Of the "G" group, only b stays: a has the higher row id 7, and c ties b but comes later. One
    // d remains, and e is kept even though it shares row id 5 with b.
    EXPECT_EQ(ids, (QList<QString>{QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("e")}));
}

TEST(MessageDuplicateKeyHelpersTest, SkippingMatchesGUIDFirstThenRowID)
{
    const auto info = [](const QString& metadata) { return sourceInfo(metadata); };
    const QList<MessageSourceInfo> infos{
        info(QStringLiteral(R"({"messages_guid":"new","messages_rowid":5})")),  // stored row id, new GUID: kept
        info(QStringLiteral(R"({"messages_guid":"OLD","messages_rowid":77})")), // stored GUID: dropped
        info(QStringLiteral(R"({"messages_rowid":6})")),                        // stored row id, no GUID: dropped
        info(QStringLiteral(R"({"messages_guid":"x","messages_rowid":8})")),
        info(QStringLiteral(R"({"messages_guid":"X","messages_rowid":9})")), // repeats the one before: dropped
        info(QStringLiteral(R"({"body":1})")),                               // no identity: kept
    };
    // Identities already stored in the library.
    const QSet<QString> existing{QStringLiteral("messages-rowid:5"), QStringLiteral("messages-guid:old"),
                                 QStringLiteral("messages-rowid:6"), QStringLiteral("messages-guid:x")};
    // "messages-guid:x" is ignored. Item 3 is kept despite the stored GUID x, but it then counts
    // as seen, so item 4 ("X", lowercased to x) is dropped.
    const QSet<QString> ignored{QStringLiteral("messages-guid:x")};
    EXPECT_EQ(positionsSkippingExistingSourceDuplicates(infos, existing, ignored), (QList<qsizetype>{0, 3, 5}));
}
