/*
 * Pins the static handle helpers of ContactDisplayResolver, which build phone keys, prettify
 * handles and pull the stored handle out of a label. It also covers
 * Suffix10Audit::legacyPhoneLookupKeys and how ContactIndexBuilder treats keys that more than one
 * contact claims. Each test is a table of inputs and exact outputs, with row comments for the less
 * obvious cases.
 */
#include "Contacts/ContactDisplayResolver.h"
#include "Contacts/ContactIndexBuilder.h"
#include "Contacts/Suffix10Audit.h"

#include "ContactsTestSupport.h"

#include <gtest/gtest.h>

namespace {

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(HandleKeys, CanonicalPhoneKey)
{
    // The key keeps digit characters of any script, fractions, superscripts and marks attached to
    // digits, and drops everything else. Example: "001 555 010 0001" has 13 digits; 00 goes,
    // leaving 15550100001, and that 11-digit run starting with 1 loses the 1. With no digits the
    // result is nullopt.
    const struct {
        const char* input;
        std::optional<const char*> key;
    } cases[] = {
        {"+1 (555) 010-0001", "5550100001"},
        {"15550100001", "5550100001"},
        {"555-010-0001", "5550100001"},
        {"001 555 010 0001", "5550100001"},     // 13 digits: 00 goes, then the 1
        {"00 44 20 7946 0958", "442079460958"}, // 13 digits: only 00 goes
        {"005550100001", "005550100001"},       // 12 digits keep their zeros
        {"25550100001", "25550100001"},         // 11 digits not starting with 1
        {"155501000012", "155501000012"},       // 12 digits starting with 1
        {"020 7946 0958", "02079460958"},       // a trunk zero stays
        {"\u0665\u0665\u0665\u0660\u0661\u0660\u0660\u0660\u0660\u0661",
         "\u0665\u0665\u0665\u0660\u0661\u0660\u0660\u0660\u0660\u0661"},
        {"\u00BD and 2\u0301", "\u00BD2\u0301"}, // a fraction counts; a digit keeps its accent
        {"\u00B9\u00B2 and 3", "\u00B9\u00B23"}, // superscripts count without any combining mark
        {"call me", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.input);
        const std::optional<QString> expected = entry.key ? std::optional(text(*entry.key)) : std::nullopt;
        EXPECT_EQ(ContactDisplayResolver::canonicalPhoneKey(text(entry.input)), expected);
    }
}

TEST(HandleKeys, PrettifyHandle)
{
    // Ten digits become "(555) 010-0001". Eleven starting with 1 get "+1 " in front of that form.
    // Twelve digits get a "+" prefix. Input with letters is only trimmed or returned as is. A
    // blank string comes back untrimmed.
    const struct {
        const char* input;
        const char* shown;
    } cases[] = {
        {"5550100001", "(555) 010-0001"},
        {" 1.555.010.0001 ", "+1 (555) 010-0001"},
        {"447700900123", "+447700900123"},
        {"+44 7700 900123", "+44 7700 900123"},
        {"010-0001", "010-0001"}, // seven digits, trimmed only
        {"25550100001", "25550100001"},
        {"5550100001 ext 12", "5550100001 ext 12"}, // letters: unchanged
        {" Mixed@Example.ORG ", "Mixed@Example.ORG"},
        {"No digits", "No digits"},
        {"   ", "   "}, // blank stays as given
        {"\u0665\u0665\u0665\u0660\u0661\u0660\u0660\u0660\u0660\u0661",
         "\u0665\u0665\u0665\u0660\u0661\u0660\u0660\u0660\u0660\u0661"},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(ContactDisplayResolver::prettifyHandle(text(entry.input)), text(entry.shown)) << entry.input;
}

TEST(HandleKeys, StoredHandleOfParticipantLabels)
{
    // Per the rows, parentheses are unwrapped down to a phone number or "you". "Mom (cell)" stays
    // whole, and "Ann (Bea (cell))" stops at "Bea (cell)". Empty or reversed parentheses leave the
    // label untouched.
    const struct {
        const char* label;
        const char* handle;
    } cases[] = {
        {" Bobby (+1 555 010 0001) ", "+1 555 010 0001"},
        {"Bobby (Robert (555-010-0001))", "555-010-0001"},
        {"Ann (Bea (cell))", "Bea (cell)"},
        {"Mom (cell)", "Mom (cell)"},
        {"(555) 010-0001", "(555) 010-0001"},
        {"Me (you)", "you"},
        {"Pat (pat@example.org)", "pat@example.org"},
        {"Pat () x", "Pat () x"},
        {") backwards (", ") backwards ("},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(ContactDisplayResolver::storedHandle(text(entry.label)), text(entry.handle)) << entry.label;
}

TEST(HandleKeys, DeeplyNestedLabelsDoNotExhaustTheStack)
{
    // 200,000 nesting levels; the innermost number must come back without the call exhausting the
    // stack.
    const int depth = 200'000;
    const QString label =
        QStringLiteral("a (").repeated(depth) + QStringLiteral("5550100001") + QStringLiteral(")").repeated(depth);
    EXPECT_EQ(ContactDisplayResolver::storedHandle(label), QStringLiteral("5550100001"));
}

TEST(HandleKeys, LegacyPhoneLookupKeys)
{
    // Lists are compared in order. The full digit run comes first, then its last ten digits.
    // Labels starting with 00 also get the run with the 00 removed, so "001 555 010 0001" yields
    // three keys and "0012" yields two.
    const struct {
        const char* phone;
        QList<QString> keys;
    } cases[] = {
        {"no digits", {}},
        {"555 010 0001", {QStringLiteral("5550100001")}},
        {"1 555 010 0001", {QStringLiteral("15550100001"), QStringLiteral("5550100001")}},
        {"44 7700 900123", {QStringLiteral("447700900123"), QStringLiteral("7700900123")}},
        {"001 555 010 0001",
         {QStringLiteral("0015550100001"), QStringLiteral("5550100001"), QStringLiteral("15550100001")}},
        {"0012", {QStringLiteral("0012"), QStringLiteral("12")}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(Suffix10Audit::legacyPhoneLookupKeys(text(entry.phone)), entry.keys) << entry.phone;
}

TEST(ContactIndexBuilder, AmbiguousKeysLeaveEveryMapAndStayAmbiguous)
{
    ContactIndexBuilder builder;
    const QByteArray photo("photo");
    // Ann and Ben both claim 5550100001 through different spellings. A second add for "a" and a
    // contact with no usable number or email are also included.
    builder.add(QStringLiteral("a"), QStringLiteral("Ann"),
                {QStringLiteral("555-010-0001"), QStringLiteral("+1 555 010 0001")},
                {QStringLiteral(" Ann@Example.org ")}, photo);
    builder.add(QStringLiteral("b"), QStringLiteral("Ben"),
                {QStringLiteral("(555) 010-0001"), QStringLiteral("555-010-0002")}, {QStringLiteral("no-at-sign")},
                std::nullopt);
    builder.add(QStringLiteral("a"), QStringLiteral("Ann again"), {QStringLiteral("555-010-0001")}, {}, std::nullopt);
    builder.add(QStringLiteral("c"), QStringLiteral("Cy"), {QStringLiteral("no number")}, {QStringLiteral("  ")},
                std::nullopt);

    const ContactIndexBuilder::Indexes indexes = builder.finalize();
    // The shared number is in no map, not even the image index, though Ann had a photo. An entry
    // without "@" is keyed in the phone index as written. Ann's email keeps her first name, "Ann".
    EXPECT_EQ(indexes.phoneIndex, (QHash<QString, QString>{{QStringLiteral("5550100002"), QStringLiteral("Ben")},
                                                           {QStringLiteral("no-at-sign"), QStringLiteral("Ben")}}));
    EXPECT_EQ(indexes.emailIndex,
              (QHash<QString, QString>{{QStringLiteral("ann@example.org"), QStringLiteral("Ann")}}));
    EXPECT_EQ(indexes.contactIdentifierIndex,
              (QHash<QString, QString>{{QStringLiteral("5550100002"), QStringLiteral("b")},
                                       {QStringLiteral("no-at-sign"), QStringLiteral("b")},
                                       {QStringLiteral("ann@example.org"), QStringLiteral("a")}}));
    EXPECT_EQ(indexes.imageIndex, (QHash<QString, QByteArray>{{QStringLiteral("ann@example.org"), photo}}));
    // A second finalize returns equal indexes.
    EXPECT_EQ(builder.finalize(), indexes);
}
