#include "Utilities/LinkDetector.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct LinkCase {
    const char* text;
    // Pairs of the link's text and its URL, in text order.
    std::vector<std::pair<const char*, const char*>> links;
};

} // namespace

TEST(LinkDetector, Cases)
{
    const LinkCase cases[] = {
        // Schemes
        {"See https://example.com/path?q=1&r=2#top.",
         {{"https://example.com/path?q=1&r=2#top", "https://example.com/path?q=1&r=2#top"}}},
        {"HTTP://Example.COM", {{"HTTP://Example.COM", "http://example.com"}}},
        {"ftp://files.example.org/a.zip", {{"ftp://files.example.org/a.zip", "ftp://files.example.org/a.zip"}}},
        {"Note:https://example.com", {{"https://example.com", "https://example.com"}}},
        {"only http:// here", {}},
        // "www."
        {"visit www.example.com today", {{"www.example.com", "http://www.example.com"}}},
        {"a www.example.com/x/y, b", {{"www.example.com/x/y", "http://www.example.com/x/y"}}},
        {"www.example is no link", {}},
        // Bare domains with a known top-level domain
        {"example.com/x", {{"example.com/x", "http://example.com/x"}}},
        {"go to foo.example.co.uk:8080/a?b=c now",
         {{"foo.example.co.uk:8080/a?b=c", "http://foo.example.co.uk:8080/a?b=c"}}},
        {"Open file.txt, e.g. now, or version 1.2.3 and 3.14", {}},
        {"Hi.It’s late.Me too", {}},
        {"example.com_foo and x.com@y", {}},
        {"bit.ly/abc youtu.be/xyz", {{"bit.ly/abc", "http://bit.ly/abc"}, {"youtu.be/xyz", "http://youtu.be/xyz"}}},
        // E-mail addresses
        {"mail jane.doe+tag@mail.example.co.uk, thanks",
         {{"jane.doe+tag@mail.example.co.uk", "mailto:jane.doe+tag@mail.example.co.uk"}}},
        {"mailto:bob@example.org", {{"mailto:bob@example.org", "mailto:bob@example.org"}}},
        {"write to first.last@example.museum.", {{"first.last@example.museum", "mailto:first.last@example.museum"}}},
        {"user@localhost or @example.com", {}},
        // Trailing punctuation
        {"Really?! https://example.com/a!?", {{"https://example.com/a", "https://example.com/a"}}},
        {"example.com. Then example.org; and 'www.example.net'",
         {{"example.com", "http://example.com"},
          {"example.org", "http://example.org"},
          {"www.example.net", "http://www.example.net"}}},
        {"“example.com”", {{"example.com", "http://example.com"}}},
        // Parentheses
        {"(see https://en.wikipedia.org/wiki/Foo_(bar))",
         {{"https://en.wikipedia.org/wiki/Foo_(bar)", "https://en.wikipedia.org/wiki/Foo_(bar)"}}},
        {"(example.com)", {{"example.com", "http://example.com"}}},
        {"[link](https://example.com/x)", {{"https://example.com/x", "https://example.com/x"}}},
        // Non-ASCII text around and inside links
        {"😀https://example.com 👍🏽 www.example.org",
         {{"https://example.com", "https://example.com"}, {"www.example.org", "http://www.example.org"}}},
        {"👨‍👩‍👧 bit.ly/abc", {{"bit.ly/abc", "http://bit.ly/abc"}}},
        {"https://example.com😀", {{"https://example.com", "https://example.com"}}},
        {"https://münchen.de/straße", {{"https://münchen.de/straße", "https://münchen.de/straße"}}},
    };
    for (const LinkCase& entry : cases) {
        const QString text = QString::fromUtf8(entry.text);
        const QList<TextRange> ranges = LinkDetector::ranges(text);
        const QList<QUrl> urls = LinkDetector::urls(text);
        QStringList foundTexts;
        for (const TextRange& range : ranges)
            foundTexts.append(text.mid(range.location, range.length));
        QStringList foundUrls;
        for (const QUrl& url : urls)
            foundUrls.append(url.toString());
        QStringList expectedTexts;
        QStringList expectedUrls;
        for (const auto& [linkText, url] : entry.links) {
            expectedTexts.append(QString::fromUtf8(linkText));
            expectedUrls.append(QUrl(QString::fromUtf8(url)).toString());
        }
        EXPECT_EQ(foundTexts, expectedTexts) << entry.text;
        EXPECT_EQ(foundUrls, expectedUrls) << entry.text;
    }
}

TEST(LinkDetector, RangesCountUtf16Units)
{
    // The emoji takes two UTF-16 units, the skin-toned one four.
    const QString text = QString::fromUtf8("😀https://example.com 👍🏽 www.example.org");
    const QList<TextRange> expected{{2, 19}, {27, 15}};
    EXPECT_EQ(LinkDetector::ranges(text), expected);
}
