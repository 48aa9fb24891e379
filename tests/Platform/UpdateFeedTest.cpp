/*
 * Tests UpdateFeed::newestRelease through feeds built by item() and feed(), one parameterised case
 * per FeedCase. A case that names a version expects that release and its link, and a case with an
 * empty version expects UpdateFeedError to be thrown. Cases shorter than 4096 bytes are also
 * written as seeds of fuzz_update_feed. Further tests check that a feed exactly at maximumSize is
 * read, and how UpdateVersion parses and orders version texts.
 */
#include "Platform/UpdateFeed.h"
#include "Platform/UpdateFeedError.h"
#include "Platform/UpdateVersion.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The version appears both in the title and in the namespaced element; the ml prefix is only bound
// by feed(), so item() alone is not a namespaced item.
QByteArray item(const QByteArray& version, const QByteArray& link)
{
    return "<item><title>Morrowlark " + version + "</title><ml:version>" + version + "</ml:version><link>" + link +
           "</link></item>";
}

// Wraps the items in an RSS 2.0 channel that binds the ml prefix to the appcast namespace, with a
// channel title before the items and a trailing newline.
QByteArray feed(const QByteArray& items)
{
    return "<rss version=\"2.0\" xmlns:ml=\"urn:morrowlark:appcast\"><channel><title>Morrowlark</title>" + items +
           "</channel></rss>\n";
}

struct FeedCase {
    const char* name;
    QByteArray document;
    // Empty when the feed is malformed.
    const char* version;
    const char* link;
};

// Lets the test framework print a case by its name instead of dumping the whole document.
void PrintTo(const FeedCase& entry, std::ostream* stream)
{
    *stream << entry.name;
}

class UpdateFeedTest : public ::testing::TestWithParam<FeedCase> {};

TEST_P(UpdateFeedTest, FindsTheNewestValidReleaseOrRefusesTheFeed)
{
    const FeedCase& entry = GetParam();
    // The 4096-byte bound keeps the padded oversized feed out of the seed corpus.
    if (entry.document.size() < 4096)
        TestSupport::writeFuzzSeed(QStringLiteral("fuzz_update_feed"), QString::fromLatin1(entry.name), entry.document);
    // An empty version string marks a feed that must be refused as a whole.
    if (*entry.version == '\0') {
        EXPECT_THROW(UpdateFeed::newestRelease(entry.document), UpdateFeedError);
        return;
    }
    const UpdateFeed::Release release = UpdateFeed::newestRelease(entry.document);
    EXPECT_EQ(release.version.text(), QString::fromUtf8(entry.version));
    EXPECT_EQ(release.releasePage.toString(), QString::fromUtf8(entry.link));
}

// A complete one-item feed followed by a comment of maximumSize characters, so the document passes
// the limit by the feed's own length plus the seven comment marker characters; it must be refused
// even though a valid item came first.
const QByteArray paddedFeed = [] {
    QByteArray document = feed(item("1.0", "https://example.org/1.0"));
    document.append("<!--" + QByteArray(UpdateFeed::maximumSize, 'x') + "-->");
    return document;
}();

INSTANTIATE_TEST_SUITE_P(
    Feeds, UpdateFeedTest,
    ::testing::Values(
        FeedCase{"numeric_order",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
                     feed(item("1.2", "https://example.org/1.2") + item("1.10", "https://example.org/1.10") +
                          item("1.9.9", "https://example.org/1.9.9")),
                 "1.10", "https://example.org/1.10"},
        FeedCase{"first_of_equals_wins",
                 feed(item("2.0", "https://example.org/first") + item("2.0.0.0", "https://example.org/second")), "2.0",
                 "https://example.org/first"},
        FeedCase{"invalid_items_skipped",
                 feed(item("1.0", "https://example.org/valid") + item("9.x", "https://example.org/bad-version") +
                      item("9.0", "http://example.org/plain-http") + item("9.0", "HTTPS://example.org/capitals") +
                      item("9.0", "https://") + item("9.0", "https://exa mple.org/space") +
                      "<item><version>9.0</version><link>https://example.org/no-namespace</link></item>"
                      "<item><ml:version>9.0</ml:version></item>"
                      "<item><link>https://example.org/no-version</link></item>"
                      "<item><ml:version>9.0</ml:version><ml:version>9.1</ml:version>"
                      "<link>https://example.org/two-versions</link></item>"
                      "<item><ml:version>9.0</ml:version><link>https://example.org/<b>markup</b></link></item>"
                      "<item xmlns:ml=\"urn:other\"><ml:version>9.0</ml:version>"
                      "<link>https://example.org/other-namespace</link></item>"),
                 "1.0", "https://example.org/valid"},
        FeedCase{
            "namespace_by_uri_and_padding",
            "<rss version=\"2.0\"><channel><item>\n  <link>\n    https://example.org/a\n  </link>\n"
            "  <x:version xmlns:x=\"urn:morrowlark:appcast\"><![CDATA[ 3.1 ]]></x:version>\n</item></channel></rss>",
            "3.1", "https://example.org/a"},
        FeedCase{"not_xml", "Morrowlark 2.0 is out", "", ""}, FeedCase{"empty", "", "", ""},
        FeedCase{"no_item", feed("<description>nothing yet</description>"), "", ""},
        FeedCase{"only_invalid_items", feed(item("1.2.3.4.5", "https://example.org/a") + item("2", "ftp://x/")), "",
                 ""},
        FeedCase{"doctype", "<!DOCTYPE rss [<!ENTITY v \"9.0\">]>" + feed(item("&v;", "https://example.org/a")), "",
                 ""},
        FeedCase{"rss_0_91",
                 "<rss version=\"0.91\"><channel>" + item("1.0", "https://example.org/a") + "</channel></rss>", "", ""},
        FeedCase{"atom_root",
                 "<feed xmlns=\"http://www.w3.org/2005/Atom\"><channel>" + item("1.0", "https://example.org/a") +
                     "</channel></feed>",
                 "", ""},
        FeedCase{"truncated_after_valid_item", feed(item("1.0", "https://example.org/a")).chopped(12), "", ""},
        FeedCase{"over_one_mebibyte", paddedFeed, "", ""}),
    [](const ::testing::TestParamInfo<FeedCase>& param) { return std::string(param.param.name); });

TEST(UpdateFeedLimitTest, AFeedJustUnderTheLimitIsRead)
{
    QByteArray document = feed(item("1.0", "https://example.org/1.0"));
    // Seven is the length of the comment markers, four for the opening and three for the closing
    // one, so the document is exactly maximumSize bytes, as the next line asserts.
    const qsizetype padding = UpdateFeed::maximumSize - document.size() - 7;
    document.append("<!--" + QByteArray(padding, 'x') + "-->");
    ASSERT_EQ(document.size(), UpdateFeed::maximumSize);
    EXPECT_EQ(UpdateFeed::newestRelease(document).version.text(), QStringLiteral("1.0"));
}

// A version is one to four dot-separated parts of ASCII digits: leading zeros are allowed, empty
// parts, signs, suffixes, surrounding spaces and full-width digits are not, and a nine-digit part
// is accepted while a ten-digit one is refused.
TEST(UpdateVersionTest, AcceptsOneToFourDecimalParts)
{
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"1", true},     {"1.2.3.4", true},     {"0.0", true},       {"999999999.1", true}, {"01.2", true},
        {"", false},     {"1.2.3.4.5", false},  {"1..2", false},     {".1", false},         {"1.", false},
        {"1.a", false},  {"-1", false},         {"1.2-beta", false}, {" 1", false},         {"1.2 ", false},
        {"１.2", false}, {"1234567890", false},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(UpdateVersion::parse(QString::fromUtf8(entry.text)).has_value(), entry.valid) << entry.text;
}

TEST(UpdateVersionTest, ComparesNumericallyWithMissingPartsZero)
{
    // Dereferences the parsed value directly; every text used here is one that the previous test
    // accepts.
    const auto version = [](const char* text) { return *UpdateVersion::parse(QString::fromUtf8(text)); };
    EXPECT_EQ(version("1.2"), version("1.2.0"));
    EXPECT_EQ(version("1.2"), version("1.2.0.0"));
    EXPECT_EQ(version("01.2"), version("1.2"));
    EXPECT_LT(version("1.2"), version("1.10"));
    EXPECT_LT(version("1.9.9.9"), version("2"));
    EXPECT_LT(version("1.2"), version("1.2.0.1"));
    EXPECT_GT(version("10"), version("9.99"));
    // text() gives back the version as written, not a shortened or padded form of it.
    EXPECT_EQ(version("1.2.0").text(), QStringLiteral("1.2.0"));
}

} // namespace
