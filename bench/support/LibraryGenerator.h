#pragma once

#include "Models/ImportedConversationArchive.h"

#include <QString>
#include <QStringList>
#include <random>
#include <vector>

// The benchmarks' library: ten thousand conversations, one million messages, always the same for the same seed,
// so that every bench can reuse a library another one generated.
class LibraryGenerator {
public:
    static constexpr quint64 seed = 20240310;
    static constexpr int conversationCount = 10000;
    static constexpr qint64 totalMessages = 1000000;
    static constexpr qint64 largestConversation = 100000;
    static constexpr qint64 deletedConversation = 10000;
    static constexpr int rareWordOccurrences = 6;
    static const QString rareWord;

    // The same million messages spread over the given number of conversations (the first two keep their sizes).
    explicit LibraryGenerator(int conversations = conversationCount);

    const std::vector<qint64>& sizes() const { return m_sizes; }

    static QString conversationID(int index);

    // The same payload every time for the same index.
    ParsedArchivePayload payload(int index);
    // The same conversation with its conversation-archive document as the snapshot, as an import would keep it.
    ParsedArchivePayload snapshotPayload(int index);
    // A conversation of the user with one person, in the same words; the same salt gives the same payload.
    ParsedArchivePayload oneOnOne(const QString& id, const QString& otherLabel, qint64 count, quint64 salt);

private:
    QString word(std::mt19937_64& random);
    static QString capitalised(const QString& text);
    // One conversation of 100,000 messages, one of 10,000, the rest log-normally skewed down to one message.
    static std::vector<qint64> conversationSizes(int conversations);

    QStringList m_words;
    std::discrete_distribution<int> m_zipf;
    std::vector<qint64> m_sizes;
};
