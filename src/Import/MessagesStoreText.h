#pragma once

#include "Utilities/StringHelpers.h"

#include <QCollator>
#include <QList>
#include <QString>
#include <algorithm>
#include <optional>

// Text helpers shared by the Messages importer's files.
namespace MessagesStoreText {

// The text trimmed of white space and line breaks, or nothing when nothing is left.
inline std::optional<QString> trimmedNonBlank(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return nilIfBlank(*text);
}

// A stable sort by a text key under a localized, case-insensitive comparison.
template <typename T, typename KeyFunction> void stableSortLocalizedCaseInsensitive(QList<T>& values, KeyFunction key)
{
    if (values.size() < 2)
        return;
    // Opening a collator costs more than sorting a chat's few names, so each thread keeps one.
    static thread_local const QCollator collator = [] {
        QCollator made;
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    std::stable_sort(values.begin(), values.end(),
                     [&](const T& a, const T& b) { return collator.compare(key(a), key(b)) < 0; });
}

} // namespace MessagesStoreText
