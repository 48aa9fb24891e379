#include "MLArchiveDecode/AttributedBodyDecoder.h"

#include "BodyFixtures.h"
#include "support/ArchivedBodyEncoder.h"
#include "support/TestSupport.h"

#include <QLoggingCategory>
#include <cstdlib>
#include <gtest/gtest.h>

using Encoder = ArchivedBodyEncoder;

namespace {

std::optional<QString> expectedBody(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

TEST(AttributedBodyDecoder, EveryFormatDecodesEveryBodyToItsExactText)
{
    for (const auto& format : BodyFixtures::attributedFormats()) {
        for (const auto& body : BodyFixtures::bodies()) {
            const QByteArray blob = format.encode(body.text);
            const auto decoded = AttributedBodyDecoder::decodeAttributedBody(blob);
            EXPECT_EQ(decoded, expectedBody(body.text)) << qPrintable(format.name) << " " << qPrintable(body.name);
            if (decoded) {
                EXPECT_EQ(decoded->toUtf8().size(), body.text.trimmed().toUtf8().size());
            }
            TestSupport::writeFuzzSeed(format.name.startsWith(QLatin1String("keyed"))
                                           ? QStringLiteral("fuzz_keyed_archive")
                                           : QStringLiteral("fuzz_typedstream"),
                                       format.name + QLatin1Char('-') + body.name, blob);
        }
    }
}

TEST(AttributedBodyDecoder, PlainStringRootsAndRawTextAreBodiesToo)
{
    const QString text = QStringLiteral(" Plain 👋 root ");
    EXPECT_EQ(AttributedBodyDecoder::decodeAttributedBody(Encoder::keyedArchiveString(text)), text.trimmed());
    EXPECT_EQ(AttributedBodyDecoder::decodeAttributedBody(Encoder::typedStreamString(text)), text.trimmed());
    EXPECT_EQ(AttributedBodyDecoder::decodeAttributedBody(
                  Encoder::typedStreamString(text, Encoder::ClassChain::mutableChain)),
              text.trimmed());
    // Bytes no archiver wrote are read as UTF-8 text, last.
    EXPECT_EQ(AttributedBodyDecoder::decodeAttributedBody(QByteArray("  stored as text\n")),
              QStringLiteral("stored as text"));
}

TEST(AttributedBodyDecoder, NothingForNoBytesOtherObjectsAndUndecodableBytes)
{
    const struct {
        const char* name;
        QByteArray blob;
    } cases[] = {
        {"null", QByteArray()},
        {"empty", QByteArray("")},
        {"typedstream number", Encoder::typedStreamNumber(42)},
        {"keyed number", Encoder::keyedArchiveNumber(42)},
        {"not UTF-8", QByteArray("\xff\xfe\x84\x86 text", 10)},
        {"overlong UTF-8", QByteArray("\xc0\xaf")},
        {"blank text", QByteArray(" \n ")},
        {"typedstream signature's first byte", QByteArray("\x04")},
        {"typedstream signature cut short", QByteArray("\x04\x0bstreamty")},
        {"typedstream signature alone", QByteArray("\x04\x0bstreamtyped")},
        {"keyed signature cut short", QByteArray("bplist0")},
        {"keyed signature then text", QByteArray("bplist00 readable text")},
        {"control character in text", QByteArray("almost\x01text")},
        {"NUL in text", QByteArray("nul\0text", 8)},
        {"escape in text", QByteArray("\x1b[31mred")},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(AttributedBodyDecoder::decodeAttributedBody(entry.blob), std::nullopt) << entry.name;
}

TEST(AttributedBodyDecoder, TruncatedArchivesNeverBecomeOtherText)
{
    const QString text = QStringLiteral("Meet at the station");
    for (const QByteArray& blob :
         {Encoder::typedStreamAttributedString(text), Encoder::keyedArchiveAttributedString(text),
          Encoder::typedStreamString(text), Encoder::keyedArchiveString(text)}) {
        for (qsizetype length = 1; length < blob.size(); ++length) {
            const auto decoded = AttributedBodyDecoder::decodeAttributedBody(blob.left(length));
            EXPECT_TRUE(!decoded || *decoded == text) << length << ": " << qPrintable(*decoded);
        }
    }
    // Tabs and line breaks are text; they are the only control characters that are.
    EXPECT_EQ(AttributedBodyDecoder::decodeAttributedBody(QByteArray("one\ttwo\r\nthree\n")),
              QStringLiteral("one\ttwo\r\nthree"));
}

// The line is written once per process, so its test runs in a process of its own.
TEST(AttributedBodyDecoderDeathTest, LogsUndecodableLegacyArchivesOncePerProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static QStringList lines;
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
                if (QLatin1String(context.category) == QLatin1String("com.morrowlark.app.Import"))
                    lines.append(message);
            });
            QLoggingCategory::setFilterRules(QStringLiteral("com.morrowlark.app.Import.debug=true"));
            bool good = true;
            // None of these reaches the legacy decoder with bytes it cannot read.
            good &= !AttributedBodyDecoder::decodeAttributedBody(QByteArray());
            good &= !AttributedBodyDecoder::decodeAttributedBody(
                Encoder::keyedArchiveAttributedString(QStringLiteral("  ")));
            good &=
                !AttributedBodyDecoder::decodeAttributedBody(Encoder::typedStreamAttributedString(QStringLiteral(" ")));
            good &= !AttributedBodyDecoder::decodeAttributedBody(Encoder::typedStreamNumber(7));
            good &= lines.isEmpty();
            good &= !AttributedBodyDecoder::decodeAttributedBody(QByteArray("\x04\x0bstreamtyped\x81\xe8\x03\x84"));
            good &= AttributedBodyDecoder::decodeAttributedBody(QByteArray("raw text")) == QStringLiteral("raw text");
            good &= lines == QStringList{QStringLiteral(
                                 "Skipped one or more messages with an undecodable legacy attributedBody archive.")};
            std::exit(good ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
