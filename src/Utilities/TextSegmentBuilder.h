#pragma once

#include "Utilities/LinkDetector.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

// One piece of a message text with its two flags; every segment gets a new id, so two segments made
// by separate calls are never equal.
struct HighlightedTextSegment {
    QUuid id;
    QString text;
    bool isLink = false;
    bool isHighlighted = false;

    friend bool operator==(const HighlightedTextSegment&, const HighlightedTextSegment&) = default;
};

inline size_t qHash(const HighlightedTextSegment& value, size_t seed = 0)
{
    return qHashMulti(seed, value.id, value.text, value.isLink, value.isHighlighted);
}

// Cuts a text into consecutive segments flagged as link and as matching a search query.
namespace TextSegmentBuilder {

// The segments of the text in order; neighbours differ in a flag and their texts join to the input.
QList<HighlightedTextSegment> segments(const QString& text, const QString& query);

// Where the query's white-space separated terms occur, ignoring case and diacritics: all matches of
// the first term in text order, then those of the second, and so on (UTF-16 ranges); a repeated
// term adds nothing.
QList<TextRange> highlightRanges(const QString& text, const QString& query);

} // namespace TextSegmentBuilder
