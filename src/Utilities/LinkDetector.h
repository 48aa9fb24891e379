#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// A span of text; positions and lengths count UTF-16 code units.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }

    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Finds links in message text: URLs with a scheme ("https://…"), hosts starting "www.", bare domains
// whose top-level domain is on a fixed list ("example.com/x"), and e-mail addresses (as mailto links).
// Trailing punctuation and unbalanced closing brackets stay outside a link.
namespace LinkDetector {

// One URL per detected link, in text order; a link whose text makes no valid URL is skipped.
QList<QUrl> urls(const QString& text);
// One range per detected link, in text order; ranges never overlap.
QList<TextRange> ranges(const QString& text);

} // namespace LinkDetector
