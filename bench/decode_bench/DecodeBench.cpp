// Decoding speed of typical message bodies (20 to 200 bytes of text) beside QString::fromUtf8 over the
// same texts, so the ratio holds on a noisy machine.

#include "MLArchiveDecode/AttributedBodyDecoder.h"
#include "support/ArchivedBodyEncoder.h"

#include <QElapsedTimer>
#include <cstdio>
#include <random>

namespace {

// Few enough that the blobs stay in cache, as a blob just read from a database page is.
constexpr int kBlobCount = 1000;
constexpr qint64 kMinimumNanoseconds = 1'000'000'000;

QList<QString> typicalTexts()
{
    // Mostly plain words with an emoji or an accented word now and then, as in everyday chats.
    static const QStringList words{
        QStringLiteral("see"),     QStringLiteral("you"),      QStringLiteral("at"),      QStringLiteral("the"),
        QStringLiteral("pier"),    QStringLiteral("tonight"),  QStringLiteral("café"),    QStringLiteral("👋"),
        QStringLiteral("running"), QStringLiteral("late,"),    QStringLiteral("sorry!"),  QStringLiteral("I"),
        QStringLiteral("think"),   QStringLiteral("tomorrow"), QStringLiteral("ok"),      QStringLiteral("works"),
        QStringLiteral("for"),     QStringLiteral("me"),       QStringLiteral("and"),     QStringLiteral("😂"),
        QStringLiteral("what"),    QStringLiteral("about"),    QStringLiteral("dinner?"), QStringLiteral("yes")};
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> lengths(20, 200);
    std::uniform_int_distribution<qsizetype> pick(0, words.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    QList<QString> texts;
    for (int i = 0; i < kBlobCount; ++i) {
        const int target = lengths(random);
        QString text = percent(random) < 5 ? QStringLiteral("\uFFFC ") : QString();
        while (text.toUtf8().size() < target)
            text += words[pick(random)] + QLatin1Char(' ');
        texts.append(text.trimmed());
    }
    return texts;
}

// Runs `pass` over every blob until a second has passed; returns blobs per second.
template <typename Pass> double blobsPerSecond(Pass pass, qsizetype& checksum)
{
    QElapsedTimer timer;
    timer.start();
    qint64 blobs = 0;
    do {
        checksum += pass();
        blobs += kBlobCount;
    } while (timer.nsecsElapsed() < kMinimumNanoseconds);
    return static_cast<double>(blobs) * 1e9 / static_cast<double>(timer.nsecsElapsed());
}

} // namespace

int main()
{
    const QList<QString> texts = typicalTexts();
    QList<QByteArray> utf8;
    QList<QByteArray> typedStreams;
    QList<QByteArray> keyedArchives;
    qsizetype textBytes = 0;
    for (const QString& text : texts) {
        utf8.append(text.toUtf8());
        textBytes += utf8.back().size();
        typedStreams.append(ArchivedBodyEncoder::typedStreamAttributedString(text));
        keyedArchives.append(ArchivedBodyEncoder::keyedArchiveAttributedString(text));
    }
    const auto decodeAll = [](const QList<QByteArray>& blobs) {
        return [&blobs] {
            qsizetype length = 0;
            for (const QByteArray& blob : blobs)
                length += AttributedBodyDecoder::decodeAttributedBody(blob).value_or(QString()).size();
            return length;
        };
    };
    qsizetype checksum = 0;
    const double baseline = blobsPerSecond(
        [&utf8] {
            qsizetype length = 0;
            for (const QByteArray& bytes : utf8)
                length += QString::fromUtf8(bytes).size();
            return length;
        },
        checksum);
    const double typed = blobsPerSecond(decodeAll(typedStreams), checksum);
    const double keyed = blobsPerSecond(decodeAll(keyedArchives), checksum);
    std::printf("%d message bodies, %.1f bytes of text on average\n", kBlobCount,
                static_cast<double>(textBytes) / kBlobCount);
    std::printf("QString::fromUtf8 baseline:        %12.0f blobs/s\n", baseline);
    std::printf("decodeAttributedBody, typedstream: %12.0f blobs/s (%.2fx the baseline's time)\n", typed,
                baseline / typed);
    std::printf("decodeAttributedBody, keyed:       %12.0f blobs/s (%.2fx the baseline's time)\n", keyed,
                baseline / keyed);
    std::printf("checksum %lld\n", static_cast<long long>(checksum));
    return 0;
}
