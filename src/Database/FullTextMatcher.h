#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

class SQLiteDatabase;

// Tests one row's texts against the prefix terms of a library search the way the full-text index would: the
// texts and the terms go through the index's own tokenizer, each term is a prefix phrase, and a row matches when
// every phrase occurs in one of its columns. This answers for `"term"* AND …` expressions only.
class FullTextMatcher {
public:
    enum class Answer { match, noMatch, unsure };

    // Absent when the connection offers no tokenizer or a term gives the tokenizer no token to look for.
    static std::optional<FullTextMatcher> make(SQLiteDatabase& database, const QList<QString>& terms);

    FullTextMatcher(FullTextMatcher&&) noexcept;
    FullTextMatcher& operator=(FullTextMatcher&&) noexcept;
    ~FullTextMatcher();

    // Columns are UTF-8 as stored. Unsure when the tokenizer reports what this matcher does not model (tokens
    // sharing a position); the index must decide then.
    Answer matches(std::initializer_list<std::string_view> columns);

private:
    // One token: its bytes within the collected bytes.
    struct Token {
        size_t offset = 0;
        size_t size = 0;
    };
    struct Phrase {
        std::vector<std::string> tokens; // the last one is matched as a prefix
    };
    struct Tokens {
        std::string bytes;
        std::vector<Token> tokens;
        bool colocated = false;
    };

    FullTextMatcher() = default;
    static int collect(void* context, int flags, const char* token, int size, int start, int end);
    bool tokenize(std::string_view text, int flags, Tokens& into) const;
    bool occursIn(const Phrase& phrase, const Tokens& column) const;

    Fts5Tokenizer* m_tokenizer = nullptr;
    fts5_tokenizer m_functions{};
    std::vector<Phrase> m_phrases;
    Tokens m_column;
    // Which phrases the row being tested has shown so far.
    std::vector<bool> m_found;
};
