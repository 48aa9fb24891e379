#include "Utilities/TextSegmentBuilder.h"

#include "Utilities/IcuString.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

#include <QLocale>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <vector>

using IcuString::toIcu;

namespace {

// A primary-strength collator of the current locale, made once per thread and locale.
icu::RuleBasedCollator* primaryCollator()
{
    thread_local QString localeName;
    thread_local std::unique_ptr<icu::RuleBasedCollator> collator;
    const QString current = QLocale().name();
    if (!collator || localeName != current) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> created(
            icu::Collator::createInstance(icu::Locale(current.toUtf8().constData()), status));
        auto* ruleBased = dynamic_cast<icu::RuleBasedCollator*>(created.get());
        if (U_FAILURE(status) || ruleBased == nullptr)
            return nullptr;
        created.release();
        collator.reset(ruleBased);
        collator->setStrength(icu::Collator::PRIMARY);
        localeName = current;
    }
    return collator.get();
}

QList<QStringView> queryTerms(const QString& query)
{
    QList<QStringView> terms;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= query.size(); ++i) {
        const bool space = i == query.size() || query.at(i).isSpace();
        if (space && start >= 0) {
            terms.append(QStringView(query).mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return terms;
}

void appendMatches(const icu::UnicodeString& text, QStringView term, icu::RuleBasedCollator* collator,
                   QList<TextRange>& ranges)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::StringSearch search(toIcu(term), text, collator, nullptr, status);
    if (U_FAILURE(status))
        return;
    int32_t position = 0;
    while (position < text.length()) {
        const int32_t location = search.following(position, status);
        if (U_FAILURE(status) || location == USEARCH_DONE)
            return;
        const int32_t length = search.getMatchedLength();
        ranges.append(TextRange{location, length});
        position = location + std::max<int32_t>(length, 1);
    }
}

} // namespace

QList<TextRange> TextSegmentBuilder::highlightRanges(const QString& text, const QString& query)
{
    QList<TextRange> ranges;
    const QList<QStringView> terms = queryTerms(query);
    if (terms.isEmpty() || text.isEmpty())
        return ranges;
    icu::RuleBasedCollator* collator = primaryCollator();
    if (collator == nullptr)
        return ranges;
    const icu::UnicodeString icuText = toIcu(text);
    QSet<QStringView> searched;
    for (const QStringView term : terms) {
        // A repeated term would only add the same ranges again.
        if (!searched.contains(term)) {
            searched.insert(term);
            appendMatches(icuText, term, collator, ranges);
        }
    }
    return ranges;
}

QList<HighlightedTextSegment> TextSegmentBuilder::segments(const QString& text, const QString& query)
{
    QList<HighlightedTextSegment> result;
    if (text.isEmpty())
        return result;
    const QList<TextRange> links = LinkDetector::ranges(text);
    const QList<TextRange> highlights = highlightRanges(text, query);

    std::vector<qsizetype> cuts{0, text.size()};
    for (const QList<TextRange>* list : {&links, &highlights}) {
        for (const TextRange& range : *list) {
            cuts.push_back(range.location);
            cuts.push_back(range.end());
        }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    // Every range's ends are cuts, so a range covers exactly the pieces between its two cuts; counting
    // open ranges per piece keeps this linear in the number of ranges.
    const auto coverage = [&cuts](const QList<TextRange>& ranges) {
        std::vector<int> open(cuts.size() + 1, 0);
        const auto index = [&cuts](qsizetype position) {
            return static_cast<std::size_t>(std::lower_bound(cuts.begin(), cuts.end(), position) - cuts.begin());
        };
        for (const TextRange& range : ranges) {
            open[index(range.location)] += 1;
            open[index(range.end())] -= 1;
        }
        for (std::size_t i = 1; i < open.size(); ++i)
            open[i] += open[i - 1];
        return open;
    };
    const std::vector<int> linkCoverage = coverage(links);
    const std::vector<int> highlightCoverage = coverage(highlights);

    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const qsizetype start = cuts[i];
        const qsizetype end = cuts[i + 1];
        if (start < 0 || end > text.size())
            continue;
        const bool isLink = linkCoverage[i] > 0;
        const bool isHighlighted = highlightCoverage[i] > 0;
        const QString piece = text.mid(start, end - start);
        if (!result.isEmpty() && result.last().isLink == isLink && result.last().isHighlighted == isHighlighted)
            result.last() =
                HighlightedTextSegment{QUuid::createUuid(), result.last().text + piece, isLink, isHighlighted};
        else
            result.append(HighlightedTextSegment{QUuid::createUuid(), piece, isLink, isHighlighted});
    }
    return result;
}
