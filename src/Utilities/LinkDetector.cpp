#include "Utilities/LinkDetector.h"

#include <QChar>
#include <QStringView>
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace {

struct DetectedLink {
    TextRange range;
    QString urlText;
};

// Top-level domains that make a bare "name.tld" a link. Short words that end sentences typed without
// a space ("it", "in", "is", "no", "so", "to", "at", "am", "do", "go", "my", "on", "us") are left out.
constexpr std::array<std::string_view, 98> topLevelDomains{
    "academy", "ai",      "app",   "ar",   "art",    "au",     "be",      "bio",    "biz",    "blog",  "br",
    "ca",      "cafe",    "cc",    "ch",   "cl",     "cloud",  "club",    "cn",     "co",     "com",   "cz",
    "de",      "design",  "dev",   "dk",   "edu",    "email",  "es",      "eu",     "events", "fi",    "fm",
    "fr",      "gallery", "games", "gg",   "gl",     "gov",    "gr",      "health", "hk",     "house", "hu",
    "ie",      "il",      "info",  "int",  "io",     "jobs",   "jp",      "kr",     "link",   "live",  "ly",
    "me",      "media",   "mil",   "mobi", "mx",     "name",   "net",     "news",   "nl",     "nyc",   "nz",
    "online",  "org",     "page",  "ph",   "photo",  "photos", "pl",      "pro",    "pt",     "ro",    "ru",
    "se",      "sg",      "shop",  "site", "social", "space",  "store",   "studio", "team",   "tech",  "today",
    "tr",      "travel",  "tv",    "tw",   "ua",     "uk",     "website", "world",  "xyz",    "za",
};

bool isKnownTopLevelDomain(QStringView label)
{
    if (label.size() > 16)
        return false;
    std::array<char, 16> lower{};
    for (qsizetype i = 0; i < label.size(); ++i) {
        const char16_t c = label[i].unicode();
        if (c >= u'A' && c <= u'Z')
            lower[static_cast<std::size_t>(i)] = static_cast<char>(c - u'A' + u'a');
        else if (c >= u'a' && c <= u'z')
            lower[static_cast<std::size_t>(i)] = static_cast<char>(c);
        else
            return false;
    }
    const std::string_view key(lower.data(), static_cast<std::size_t>(label.size()));
    return std::binary_search(topLevelDomains.begin(), topLevelDomains.end(), key);
}

class Scanner {
public:
    explicit Scanner(QStringView text) : m_text(text) {}

    QList<DetectedLink> scan() const
    {
        QList<DetectedLink> links;
        qsizetype position = 0;
        while (position < m_text.size()) {
            std::optional<DetectedLink> link;
            if (isWordStart(position))
                link = linkAt(position);
            if (link) {
                position = link->range.end();
                links.append(std::move(*link));
            } else {
                position += 1;
            }
        }
        return links;
    }

private:
    QStringView m_text;

    char32_t codePointAt(qsizetype i, int* length = nullptr) const
    {
        const QChar c = m_text[i];
        if (c.isHighSurrogate() && i + 1 < m_text.size() && m_text[i + 1].isLowSurrogate()) {
            if (length)
                *length = 2;
            return QChar::surrogateToUcs4(c, m_text[i + 1]);
        }
        if (length)
            *length = 1;
        return c.unicode();
    }

    char32_t codePointBefore(qsizetype i) const
    {
        const QChar c = m_text[i - 1];
        if (c.isLowSurrogate() && i >= 2 && m_text[i - 2].isHighSurrogate())
            return QChar::surrogateToUcs4(m_text[i - 2], c);
        return c.unicode();
    }

    QChar at(qsizetype i) const { return i < m_text.size() ? m_text[i] : QChar(); }

    static bool isWordCharacter(char32_t c) { return QChar::isLetterOrNumber(c) || QChar::isMark(c); }
    static bool isAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
    static bool isAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
    static bool isOneOf(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

    // A link starts only where no word, address or path goes on from the left.
    bool isWordStart(qsizetype i) const
    {
        if (m_text[i].isLowSurrogate())
            return false;
        if (i == 0)
            return true;
        const char32_t before = codePointBefore(i);
        return !isWordCharacter(before) && !isOneOf(before, U"._-@+%&=~/#?\\");
    }

    // "late.Me" is a sentence typed without a space, not a domain: domains are written in one case.
    static bool isMixedCase(QStringView label)
    {
        const bool anyUpper = std::any_of(label.begin(), label.end(), [](QChar c) { return c.isUpper(); });
        const bool anyLower = std::any_of(label.begin(), label.end(), [](QChar c) { return c.isLower(); });
        return anyUpper && anyLower;
    }

    static bool isHostCharacter(char32_t c) { return c == U'-' || isWordCharacter(c); }

    // Characters a URL's text may hold: visible ASCII apart from delimiters, and non-ASCII letters,
    // marks and digits (emoji, typographic quotes and non-breaking spaces end a link).
    static bool isUrlCharacter(char32_t c)
    {
        if (c < 0x80)
            return c > 0x20 && c != 0x7F && !isOneOf(c, U"<>\"`{}|\\^");
        return isWordCharacter(c);
    }

    static bool isTrailingPunctuation(QChar c) { return isOneOf(c.unicode(), U".,;:!?'*"); }

    struct Host {
        qsizetype end = 0;
        int labels = 0;
        qsizetype lastLabelStart = 0;
    };

    // Dot-separated labels of letters, digits and hyphens; a dot counts only when a label follows it.
    Host readHost(qsizetype start) const
    {
        Host host{start, 0, start};
        qsizetype i = start;
        while (i < m_text.size()) {
            const qsizetype labelStart = i;
            int length = 1;
            while (i < m_text.size() && isHostCharacter(codePointAt(i, &length)))
                i += length;
            if (i == labelStart)
                break;
            host.end = i;
            host.labels += 1;
            host.lastLabelStart = labelStart;
            if (at(i) != QLatin1Char('.') || i + 1 >= m_text.size() || !isHostCharacter(codePointAt(i + 1)))
                break;
            i += 1;
        }
        return host;
    }

    // The rest of a URL from `start`: a run of URL characters that stops before a closing bracket
    // without its opener, then loses its trailing punctuation.
    qsizetype readUrlRun(qsizetype start) const
    {
        int parentheses = 0;
        int brackets = 0;
        qsizetype i = start;
        while (i < m_text.size()) {
            int length = 1;
            const char32_t c = codePointAt(i, &length);
            if (!isUrlCharacter(c))
                break;
            if (c == U'(') {
                parentheses += 1;
            } else if (c == U')') {
                if (parentheses == 0)
                    break;
                parentheses -= 1;
            } else if (c == U'[') {
                brackets += 1;
            } else if (c == U']') {
                if (brackets == 0)
                    break;
                brackets -= 1;
            }
            i += length;
        }
        while (i > start && isTrailingPunctuation(m_text[i - 1]))
            i -= 1;
        return i;
    }

    // After a host: an optional ":port" and an optional path, query or fragment.
    qsizetype readHostTail(qsizetype hostEnd) const
    {
        qsizetype i = hostEnd;
        if (at(i) == QLatin1Char(':') && isAsciiDigit(at(i + 1).unicode())) {
            i += 1;
            while (isAsciiDigit(at(i).unicode()))
                i += 1;
        }
        if (i < m_text.size() && isOneOf(m_text[i].unicode(), U"/?#"))
            return std::max(i, readUrlRun(i));
        return i;
    }

    // Whether a host may end where it does: no "_" or address glued to it.
    bool endsCleanly(qsizetype hostEnd) const
    {
        if (hostEnd >= m_text.size())
            return true;
        const char32_t next = codePointAt(hostEnd);
        return next != U'_' && next != U'@' && !isWordCharacter(next);
    }

    bool matchesIgnoringCase(qsizetype i, QLatin1StringView word) const
    {
        return i + word.size() <= m_text.size() && m_text.mid(i, word.size()).compare(word, Qt::CaseInsensitive) == 0;
    }

    std::optional<DetectedLink> linkAt(qsizetype start) const
    {
        if (auto link = mailtoLink(start))
            return link;
        if (auto link = schemeLink(start))
            return link;
        if (auto link = emailLink(start))
            return link;
        if (auto link = wwwLink(start))
            return link;
        return bareDomainLink(start);
    }

    std::optional<DetectedLink> schemeLink(qsizetype start) const
    {
        if (!isAsciiLetter(at(start).unicode()))
            return std::nullopt;
        qsizetype i = start + 1;
        while (i < m_text.size() && i - start <= 32) {
            const char32_t c = m_text[i].unicode();
            if (!isAsciiLetter(c) && !isAsciiDigit(c) && !isOneOf(c, U"+.-"))
                break;
            i += 1;
        }
        if (!matchesIgnoringCase(i, QLatin1StringView("://")))
            return std::nullopt;
        const qsizetype bodyStart = i + 3;
        const qsizetype end = readUrlRun(bodyStart);
        if (end <= bodyStart)
            return std::nullopt;
        const QString text = m_text.mid(start, end - start).toString();
        return DetectedLink{{start, end - start}, text};
    }

    // The address at `start` without its trailing dot: local part, "@", and a host with a letter-only
    // top-level domain of two or more letters.
    std::optional<qsizetype> emailEnd(qsizetype start) const
    {
        qsizetype i = start;
        while (i < m_text.size()) {
            const char32_t c = m_text[i].unicode();
            if (!isAsciiLetter(c) && !isAsciiDigit(c) && !isOneOf(c, U"._%+-"))
                break;
            i += 1;
        }
        if (i == start || at(i) != QLatin1Char('@') || m_text[start] == QLatin1Char('.') ||
            m_text[i - 1] == QLatin1Char('.'))
            return std::nullopt;
        const Host host = readHost(i + 1);
        if (host.labels < 2 || !endsCleanly(host.end))
            return std::nullopt;
        const QStringView topLevel = m_text.mid(host.lastLabelStart, host.end - host.lastLabelStart);
        if (topLevel.size() < 2 || !std::all_of(topLevel.begin(), topLevel.end(), [](QChar c) { return c.isLetter(); }))
            return std::nullopt;
        return host.end;
    }

    std::optional<DetectedLink> emailLink(qsizetype start) const
    {
        const auto end = emailEnd(start);
        if (!end)
            return std::nullopt;
        const QString address = m_text.mid(start, *end - start).toString();
        return DetectedLink{{start, *end - start}, QStringLiteral("mailto:") + address};
    }

    std::optional<DetectedLink> mailtoLink(qsizetype start) const
    {
        const QLatin1StringView prefix("mailto:");
        if (!matchesIgnoringCase(start, prefix))
            return std::nullopt;
        const qsizetype addressStart = start + prefix.size();
        const auto end = emailEnd(addressStart);
        if (!end)
            return std::nullopt;
        const QString address = m_text.mid(addressStart, *end - addressStart).toString();
        return DetectedLink{{start, *end - start}, QStringLiteral("mailto:") + address};
    }

    std::optional<DetectedLink> wwwLink(qsizetype start) const
    {
        if (!matchesIgnoringCase(start, QLatin1StringView("www.")))
            return std::nullopt;
        const Host host = readHost(start);
        if (host.labels < 3 || !endsCleanly(host.end))
            return std::nullopt;
        const qsizetype end = readHostTail(host.end);
        return DetectedLink{{start, end - start},
                            QStringLiteral("http://") + m_text.mid(start, end - start).toString()};
    }

    std::optional<DetectedLink> bareDomainLink(qsizetype start) const
    {
        if (!isWordCharacter(codePointAt(start)))
            return std::nullopt;
        const Host host = readHost(start);
        if (host.labels < 2 || !endsCleanly(host.end))
            return std::nullopt;
        const QStringView topLevel = m_text.mid(host.lastLabelStart, host.end - host.lastLabelStart);
        if (!isKnownTopLevelDomain(topLevel) || isMixedCase(topLevel))
            return std::nullopt;
        const qsizetype end = readHostTail(host.end);
        return DetectedLink{{start, end - start},
                            QStringLiteral("http://") + m_text.mid(start, end - start).toString()};
    }
};

} // namespace

QList<QUrl> LinkDetector::urls(const QString& text)
{
    QList<QUrl> result;
    for (const DetectedLink& link : Scanner(text).scan()) {
        const QUrl url(link.urlText, QUrl::TolerantMode);
        if (url.isValid() && !url.isEmpty())
            result.append(url);
    }
    return result;
}

QList<TextRange> LinkDetector::ranges(const QString& text)
{
    QList<TextRange> result;
    for (const DetectedLink& link : Scanner(text).scan())
        result.append(link.range);
    return result;
}
