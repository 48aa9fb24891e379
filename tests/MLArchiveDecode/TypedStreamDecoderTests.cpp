#include "MLArchiveDecode/MLTryUnarchive.h"
#include "MLArchiveDecode/TypedStreamDecoder.h"

#include "BodyFixtures.h"
#include "support/ArchivedBodyEncoder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using Encoder = ArchivedBodyEncoder;
using Chain = ArchivedBodyEncoder::ClassChain;

namespace {

const QByteArray kHeader("\x04\x0bstreamtyped\x81\xe8\x03", 16);

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(static_cast<char>(value));
    return result;
}

// Hand-assembled archives: a root object of a new class named "X" (label 1) and what follows it.
QByteArray rootOfClassX(const QByteArray& contents)
{
    return kHeader + bytes({0x84, 0x01, '@', 0x84, 0x84, 0x84, 0x01, 'X', 0x00, 0x85}) + contents;
}

} // namespace

TEST(TypedStreamDecoder, TellsTheFourOutcomesApart)
{
    const QString text = QStringLiteral("ↄ and 👋");
    // Another system version takes the reader off its path for the usual leading bytes.
    QByteArray otherSystemVersion = Encoder::typedStreamAttributedString(text);
    otherSystemVersion[14] = static_cast<char>(0xe9);
    const struct {
        const char* name;
        QByteArray blob;
        DecodedArchivedObject expected;
    } cases[] = {
        {"attributed", Encoder::typedStreamAttributedString(text), {ArchivedObjectKind::attributedString, text}},
        {"mutable attributed",
         Encoder::typedStreamAttributedString(text, Chain::mutableChain),
         {ArchivedObjectKind::attributedString, text}},
        {"other system version", otherSystemVersion, {ArchivedObjectKind::attributedString, text}},
        {"string", Encoder::typedStreamString(text), {ArchivedObjectKind::plainString, text}},
        {"mutable string",
         Encoder::typedStreamString(text, Chain::mutableChain),
         {ArchivedObjectKind::plainString, text}},
        {"number", Encoder::typedStreamNumber(-5000000000), {ArchivedObjectKind::otherObject, {}}},
        {"nil root", kHeader + bytes({0x84, 0x01, '@', 0x85}), {}},
        {"keyed archive", Encoder::keyedArchiveAttributedString(text), {}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(TypedStreamDecoder::decode(entry.blob), entry.expected) << entry.name;
}

TEST(TypedStreamDecoder, ReadsPastAttributeRunsOfEveryValueKind)
{
    const QString text = QStringLiteral("two 🎈 runs");
    const QList<Encoder::Run> runs{
        {4,
         {{QStringLiteral("__kIMMessagePartAttributeName"), qint64{0}},
          {QStringLiteral("link"), QStringLiteral("https://x.example")}}},
        {text.size() - 4,
         {{QStringLiteral("big"), qint64{1} << 40},
          {QStringLiteral("negative"), qint64{-70000}},
          {QStringLiteral("guid"), QStringLiteral("at_0_6E4A")}}},
    };
    // The runs follow the string: only a reader that walks every run finds the final end-of-object byte.
    const QByteArray blob = Encoder::typedStreamAttributedString(text, Chain::mutableChain, runs);
    EXPECT_EQ(TypedStreamDecoder::decode(blob), (DecodedArchivedObject{ArchivedObjectKind::attributedString, text}));
    EXPECT_EQ(TypedStreamDecoder::decode(blob.chopped(1)).kind, ArchivedObjectKind::nothing);
}

TEST(TypedStreamDecoder, HandAssembledValueKinds)
{
    // An object of class X whose groups use structs, arrays, floats, selectors and C strings.
    const QByteArray contents =
        bytes({0x84, 0x0b}) + QByteArray("{p=dd}[3c]f") + // type string of one group
        bytes({0x83, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f, 0x05, 'a', 'b', 'c', 0x83, 0, 0, 0x80, 0x3f}) +
        bytes({0x84, 0x02, ':', '*', 0x84, 0x03, 's', 'e', 'l', 0x84, 0x84, 0x01, 'i'}) + // selector, C string
        bytes({0x84, 0x01, '#', 0x93}) +                                                  // a reference to class X
        bytes({0x86});
    EXPECT_EQ(TypedStreamDecoder::decode(rootOfClassX(contents)).kind, ArchivedObjectKind::otherObject);
}

TEST(TypedStreamDecoder, CorruptedArchivesGiveNothing)
{
    const QByteArray good = Encoder::typedStreamAttributedString(QStringLiteral("hello"));
    QByteArray badVersion = good;
    badVersion[0] = 3;
    QByteArray badSignature = good;
    badSignature[2] = 'S';
    const qsizetype textAt = good.indexOf("hello");
    QByteArray longLength = good;
    longLength[textAt - 1] = 0x7f;
    QByteArray negativeLength = good;
    negativeLength.replace(textAt - 1, 6, bytes({0x81, 0xff, 0xff}) + QByteArray("hello"));
    QByteArray invalidUtf8 = good;
    invalidUtf8[textAt] = static_cast<char>(0xc0);

    const struct {
        const char* name;
        QByteArray blob;
    } cases[] = {
        {"version", badVersion},
        {"signature", badSignature},
        {"length past the end", longLength},
        {"negative length", negativeLength},
        {"text not UTF-8", invalidUtf8},
        {"root type not an object", kHeader + bytes({0x84, 0x01, 'i', 0x05})},
        {"shared string not yet defined", kHeader + bytes({0x84, 0x01, '@', 0x84, 0x84, 0x9a})},
        {"object not yet defined", rootOfClassX(bytes({0x84, 0x01, '@', 0xa0, 0x86}))},
        {"object referring to itself", rootOfClassX(bytes({0x84, 0x01, '@', 0x92, 0x86}))},
        {"class its own superclass", kHeader + bytes({0x84, 0x01, '@', 0x84, 0x84, 0x84, 0x01, 'X', 0x00, 0x93, 0x86})},
        {"tag where a length belongs", rootOfClassX(bytes({0x84, 0x01, '+', 0x84, 0x86}))},
        {"unknown type", rootOfClassX(bytes({0x84, 0x01, 'v', 0x86}))},
        {"pointer type", rootOfClassX(bytes({0x84, 0x02, '^', 'i', 0x01, 0x86}))},
        {"array larger than the archive", rootOfClassX(bytes({0x84, 0x07}) + QByteArray("[9999c]") + bytes({0x86}))},
        {"missing end of object", rootOfClassX(bytes({0x84, 0x01, 'i', 0x05}))},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(TypedStreamDecoder::decode(entry.blob).kind, ArchivedObjectKind::nothing) << entry.name;
        TestSupport::writeFuzzSeed(QStringLiteral("fuzz_typedstream"), QString::fromUtf8(entry.name), entry.blob);
    }
}

TEST(TypedStreamDecoder, EveryTruncationGivesNothing)
{
    for (const auto& body : BodyFixtures::bodies()) {
        if (body.text.size() > 300)
            continue;
        for (Chain chain : {Chain::immutable, Chain::mutableChain}) {
            const QByteArray blob = Encoder::typedStreamAttributedString(body.text, chain);
            for (qsizetype length = 0; length < blob.size(); ++length) {
                ASSERT_EQ(TypedStreamDecoder::decode(blob.first(length)).kind, ArchivedObjectKind::nothing)
                    << qPrintable(body.name) << " cut at " << length;
            }
        }
    }
}

TEST(TypedStreamDecoder, DeepNestingAndOversizedArchivesGiveNothing)
{
    // Objects of class X nested through their first group, 40 deep; a reader without a limit recurses on.
    QByteArray nested = kHeader + bytes({0x84, 0x01, '@', 0x84, 0x84, 0x84, 0x01, 'X', 0x00, 0x85});
    for (int level = 1; level < 40; ++level)
        nested += bytes({0x92, 0x84, 0x93});
    nested += bytes({0x92, 0x85}) + QByteArray(40, static_cast<char>(0x86));
    EXPECT_EQ(TypedStreamDecoder::decode(nested).kind, ArchivedObjectKind::nothing);

    QByteArray structType;
    for (int level = 0; level < 40; ++level)
        structType += "{s=";
    structType += 'i' + QByteArray(40, '}');
    const int typeLength = static_cast<int>(structType.size());
    EXPECT_EQ(TypedStreamDecoder::decode(rootOfClassX(bytes({0x84, 0x81, typeLength & 0xff, typeLength >> 8}) +
                                                      structType + bytes({0x01, 0x86})))
                  .kind,
              ArchivedObjectKind::nothing);

    // Arrays of empty structs take no bytes, so only the work budget stops 40,000 of them in 300 bytes.
    const QByteArray emptyElements = rootOfClassX(bytes({0x84, 0x0c}) + QByteArray("[200[200{}]]") + bytes({0x86}));
    EXPECT_EQ(TypedStreamDecoder::decode(emptyElements + QByteArray(300, '\0')).kind, ArchivedObjectKind::nothing);
    EXPECT_EQ(
        TypedStreamDecoder::decode(rootOfClassX(bytes({0x84, 0x0a}) + QByteArray("[20[20{}]]") + bytes({0x86}))).kind,
        ArchivedObjectKind::otherObject);

    // Eight levels are within the limit.
    QByteArray shallow = kHeader + bytes({0x84, 0x01, '@', 0x84, 0x84, 0x84, 0x01, 'X', 0x00, 0x85});
    for (int level = 1; level < 8; ++level)
        shallow += bytes({0x92, 0x84, 0x93});
    shallow += bytes({0x92, 0x85}) + QByteArray(8, static_cast<char>(0x86));
    EXPECT_EQ(TypedStreamDecoder::decode(shallow).kind, ArchivedObjectKind::otherObject);

    const QByteArray oversized =
        Encoder::typedStreamAttributedString(QString(kMaxArchiveBytes, QLatin1Char('a')), Chain::immutable, {{1, {}}});
    EXPECT_EQ(TypedStreamDecoder::decode(oversized).kind, ArchivedObjectKind::nothing);
}

TEST(MLTryUnarchive, ReturnsTextInsideTheGivenBytes)
{
    const QByteArray blob = Encoder::typedStreamAttributedString(QStringLiteral("ↄ ok"));
    const MLArchivedObject object = MLTryUnarchive(blob.constData(), static_cast<size_t>(blob.size()));
    ASSERT_EQ(object.kind, MLArchivedObjectAttributedString);
    EXPECT_GE(object.utf8Text, blob.constData());
    EXPECT_EQ(QByteArray(object.utf8Text, static_cast<qsizetype>(object.utf8Length)), QStringLiteral("ↄ ok").toUtf8());
    EXPECT_EQ(MLTryUnarchive(blob.constData(), 0).kind, MLArchivedObjectNothing);
    EXPECT_EQ(MLTryUnarchive(nullptr, 12).kind, MLArchivedObjectNothing);
    const QByteArray number = Encoder::typedStreamNumber(3);
    EXPECT_EQ(MLTryUnarchive(number.constData(), static_cast<size_t>(number.size())).kind, MLArchivedObjectOther);
}
