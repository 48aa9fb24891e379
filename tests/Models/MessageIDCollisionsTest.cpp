#include "Models/MessageIDCollisions.h"

#include <QHash>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Entry {
    const char* id;
    std::optional<qint64> rowID;
    const char* replyTo = nullptr;
};

struct CollisionCase {
    const char* name;
    std::vector<Entry> entries;
    std::vector<const char*> expectedIDs;
    // Expected reply targets, checked when given; nullptr means none.
    std::vector<const char*> expectedReplies = {};
};

} // namespace

TEST(MessageIDCollisionsTest, SuffixesAllButTheLowestRowIDUnderTheKey)
{
    const std::vector<CollisionCase> cases{
        {"distinct ids stay", {{"a", 1}, {"b", 2}}, {"a", "b"}},
        {"colon and dash: the lower row id keeps its id", {{"g-1", 9}, {"g:1", 4}}, {"g-1-2", "g:1"}},
        {"equal ids go in row id order", {{"x", 3}, {"x", 1}, {"x", 2}}, {"x-3", "x", "x-2"}},
        {"a suffix already taken is passed over", {{"x", 1}, {"x", 2}, {"x-2", 3}}, {"x", "x-3", "x-2"}},
        {"no row id comes last, then position",
         {{"x", std::nullopt}, {"x", 5}, {"x", std::nullopt}},
         {"x-2", "x", "x-3"}},
        {"composed and decomposed forms collide", {{"cafe\u0301", 2}, {"caf\u00e9", 1}}, {"cafe\u0301-2", "caf\u00e9"}},
        {"trimmed ids collide", {{" t", 1}, {"t", 2}}, {" t", "t-2"}},
        {"a reply follows the renamed message it alone names",
         {{"g-1", 9}, {"g:1", 4}, {"r", 10, "g-1"}, {"s", 11, "g:1"}},
         {"g-1-2", "g:1", "r", "s"},
         {nullptr, nullptr, "g-1-2", "g:1"}},
        {"a reply to an id two messages share is left",
         {{"x", 2}, {"x", 1}, {"r", 3, "x"}},
         {"x-2", "x", "r"},
         {nullptr, nullptr, "x"}},
    };
    const auto text = [](const char* value) {
        return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
    };
    for (const CollisionCase& testCase : cases) {
        QList<ImportedMessage> messages;
        QHash<QString, qint64> rowIDs;
        for (const Entry& entry : testCase.entries) {
            ImportedMessage message;
            message.id = QString::fromUtf8(entry.id);
            message.bodyText = QString::number(messages.size());
            message.replyToMessageID = text(entry.replyTo);
            if (entry.rowID)
                rowIDs.insert(message.bodyText, *entry.rowID);
            messages.append(message);
        }
        suffixCollidingMessageIDs(messages, [&rowIDs](const ImportedMessage& message) {
            const auto found = rowIDs.constFind(message.bodyText);
            return found == rowIDs.cend() ? std::nullopt : std::optional<qint64>(*found);
        });
        ASSERT_EQ(messages.size(), qsizetype(testCase.expectedIDs.size())) << testCase.name;
        for (qsizetype index = 0; index < messages.size(); ++index) {
            EXPECT_EQ(messages.at(index).id, QString::fromUtf8(testCase.expectedIDs.at(size_t(index))))
                << testCase.name << " #" << index;
            if (!testCase.expectedReplies.empty()) {
                EXPECT_EQ(messages.at(index).replyToMessageID, text(testCase.expectedReplies.at(size_t(index))))
                    << testCase.name << " #" << index;
            }
        }
    }
}
