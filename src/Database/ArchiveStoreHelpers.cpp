/*
 * Shared helpers for the library store: owner-only folder creation, escaping and trimming of
 * search text for LIKE patterns, the text of the participant-name subquery, and the reading of the
 * JSON name arrays that subquery returns. namesFromJSONArray first tries a small hand parser that
 * accepts only plain arrays of strings and nulls. Anything else falls back to QJsonDocument.
 * Either way, names are then trimmed and empty ones dropped.
 */
#include "Database/ArchiveStoreHelpers.h"

#include "Database/LibraryFileError.h"
#include "Utilities/StringHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <string_view>

namespace {

// Read, write and execute for the owner only: 0700.
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The items of a JSON array of strings and nulls (a null as a null text), the form json_group_array writes;
// absent for any other text, whose reading is left to the full parse.
std::optional<QList<QString>> simpleStringArrayItems(QStringView json)
{
    // Any character outside the accepted form returns nullopt instead of a partial list, so the
    // caller's full parse then reads the whole text.
    QList<QString> items;
    qsizetype position = 0;
    const auto skipSpace = [&] {
        while (position < json.size() && (json[position] == u' ' || json[position] == u'\t' ||
                                          json[position] == u'\n' || json[position] == u'\r'))
            ++position;
    };
    const auto takes = [&](char16_t character) {
        skipSpace();
        if (position >= json.size() || json[position] != character)
            return false;
        ++position;
        return true;
    };
    if (!takes(u'['))
        return std::nullopt;
    // "[]" gives an empty list, while any text after its closing bracket, whitespace included,
    // sends the input to the full parse.
    if (takes(u']'))
        return position == json.size() ? std::optional(items) : std::nullopt;
    do {
        skipSpace();
        // A null item becomes an empty string, which namesFromJSONArray later drops; inside a
        // do-while, continue jumps to the comma test.
        if (json.sliced(position).startsWith(u"null")) {
            position += 4;
            items.append(QString());
            continue;
        }
        if (!takes(u'"'))
            return std::nullopt;
        QString item;
        // run marks the start of the span not yet copied, so plain characters are appended in
        // slices and only escapes are decoded one at a time.
        qsizetype run = position;
        while (true) {
            // Running out of text, or meeting a raw control character, means the text is not valid
            // JSON string content.
            if (position >= json.size() || json[position] < u' ')
                return std::nullopt;
            if (json[position] == u'"')
                break;
            if (json[position] != u'\\') {
                ++position;
                continue;
            }
            item.append(json.sliced(run, position - run));
            if (++position >= json.size())
                return std::nullopt;
            static constexpr std::u16string_view escaped = u"\"\\/bfnrt";
            static constexpr std::u16string_view meant = u"\"\\/\b\f\n\r\t";
            const size_t which = escaped.find(json[position].unicode());
            if (which == std::u16string_view::npos)
                return std::nullopt;
            item.append(QChar(meant[which]));
            run = ++position;
        }
        // For the item a\"b, the slice a is copied at the backslash, the quote is decoded, and b
        // is copied here once the closing quote is reached.
        item.append(json.sliced(run, position - run));
        ++position;
        items.append(std::move(item));
    } while (takes(u','));
    if (!takes(u']'))
        return std::nullopt;
    skipSpace();
    // Whitespace may follow the closing bracket, but any other text fails.
    return position == json.size() ? std::optional(items) : std::nullopt;
}

} // namespace

namespace ArchiveStoreHelpers {

const QString untitledThread = QStringLiteral("Untitled Thread");

// The names in their own order, so that neither participant ids nor the order they were stored in decide it.
const QString participantNamesSubquery =
    QStringLiteral("(SELECT json_group_array(name) FROM (SELECT p.display_name AS name FROM thread_participants tp "
                   "JOIN participants p ON p.id = tp.participant_id WHERE tp.thread_id = %1 "
                   "ORDER BY p.display_name COLLATE NOCASE, p.display_name))");

void createOwnerOnlyFolderIfMissing(const QString& path)
{
    // An existing path is left as it is; only a folder created here gets owner-only permissions,
    // and parent folders that mkpath creates along the way keep their default ones.
    if (QFileInfo::exists(path))
        return;
    if (!QDir().mkpath(path))
        throw LibraryFileError::couldNotCreateFolder(path);
    QFile::setPermissions(path, ownerOnly);
}

QString escapedForLike(const QString& text)
{
    QString escaped = text;
    // Backslashes are doubled first, because escaping them after % and _ would double the
    // backslashes just added: 50%_a\b becomes 50\%\_a\\b, ready for a LIKE whose escape character
    // is the backslash.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'%', QStringLiteral("\\%"));
    escaped.replace(u'_', QStringLiteral("\\_"));
    return escaped;
}

// A pasted page would exceed SQLite's LIKE pattern limit; its first thousand characters find the same messages.
QString searchableText(const QString& query)
{
    // Surrounding whitespace is trimmed before the 1000-character cut, so it does not use up any
    // of the limit.
    return truncatedAtWordBoundary(query.trimmed(), 1000);
}

QList<QString> namesFromJSONArray(const QString& json)
{
    QList<QString> items;
    if (std::optional<QList<QString>> simple = simpleStringArrayItems(json)) {
        items = std::move(*simple);
    } else {
        // Text that is not a JSON array reads as an empty array and so gives an empty list; items
        // that are not strings become empty strings.
        const QJsonArray array = QJsonDocument::fromJson(json.toUtf8()).array();
        for (const QJsonValue& value : array)
            items.append(value.toString());
    }
    QList<QString> names;
    names.reserve(items.size());
    // Names are trimmed, and empty ones, including those from null items, are dropped, so the
    // result can be shorter than the array.
    for (const QString& item : items) {
        const QString name = item.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

} // namespace ArchiveStoreHelpers
