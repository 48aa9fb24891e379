/*
 * Reproduces, outside SQL, the full-text index's verdict on prefix-phrase queries, so that rows
 * can be tested one at a time. make obtains the FTS5 API through the `SELECT fts5(?1)` pointer
 * binding and creates an instance of the default tokenizer. It then turns each term into a phrase
 * made of the term's tokenized query bytes. matches re-tokenizes each column into the reused
 * m_column buffer, records in m_found which phrases have appeared, and stops as soon as every
 * phrase has been seen. The matcher owns the tokenizer instance: the move operations hand it over
 * and null the source, and the destructor releases it through xDelete.
 */
#include "Database/FullTextMatcher.h"

#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"

#include <algorithm>
#include <utility>

namespace {

// The index keeps at most this many bytes of a token, in documents and in queries alike.
constexpr size_t maximumTokenSize = 32768;

// Returns null instead of throwing when the connection lacks FTS5 or the statement fails, so make
// can report that there is no matcher.
fts5_api* fullTextAPI(SQLiteDatabase& database)
{
    fts5_api* api = nullptr;
    try {
        SQLiteStatement statement(database, QStringLiteral("SELECT fts5(?1);"));
        // FTS5 writes its API pointer into `api` through this pointer binding while the statement
        // runs, and only when the type tag is exactly "fts5_api_ptr".
        sqlite3_bind_pointer(statement.handle(), 1, &api, "fts5_api_ptr", nullptr);
        statement.step();
    } catch (const SQLiteDatabaseError&) {
        return nullptr;
    }
    return api;
}

} // namespace

std::optional<FullTextMatcher> FullTextMatcher::make(SQLiteDatabase& database, const QList<QString>& terms)
{
    fts5_api* api = fullTextAPI(database);
    // An empty term list is refused because matches would then answer noMatch for every row:
    // `missing` starts at zero and never reaches the match return.
    if (!api || api->iVersion < 2 || terms.isEmpty())
        return std::nullopt;
    FullTextMatcher matcher;
    void* context = nullptr;
    // No name asks for the default tokenizer, which is the one a table declared without options uses.
    if (api->xFindTokenizer(api, nullptr, &context, &matcher.m_functions) != SQLITE_OK)
        return std::nullopt;
    // On failure the pointer is cleared, so the discarded matcher's destructor does not pass
    // xDelete whatever xCreate left there.
    if (matcher.m_functions.xCreate(context, nullptr, 0, &matcher.m_tokenizer) != SQLITE_OK) {
        matcher.m_tokenizer = nullptr;
        return std::nullopt;
    }
    for (const QString& term : terms) {
        const QByteArray utf8 = term.toUtf8();
        Tokens tokens;
        // Query tokenizing with the prefix flag follows how the index tokenizes a `"term"*`
        // phrase. A term with colocated tokens or with no tokens gives no matcher.
        if (!matcher.tokenize(std::string_view(utf8.constData(), size_t(utf8.size())),
                              FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX, tokens) ||
            tokens.colocated || tokens.tokens.empty())
            return std::nullopt;
        Phrase phrase;
        for (const Token& token : tokens.tokens) {
            // An empty token is a prefix of every column token, so it is refused.
            if (token.size == 0)
                return std::nullopt;
            // Each token is copied out of the shared byte buffer because the next term's tokenize
            // call clears that buffer.
            phrase.tokens.emplace_back(tokens.bytes, token.offset, token.size);
        }
        matcher.m_phrases.push_back(std::move(phrase));
    }
    // One flag per phrase; matches clears them for each row.
    matcher.m_found.resize(matcher.m_phrases.size());
    return matcher;
}

FullTextMatcher::FullTextMatcher(FullTextMatcher&& other) noexcept
    : m_tokenizer(std::exchange(other.m_tokenizer, nullptr)), m_functions(other.m_functions),
      m_phrases(std::move(other.m_phrases)), m_column(std::move(other.m_column)), m_found(std::move(other.m_found))
{
}

// Releases any tokenizer this matcher already owns before taking the other's, so the old instance
// is not leaked and the moved-from matcher's destructor skips the new one.
FullTextMatcher& FullTextMatcher::operator=(FullTextMatcher&& other) noexcept
{
    if (this != &other) {
        if (m_tokenizer)
            m_functions.xDelete(m_tokenizer);
        m_tokenizer = std::exchange(other.m_tokenizer, nullptr);
        m_functions = other.m_functions;
        m_phrases = std::move(other.m_phrases);
        m_column = std::move(other.m_column);
        m_found = std::move(other.m_found);
    }
    return *this;
}

FullTextMatcher::~FullTextMatcher()
{
    if (m_tokenizer)
        m_functions.xDelete(m_tokenizer);
}

// Callback for xTokenize: appends each token's bytes to the shared buffer and records their offset
// and length. A negative size counts as 0, and a longer token is cut to maximumTokenSize; a
// 40000-byte token, for example, keeps its first 32768 bytes. The start and end offsets are
// unused. The colocated flag only records that this matcher cannot decide.
int FullTextMatcher::collect(void* context, int flags, const char* token, int size, int, int)
{
    auto* into = static_cast<Tokens*>(context);
    if (flags & FTS5_TOKEN_COLOCATED)
        into->colocated = true;
    const size_t kept = std::min(size_t(std::max(size, 0)), maximumTokenSize);
    into->tokens.push_back({into->bytes.size(), kept});
    into->bytes.append(token, kept);
    return SQLITE_OK;
}

bool FullTextMatcher::tokenize(std::string_view text, int flags, Tokens& into) const
{
    into.bytes.clear();
    into.tokens.clear();
    into.colocated = false;
    // An empty view may carry a null data pointer, so an empty literal gives the tokenizer a valid
    // address instead.
    const char* data = text.empty() ? "" : text.data();
    return m_functions.xTokenize(m_tokenizer, &into, flags, data, int(text.size()), &FullTextMatcher::collect) ==
           SQLITE_OK;
}

// Slides the phrase over the column's tokens, looking for consecutive tokens equal to the
// phrase's, with the last one compared as a prefix. For example, the phrase [new, yo] occurs in
// the column tokens [in, new, york] at start 1. A phrase longer than the column never enters the
// loop and yields false.
bool FullTextMatcher::occursIn(const Phrase& phrase, const Tokens& column) const
{
    const size_t length = phrase.tokens.size();
    for (size_t start = 0; start + length <= column.tokens.size(); ++start) {
        size_t index = 0;
        for (; index < length; ++index) {
            const Token& token = column.tokens[start + index];
            const std::string_view found(column.bytes.data() + token.offset, token.size);
            const std::string& wanted = phrase.tokens[index];
            // Only the phrase's last token is a prefix.
            if (index + 1 == length ? !found.starts_with(wanted) : found != wanted)
                break;
        }
        if (index == length)
            return true;
    }
    return false;
}

// Different phrases may be found in different columns, but each phrase must occur wholly within
// one column. A tokenizer failure or colocated tokens in any column returns unsure at once, before
// later columns are read.
FullTextMatcher::Answer FullTextMatcher::matches(std::initializer_list<std::string_view> columns)
{
    std::fill(m_found.begin(), m_found.end(), false);
    size_t missing = m_phrases.size();
    for (const std::string_view column : columns) {
        if (!tokenize(column, FTS5_TOKENIZE_DOCUMENT, m_column) || m_column.colocated)
            return Answer::unsure;
        for (size_t phrase = 0; phrase < m_phrases.size(); ++phrase) {
            // A phrase already found in an earlier column is skipped, so `missing` counts each
            // phrase once.
            if (m_found[phrase] || !occursIn(m_phrases[phrase], m_column))
                continue;
            m_found[phrase] = true;
            if (--missing == 0)
                return Answer::match;
        }
    }
    return Answer::noMatch;
}
