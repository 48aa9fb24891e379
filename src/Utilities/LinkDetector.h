#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// A link found in a text; positions and lengths count UTF-16 code units.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Finds links in message text: URLs with a scheme, "www." hosts, bare domains with a known
// top-level domain, and e-mail addresses (as mailto links).
namespace LinkDetector {
QList<QUrl> urls(const QString& text);
QList<TextRange> ranges(const QString& text);
}  // namespace LinkDetector
