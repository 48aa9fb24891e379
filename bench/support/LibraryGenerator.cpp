/*
 * Builds the benchmarks' synthetic conversations from fixed seeds, so equal arguments give equal
 * output. The constructor makes the word list and a Zipf distribution over it, and fixes every
 * conversation's message count once. payload and oneOnOne then draw each message's words from that
 * shared distribution, using a random engine seeded from their own arguments. payload also puts
 * the rare word, image attachments, reactions and metadata at fixed positions. oneOnOne makes
 * plain two-person text with no attachments or reactions.
 */
#include "support/LibraryGenerator.h"

#include <QTimeZone>
#include <algorithm>
#include <cmath>

// No listed word or syllable combination can spell it, so it appears only where payload appends
// it.
const QString LibraryGenerator::rareWord = QStringLiteral("quetzalcoatl");

namespace {

constexpr quint64 seed = LibraryGenerator::seed;
constexpr qint64 totalMessages = LibraryGenerator::totalMessages;
constexpr qint64 largestConversation = LibraryGenerator::largestConversation;
constexpr qint64 deletedConversation = LibraryGenerator::deletedConversation;
constexpr int rareWordOccurrences = LibraryGenerator::rareWordOccurrences;

// Common words first, so Zipf ranks give realistic frequencies; the tail is made of syllables.
QStringList vocabulary()
{
    // Listed words take the lowest ranks, which the Zipf weights make the most frequent; the
    // string is split on single spaces and empty pieces are dropped.
    QStringList words =
        QStringLiteral(
            "the to you i and a it is that of in for me my on have be was this just so but not can we what "
            "are do at with it's your all get like know if there out up no about he they think one good will "
            "time see how go now love yeah going today back when too then some want really ok lol tomorrow "
            "night got come here need call home work from more did day been them thanks did would right dinner "
            "make still well sure could people here's much over let said great tonight week morning later "
            "thing things think thought through thank weekend there's they're their these those other mom dad "
            "happy pick picture pizza party place play please phone plan plans maybe meet meeting movie "
            "school soon sorry sounds start stop store talk text tell trip wait watch weather wednesday")
            .split(u' ', Qt::SkipEmptyParts);
    const QStringList syllables =
        QStringLiteral("ka lo mi ne ru sa te vo pi da fe gu ho ji ba ze ri mo tu le na so wi cy").split(u' ');
    // Seeded with the class seed, so every generator builds the same list in the same order, and a
    // given rank is always the same word.
    std::mt19937_64 random(seed);
    while (words.size() < 30000) {
        QString word;
        // Each filler word is two to four syllables drawn with repetition, for example ka+lo+mi;
        // filler is added until the list holds 30000 words.
        const int length = 2 + static_cast<int>(random() % 3);
        for (int index = 0; index < length; ++index)
            word += syllables.at(static_cast<qsizetype>(random() % syllables.size()));
        words.append(word);
    }
    return words;
}

} // namespace

LibraryGenerator::LibraryGenerator(int conversations) : m_words(vocabulary())
{
    // Zipf weights with exponent 1.07, as message text roughly follows.
    std::vector<double> weights;
    // Rank r gets weight 1/r^1.07: rank 1 gets 1 and rank 2 about 0.476, so the first word is
    // drawn about twice as often as the second.
    for (qsizetype rank = 1; rank <= m_words.size(); ++rank)
        weights.push_back(1.0 / std::pow(static_cast<double>(rank), 1.07));
    // discrete_distribution normalises the weights and returns a position in m_words.
    m_zipf = std::discrete_distribution<int>(weights.begin(), weights.end());
    // The sizes depend only on the conversation count, so two generators made with the same count
    // agree.
    m_sizes = conversationSizes(conversations);
}

QString LibraryGenerator::conversationID(int index)
{
    // Zero-padded to at least five digits: index 42 gives "bench-00042", and indices of 100000 or
    // more just get more digits.
    return QStringLiteral("bench-%1").arg(index, 5, 10, QLatin1Char('0'));
}

ParsedArchivePayload LibraryGenerator::payload(int index)
{
    // The engine's seed depends only on the index, so one conversation can be made without making
    // the ones before it.
    std::mt19937_64 random(seed + static_cast<quint64>(index) * 7919);
    ParsedArchivePayload payload;
    ImportedConversationArchive& archive = payload.archive;
    archive.id = conversationID(index);
    // One to three other participants, with ids p0 to p2 and two capitalised vocabulary words as a
    // name; the title joins their names.
    const int others = 1 + static_cast<int>(random() % 3);
    archive.participants.append({QStringLiteral("you"), QStringLiteral("You")});
    QStringList names;
    for (int other = 0; other < others; ++other) {
        const QString name = capitalised(word(random)) + u' ' + capitalised(word(random));
        names.append(name);
        archive.participants.append({QStringLiteral("p%1").arg(other), name});
    }
    archive.title = names.join(QStringLiteral(", "));
    // Throws std::out_of_range when the index is not below the count given to the constructor.
    const qint64 count = m_sizes.at(static_cast<size_t>(index));
    // Starts at a fixed base plus up to 280,000,000 seconds, and each message adds 30 to 7229
    // seconds, so timestamps strictly increase.
    double time = 1420070400.0 + static_cast<double>(random() % 280000000);
    QByteArray snapshot;
    for (qint64 number = 0; number < count; ++number) {
        ImportedMessage message;
        message.id = QString::number(number);
        // About half are outgoing. A sender is drawn for every message but is used only for
        // incoming ones, where it picks one of the others.
        const bool outgoing = random() % 2 == 0;
        const int sender = static_cast<int>(random() % static_cast<quint64>(others));
        message.senderID = outgoing ? QStringLiteral("you") : QStringLiteral("p%1").arg(sender);
        message.senderDisplayName = outgoing ? QStringLiteral("You") : names.at(sender);
        message.isOutgoing = outgoing;
        // Three to eighteen words a message.
        const int length = 3 + static_cast<int>(random() % 16);
        QStringList text;
        for (int position = 0; position < length; ++position)
            text.append(word(random));
        // True only for indices 1, 998, 1995, 2992, 3989 and 4986, at their middle message. Index
        // 1 holds 10,000 messages, so its message 5000 gets the word. Indices that are never
        // generated add none.
        if (index % 997 == 1 && index < 997 * rareWordOccurrences && number == count / 2)
            text.append(rareWord);
        message.bodyText = text.join(u' ');
        time += 30.0 + static_cast<double>(random() % 7200);
        message.timestamp = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(time * 1000), QTimeZone::utc());
        message.service = random() % 5 == 0 ? ServiceKind::sms : ServiceKind::iMessage;
        // Unique across the library while conversations stay under a million messages: index 3,
        // message 0 gives 3000001.
        const qint64 rowID = static_cast<qint64>(index) * 1000000 + number + 1;
        // The guid is sixteen hex digits of one draw, a dash and the row id, all uppercased; the
        // row id is repeated as a number.
        message.metadataJSON =
            QStringLiteral("{\"import_source\":\"messagesMac\",\"messages_guid\":\"%1\",\"messages_rowid\":%2}")
                .arg(QStringLiteral("%1-%2").arg(random(), 16, 16, QLatin1Char('0')).arg(rowID).toUpper())
                .arg(rowID);
        // Messages 7, 57, 107 and so on carry one JPEG image whose id is "a" plus the message
        // number. Messages 3, 43, 83 and so on get one reaction from the user.
        if (number % 50 == 7) {
            const QString attachmentID = QStringLiteral("a%1").arg(number);
            archive.attachments.append({attachmentID, AttachmentKind::image, QStringLiteral("IMG_%1.jpg").arg(number),
                                        std::nullopt, QStringLiteral("image/jpeg"), std::nullopt, std::nullopt});
            message.attachmentIDs.append(attachmentID);
        }
        if (number % 40 == 3)
            message.reactions.append(
                {QStringLiteral("you"), QStringLiteral("You"), QStringLiteral("❤️"), QStringLiteral("love")});
        // rawData is every body followed by the same fixed JSON fragment, so its size follows the
        // text. It is not a complete JSON document.
        snapshot += message.bodyText.toUtf8();
        snapshot += "\",\"sender\":\"x\",\"timestamp\":\"2024-01-01T00:00:00Z\"},{\"text\":\"";
        archive.messages.append(std::move(message));
    }
    payload.rawData = snapshot;
    payload.sourceKind = ImportSourceKind::jsonArchive;
    return payload;
}

ParsedArchivePayload LibraryGenerator::snapshotPayload(int index)
{
    // Rebuilds the payload and keeps only its archive, so payload's own rawData and source kind
    // are not passed on.
    return ParsedArchivePayload::snapshot(payload(index).archive, ImportSourceKind::jsonArchive);
}

ParsedArchivePayload LibraryGenerator::oneOnOne(const QString& id, const QString& otherLabel, qint64 count,
                                                quint64 salt)
{
    // The salt, multiplied by a fixed constant, is XORed into the seed, so each salt gives its own
    // engine; a salt of 0 uses the class seed itself.
    std::mt19937_64 random(seed ^ (salt * 0x9E3779B97F4A7C15ULL));
    ParsedArchivePayload payload;
    ImportedConversationArchive& archive = payload.archive;
    archive.id = id;
    archive.title = otherLabel;
    archive.participants = {{QStringLiteral("you"), QStringLiteral("You")}, {QStringLiteral("p0"), otherLabel}};
    double time = 1420070400.0 + static_cast<double>(random() % 280000000);
    for (qint64 number = 0; number < count; ++number) {
        ImportedMessage message;
        message.id = QString::number(number);
        message.isOutgoing = random() % 2 == 0;
        message.senderID = message.isOutgoing ? QStringLiteral("you") : QStringLiteral("p0");
        message.senderDisplayName = message.isOutgoing ? QStringLiteral("You") : otherLabel;
        const int length = 3 + static_cast<int>(random() % 16);
        QStringList text;
        for (int position = 0; position < length; ++position)
            text.append(word(random));
        message.bodyText = text.join(u' ');
        time += 30.0 + static_cast<double>(random() % 7200);
        message.timestamp = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(time * 1000), QTimeZone::utc());
        message.service = ServiceKind::iMessage;
        archive.messages.append(std::move(message));
    }
    // A fixed empty JSON object and a different source kind from payload; every message is
    // iMessage.
    payload.rawData = QByteArray("{}");
    payload.sourceKind = ImportSourceKind::messagesMacBeta;
    return payload;
}

QString LibraryGenerator::word(std::mt19937_64& random)
{
    // Low positions, the listed common words, are drawn most often.
    return m_words.at(m_zipf(random));
}

QString LibraryGenerator::capitalised(const QString& text)
{
    // An empty text stays empty.
    return text.left(1).toUpper() + text.mid(1);
}

std::vector<qint64> LibraryGenerator::conversationSizes(int conversations)
{
    // Uses the class seed on its own engine, so the sizes do not depend on which payloads have
    // been generated.
    std::mt19937_64 random(seed);
    std::lognormal_distribution<double> skew(0.0, 1.4);
    std::vector<double> weights;
    double sum = 0;
    // Conversations 0 and 1 are fixed at 100,000 and 10,000 messages; each one from index 2 on
    // gets a log-normal weight.
    for (int index = 2; index < conversations; ++index) {
        weights.push_back(skew(random));
        sum += weights.back();
    }
    // 1,000,000 − 100,000 − 10,000 = 890,000 messages shared among the weighted conversations.
    const qint64 rest = totalMessages - largestConversation - deletedConversation;
    std::vector<qint64> sizes{largestConversation, deletedConversation};
    qint64 assigned = 0;
    for (const double weight : weights) {
        // Each share is rounded to nearest and held between 1 and 9000, so the sum can miss rest
        // in either direction.
        const qint64 size =
            std::max<qint64>(1, std::min<qint64>(9000, std::llround(weight / sum * static_cast<double>(rest))));
        sizes.push_back(size);
        assigned += size;
    }
    // Spread the rounding difference over the larger conversations so the total is exact.
    qint64 difference = rest - assigned;
    // Cycles from index 2 to the end and back to 2. While the total is short it adds one message
    // at each visit; while it is over it removes one from any conversation above one message. It
    // stops when the total equals totalMessages exactly.
    for (size_t index = 2; difference != 0; index = index + 1 < sizes.size() ? index + 1 : 2) {
        if (difference > 0) {
            ++sizes[index];
            --difference;
        } else if (sizes[index] > 1) {
            --sizes[index];
            ++difference;
        }
    }
    return sizes;
}
