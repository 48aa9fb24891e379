/*
 * Tests VCardContactStore, which reads a folder of .vcf files and its subfolders into VCardContact
 * lists, and VCardReader, which parses the bytes of one file. Store tests build temporary folders,
 * load them through enumerateCapturingWarnings, which swaps in a Qt message handler for the load,
 * and compare the identifiers read, in order, with the exact warnings logged. Most of them pass
 * smallFolderBytes and smallLoadLimits, so that small crafted files reach each limit of a load:
 * bytes kept and read, cards, properties, characters of text, problems logged and entries listed.
 * Reader tests hand card() bytes straight to VCardReader::read and check the decoded fields, the
 * problem messages and the parameter count against Limits.
 */
#include "Platform/VCardReader.h"
#include "Platform/VCardContactStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// value() throws when the load returns no list, which fails the calling test.
QList<VCardContact> fixtureContacts()
{
    return VCardContactStore(TestSupport::fixturePath(QStringLiteral("contacts"))).enumerateContacts().value();
}

// The pointer refers into the caller's list and stays valid only while that list lives; nullptr
// when no contact has the identifier.
const VCardContact* find(const QList<VCardContact>& contacts, const QString& identifier)
{
    for (const VCardContact& contact : contacts) {
        if (contact.identifier == identifier)
            return &contact;
    }
    return nullptr;
}

// Wraps a body in BEGIN, VERSION 3.0 and END lines; the body must end each of its own lines with
// CRLF.
QByteArray card(const char* body)
{
    return QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\n") + body + "END:VCARD\r\n";
}

// The ASSERT returns from this helper only, so a file that cannot be opened fails the test but
// does not stop the caller.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QList<QString> identifiers(const QList<VCardContact>& contacts)
{
    QList<QString> identifiers;
    for (const VCardContact& contact : contacts)
        identifiers.append(contact.identifier);
    return identifiers;
}

} // namespace

// Files of the folder come before those of its address books, cards without a UID are named by
// file and position, and the malformed cards of colleagues.vcf leave only its second card.
TEST(VCardContactStore, ReadsTheFolderAndEachAddressBookInPathOrderSkippingMalformedCards)
{
    QList<QString> identifiers;
    for (const VCardContact& contact : fixtureContacts())
        identifiers.append(contact.identifier);
    const QList<QString> expected{
        QStringLiteral("bobby-smith"),        QStringLiteral("harbor-dental"),
        QStringLiteral("nameless"),           QStringLiteral("carol-jones"),
        QStringLiteral("dave-lee"),           QStringLiteral("erin-lee"),
        QStringLiteral("fiona-hart"),         QStringLiteral("gus-tran"),
        QStringLiteral("hana-saleh"),         QStringLiteral("urn:uuid:5f0c6c1e-iris"),
        QStringLiteral("jonathan-whitfield"), QStringLiteral("work/colleagues.vcf#2"),
    };
    EXPECT_EQ(identifiers, expected);
}

TEST(VCardContactStore, DecodesNamesNumbersAddressesAndPhotos)
{
    const QList<VCardContact> contacts = fixtureContacts();

    const VCardContact* bobby = find(contacts, QStringLiteral("bobby-smith"));
    ASSERT_NE(bobby, nullptr);
    EXPECT_EQ(bobby->nickname, QStringLiteral("Bobby"));
    EXPECT_EQ(bobby->fullName(), QStringLiteral("Robert Smith"));
    EXPECT_EQ(bobby->organizationName, QStringLiteral("ACME"));
    // Numbers and e-mail addresses are kept as written, with their punctuation and letter case.
    EXPECT_EQ(bobby->phoneNumbers, QList<QString>{QStringLiteral("+1 (555) 010-0001")});
    EXPECT_EQ(bobby->emailAddresses,
              (QList<QString>{QStringLiteral("Bob.Smith@Example.COM"), QStringLiteral("Bobby-At-Home")}));

    const VCardContact* jonathan = find(contacts, QStringLiteral("jonathan-whitfield"));
    ASSERT_NE(jonathan, nullptr);
    EXPECT_EQ(jonathan->formattedName, QStringLiteral("Jonathan Alexander Whitfield"));
    // The embedded photos decode to pictures of their stated sizes, so their bytes survive the
    // reader unchanged.
    EXPECT_EQ(QImage::fromData(jonathan->imageData).size(), QSize(3, 1));

    const VCardContact* iris = find(contacts, QStringLiteral("urn:uuid:5f0c6c1e-iris"));
    ASSERT_NE(iris, nullptr);
    EXPECT_EQ(iris->phoneNumbers, QList<QString>{QStringLiteral("+1-555-010-0010")});
    EXPECT_EQ(QImage::fromData(iris->imageData).size(), QSize(2, 2));

    const VCardContact* renee = find(contacts, QStringLiteral("work/colleagues.vcf#2"));
    ASSERT_NE(renee, nullptr);
    EXPECT_EQ(renee->fullName(), QStringLiteral("Ren\u00E9e Dupont"));

    const VCardContact* hana = find(contacts, QStringLiteral("hana-saleh"));
    ASSERT_NE(hana, nullptr);
    // Arabic-Indic digits in a number are kept as they are, not turned into ASCII digits.
    EXPECT_EQ(hana->phoneNumbers,
              QList<QString>{QStringLiteral("\u0660\u0665\u0665\u0665\u0660\u0661\u0660\u0660\u0660\u0668")});
}

TEST(VCardContactStore, MissingFolderHoldsNoContacts)
{
    QTemporaryDir root;
    // A folder that does not exist yields an empty list rather than no list.
    const auto contacts = VCardContactStore(root.filePath(QStringLiteral("absent"))).enumerateContacts();
    ASSERT_TRUE(contacts.has_value());
    EXPECT_TRUE(contacts->isEmpty());
}

namespace {

// Shared with captureWarning, which a C-style message handler can only reach through a global.
QList<QString> capturedWarnings;

// Only warnings are kept; messages of every other type are dropped, so a debug line cannot break
// an exact comparison.
void captureWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        capturedWarnings.append(message);
}

// The store's cards, with the warnings that the reading logged in capturedWarnings.
std::optional<QList<VCardContact>> enumerateCapturingWarnings(const VCardContactStore& store)
{
    // Cleared first, so the list holds only this load's warnings; the previous handler is restored
    // afterwards so that later output goes where it went before.
    capturedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    auto contacts = store.enumerateContacts();
    qInstallMessageHandler(previous);
    return contacts;
}

// Small enough that a test can pass it, large enough for the good cards and one padded card.
constexpr qint64 smallFolderBytes = 16 * 1024;

// What a load holds, as small as the fuzz target reads with, so that small crafted files reach each limit (and can be
// its seeds); a line and a card keep their real limits.
VCardReader::Limits smallLoadLimits()
{
    // Starts from the default limits, so a line and a card keep their full sizes, and takes only
    // the four load-wide limits from smallVCardLimits.
    VCardReader::Limits limits;
    limits.cards = smallVCardLimits.cards;
    limits.properties = smallVCardLimits.properties;
    limits.textCharacters = smallVCardLimits.textCharacters;
    limits.problems = smallVCardLimits.problems;
    return limits;
}

} // namespace

TEST(VCardContactStore, AnUnreadableFileIsLoggedAndTheOthersAreRead)
{
    // Root reads any file whatever its permissions, so the locked file would be read and the test
    // would mean nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the super-user";
    QTemporaryDir root;
    const auto write = [&root](const QString& name, const QByteArray& bytes) {
        QFile file(root.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(QStringLiteral("locked.vcf"), card("UID:locked\r\nFN:Hidden Person\r\n"));
    write(QStringLiteral("open.vcf"), card("UID:open\r\nFN:Open Person\r\n"));
    // Leaves the owner only the right to write, so opening the file for reading fails.
    QFile::setPermissions(root.filePath(QStringLiteral("locked.vcf")), QFileDevice::WriteOwner);

    const auto contacts = enumerateCapturingWarnings(VCardContactStore(root.path()));

    ASSERT_TRUE(contacts.has_value());
    ASSERT_EQ(contacts->size(), 1);
    EXPECT_EQ(contacts->first().identifier, QStringLiteral("open"));
    ASSERT_EQ(capturedWarnings.size(), 1);
    // The warning names the file and its reason but does not quote any of its content.
    EXPECT_TRUE(capturedWarnings.first().startsWith(QStringLiteral("Skipped locked.vcf: ")));
    EXPECT_FALSE(capturedWarnings.first().contains(QStringLiteral("Hidden")));
}

TEST(VCardContactStore, EntriesThatAreNoCardsOrTooLargeAreSkippedAndEveryOtherCardIsRead)
{
    const VCardReader::Limits limits = smallLoadLimits();
    // Every crafted file is also written as a seed of fuzz_vcard_reader, and each case's hostile
    // file is a.vcf, which sorts before good.vcf.
    const auto writeCrafted = [](const QDir& folder, const char* seedName, const QByteArray& bytes) {
        TestSupport::writeFuzzSeed(QStringLiteral("fuzz_vcard_reader"), QString::fromLatin1(seedName), bytes);
        QFile file(folder.filePath(QStringLiteral("a.vcf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // Over half the folder's bytes, most of them a photo that the load holds once read; its skipped line is logged
    // once, however often the file is read.
    const auto paddedCard = [](const char* uid) {
        // The NOTE line has one parameter more than a line may hold, so it is skipped and logged;
        // the photo is 7 * 1024 bytes, about 9,600 once in base64, more than half of the 16,384
        // folder bytes, so two such cards cannot both be kept.
        return card((QByteArray("UID:") + uid + "\r\nNOTE" +
                     QByteArray(";X").repeated(VCardReader::Limits().parameters + 1) +
                     ":n\r\nPHOTO;ENCODING=b:" + QByteArray(7 * 1024, 'p').toBase64() + "\r\n")
                        .constData());
    };
    const struct {
        const char* name;
        std::function<void(const QDir& outside, const QDir& folder)> make;
        // Cards read from the entries.
        QList<QString> identifiers;
        QList<QString> warnings;
    } cases[] = {
        {"link to a FIFO",
         [](const QDir& outside, const QDir& folder) {
             // The FIFO lives outside the contacts folder and only a link to it is inside, so the
             // store meets a link whose target is not a regular file; opening the FIFO itself
             // would block.
             ASSERT_EQ(::mkfifo(QFile::encodeName(outside.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
             ASSERT_TRUE(
                 QFile::link(outside.filePath(QStringLiteral("pipe")), folder.filePath(QStringLiteral("a.vcf"))));
         },
         {},
         {QStringLiteral("Skipped a.vcf: not a regular file")}},
        {"link to an endless device",
         [](const QDir&, const QDir& folder) {
             // Reading /dev/zero would never end, so the check that the target is not a regular
             // file has to come before any read.
             ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder.filePath(QStringLiteral("a.vcf"))));
         },
         {},
         {QStringLiteral("Skipped a.vcf: not a regular file")}},
        {"directory named like a card",
         [](const QDir&, const QDir& folder) { ASSERT_TRUE(folder.mkdir(QStringLiteral("x.vcf"))); },
         {},
         {}},
        {"card larger than an address book",
         [](const QDir&, const QDir& folder) {
             // Sparse: the size is all that the store may look at.
             QFile file(folder.filePath(QStringLiteral("a.vcf")));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // Resizing makes the file maximumFileBytes + 1 bytes long without writing them, so
             // the test is cheap and only a size check can reject it.
             ASSERT_TRUE(file.resize(VCardContactStore::maximumFileBytes + 1));
         },
         {},
         {QStringLiteral("Skipped a.vcf: larger than an address book can be")}},
        {"cards past the folder's bytes",
         [&](const QDir&, const QDir& folder) {
             // a.vcf is kept; b.vcf's card would take the folder past its bytes and is skipped
             // whole, before any of its lines are logged; the small c.vcf still fits after it.
             writeFile(folder.filePath(QStringLiteral("a.vcf")), paddedCard("a"));
             writeFile(folder.filePath(QStringLiteral("b.vcf")), paddedCard("b"));
             writeFile(folder.filePath(QStringLiteral("c.vcf")), card("UID:c\r\nFN:Small\r\n"));
         },
         {QStringLiteral("a"), QStringLiteral("c")},
         {QStringLiteral("Skipped a line in a.vcf, card 1: it holds more than a vCard line may"),
          QStringLiteral("Skipped b.vcf: the folder's cards would pass 16384 bytes")}},
        {"more cards than a load holds",
         [&](const QDir&, const QDir& folder) {
             // One card more than a load holds, all in one file, so the whole file is skipped and
             // not just its last card.
             writeCrafted(folder, "tiny-cards",
                          QByteArray("BEGIN:VCARD\r\nFN:T\r\nEND:VCARD\r\n").repeated(limits.cards + 1));
         },
         {},
         {QStringLiteral("Skipped a.vcf: the folder's cards would pass 8 cards")}},
        {"more properties than a load holds",
         [&](const QDir&, const QDir& folder) {
             // A quarter of the load's properties per card, five cards: five quarters of the limit
             // in one file, so the file is skipped.
             const QByteArray numbers = QByteArray("TEL:+1 555 0100\r\n").repeated(limits.properties / 4);
             writeCrafted(folder, "many-numbers", card(numbers.constData()).repeated(5));
         },
         {},
         {QStringLiteral("Skipped a.vcf: the folder's cards would pass 64 properties")}},
        {"more text than a load holds",
         [&](const QDir&, const QDir& folder) {
             // Each name is within what a line may hold, and the cards within the load's cards and properties.
             const QByteArray name = "FN:" + QByteArray(200, 'n') + "\r\n";
             // textCharacters / 200 + 1 names of 200 characters each come to more than
             // textCharacters, while each line stays under the line limit.
             writeCrafted(folder, "long-names", card(name.constData()).repeated(limits.textCharacters / 200 + 1));
         },
         {},
         {QStringLiteral("Skipped a.vcf: the folder's cards would pass 1024 characters of text")}},
        {"more problems than a load logs",
         [&](const QDir&, const QDir& folder) {
             const QByteArray crowded =
                 "NOTE" + QByteArray(";X").repeated(VCardReader::Limits().parameters + 1) + ":n\r\n";
             // Two more skipped lines than the load logs: problems warnings appear, then one line
             // counting the 2 left out, and the card itself, with no UID, is kept as a.vcf#1.
             writeCrafted(folder, "crowded-lines", card(crowded.repeated(limits.problems + 2).constData()));
         },
         {QStringLiteral("a.vcf#1")},
         QList<QString>(limits.problems,
                        QStringLiteral("Skipped a line in a.vcf, card 1: it holds more than a vCard line may")) +
             QList<QString>{QStringLiteral("Left further problems of the contacts folder out of the log: 2")}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QTemporaryDir outside;
        // The contacts folder sits inside a temporary root so that the FIFO case can put its pipe
        // beside it rather than inside it.
        QDir folder(outside.filePath(QStringLiteral("contacts")));
        ASSERT_TRUE(folder.mkpath(QStringLiteral("book")));
        writeFile(folder.filePath(QStringLiteral("good.vcf")), card("UID:good\r\nFN:Good Person\r\n"));
        writeFile(folder.filePath(QStringLiteral("book/other.vcf")), card("UID:other\r\nFN:Other Person\r\n"));
        // Each case adds its entries after the two good files exist, so both the good cards and
        // the entries are present at the load.
        entry.make(QDir(outside.path()), folder);

        const auto contacts = enumerateCapturingWarnings(VCardContactStore(folder.path(), smallFolderBytes, limits));

        ASSERT_TRUE(contacts.has_value());
        // The entries' names sort before the good cards'.
        const QList<QString> goodCards{QStringLiteral("good"), QStringLiteral("other")};
        // Only identifiers are compared; the good cards, one in the folder and one in book/, are
        // expected after anything the case's own entries yield.
        EXPECT_EQ(identifiers(*contacts), entry.identifiers + goodCards);
        EXPECT_EQ(capturedWarnings, entry.warnings);
    }
}

TEST(VCardContactStore, AFileThatWouldPassALimitOfTheLoadIsSkippedItselfAndTheGoodCardsAreRead)
{
    const VCardReader::Limits limits = smallLoadLimits();
    // A file of bare BEGIN lines, and as many files of one bare BEGIN line each, as would leave the load room for
    // one card if they cost what they begin.
    const qsizetype unendedCards = limits.cards - 1;
    // The message a card begun with BEGIN but never closed by END produces, with the card's
    // position in its file.
    const auto unended = [](const QString& file, qsizetype card) {
        return QStringLiteral("Skipped a malformed vCard in %1, card %2: it has no END line")
            .arg(file, QString::number(card));
    };
    QList<QString> unendedInOneFile;
    QList<QString> unendedInManyFiles;
    for (qsizetype i = 0; i < unendedCards; ++i) {
        unendedInOneFile.append(unended(QStringLiteral("a.vcf"), i + 1));
        unendedInManyFiles.append(unended(QStringLiteral("a%1.vcf").arg(i), 1));
    }
    const struct {
        const char* name;
        // The hostile files, all sorted before good.vcf.
        std::function<void(const QDir& folder)> make;
        // A good file larger than the hostile one is read after it, so what the hostile one read costs is all that
        // can keep the good cards out; a small one is read before it.
        bool largeGoodFile;
        QList<QString> warnings;
    } cases[] = {
        {"cards begun and never ended",
         [&](const QDir& folder) {
             // Unended cards are logged but not kept; if each cost a card of the load, the two
             // good cards would not both fit, so reading both good cards shows that they cost
             // nothing.
             writeFile(folder.filePath(QStringLiteral("a.vcf")), QByteArray("BEGIN:VCARD\r\n").repeated(unendedCards));
         },
         true, unendedInOneFile},
        {"files of a card never ended",
         [&](const QDir& folder) {
             // The same number of unended cards spread over files of one card each, which must not
             // cost more than the single-file case.
             for (qsizetype i = 0; i < unendedCards; ++i)
                 writeFile(folder.filePath(QStringLiteral("a%1.vcf").arg(i)), "BEGIN:VCARD\r\n");
         },
         true, unendedInManyFiles},
        {"cards kept",
         [&](const QDir& folder) {
             // Two good cards plus limits.cards - 1 more would pass limits.cards; the small good
             // file is read first, so a.vcf is the file that is skipped.
             writeFile(folder.filePath(QStringLiteral("a.vcf")),
                       QByteArray("BEGIN:VCARD\r\nFN:T\r\nEND:VCARD\r\n").repeated(limits.cards - 1));
         },
         false,
         {QStringLiteral("Skipped a.vcf: the folder's cards would pass 8 cards")}},
        {"bytes of no card, half the folder's",
         [&](const QDir& folder) {
             // Null bytes hold no card; half the folder's bytes is read without any warning.
             writeFile(folder.filePath(QStringLiteral("a.vcf")), QByteArray(smallFolderBytes / 2, '\0'));
         },
         true,
         {}},
        {"bytes of no card, all the folder's",
         [&](const QDir& folder) {
             // Exactly the folder's bytes of nothing is still read without a warning, and the good
             // cards are kept after it.
             writeFile(folder.filePath(QStringLiteral("a.vcf")), QByteArray(smallFolderBytes, '\0'));
         },
         false,
         {}},
        {"bytes of no card, in files that read four times the folder's",
         [&](const QDir& folder) {
             // Five files of smallFolderBytes each come to more than the 65,536 bytes a load may
             // read; the last two by name are skipped, and good.vcf is still read.
             for (int i = 0; i < 5; ++i)
                 writeFile(folder.filePath(QStringLiteral("a%1.vcf").arg(i)), QByteArray(smallFolderBytes, '\0'));
         },
         true,
         {QStringLiteral("Skipped a3.vcf: the folder's files would pass 65536 bytes read"),
          QStringLiteral("Skipped a4.vcf: the folder's files would pass 65536 bytes read")}},
        {"lines whose values are not kept",
         [&](const QDir& folder) {
             // The TEL line has one parameter too many, so it is skipped; the card's properties -
             // 2 notes plus the good cards would pass the limit only if that skipped line counted
             // too.
             const QByteArray crowded =
                 "TEL" + QByteArray(";X").repeated(VCardReader::Limits().parameters + 1) + ":+1 555 0100\r\n";
             writeFile(folder.filePath(QStringLiteral("a.vcf")),
                       card((QByteArray("NOTE:n\r\n").repeated(limits.properties - 2) + crowded).constData()));
         },
         true,
         {QStringLiteral("Skipped a line in a.vcf, card 1: it holds more than a vCard line may")}},
        {"properties kept",
         [&](const QDir& folder) {
             // Two cards keep all but two of the load's properties.
             const QByteArray numbers = QByteArray("TEL:+1 555 0100\r\n").repeated(limits.properties / 2 - 1);
             // Both good cards are read first and take their own properties, so a.vcf is the file
             // that would pass the limit.
             writeFile(folder.filePath(QStringLiteral("a.vcf")), card(numbers.constData()).repeated(2));
         },
         false,
         {QStringLiteral("Skipped a.vcf: the folder's cards would pass 64 properties")}},
        {"names filling all but 20 characters",
         [&](const QDir& folder) {
             // Four cards keep a two-character identifier and a name each.
             const qsizetype name = (limits.textCharacters - 20) / 4 - 2;
             QByteArray cards;
             for (int i = 1; i <= 4; ++i)
                 cards +=
                     card(("UID:h" + QByteArray::number(i) + "\r\nFN:" + QByteArray(name, 'n') + "\r\n").constData());
             writeFile(folder.filePath(QStringLiteral("a.vcf")), cards);
         },
         false,
         {QStringLiteral("Skipped a.vcf: the folder's cards would pass 1024 characters of text")}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QTemporaryDir folder;
        entry.make(QDir(folder.path()));
        // Notes take nothing of the load: they only make the file larger.
        const QByteArray note =
            entry.largeGoodFile ? "NOTE:" + QByteArray(smallFolderBytes / 2 / 2, 'n') + "\r\n" : QByteArray();
        writeFile(folder.filePath(QStringLiteral("good.vcf")),
                  card(("UID:good-1\r\nFN:Good One\r\n" + note).constData()) +
                      card(("UID:good-2\r\nFN:Good Two\r\n" + note).constData()));

        const auto contacts = enumerateCapturingWarnings(VCardContactStore(folder.path(), smallFolderBytes, limits));

        ASSERT_TRUE(contacts.has_value());
        // The hostile files' own cards, where any are kept, come first by path.
        const QList<QString> read = identifiers(*contacts);
        // The last two identifiers must be the good cards; the max keeps mid() from a negative
        // start when fewer than two are read.
        EXPECT_EQ(read.mid(std::max<qsizetype>(read.size() - 2, 0)),
                  (QList<QString>{QStringLiteral("good-1"), QStringLiteral("good-2")}));
        EXPECT_EQ(capturedWarnings, entry.warnings);
    }
}

TEST(VCardContactStore, EachRealFolderIsReadOnce)
{
    QTemporaryDir folder;
    const QDir root(folder.path());
    ASSERT_TRUE(root.mkdir(QStringLiteral("book")));
    writeFile(root.filePath(QStringLiteral("a.vcf")), card("UID:a-1\r\n") + card("UID:a-2\r\n"));
    writeFile(root.filePath(QStringLiteral("book/b.vcf")), card("UID:b\r\n"));
    // The link to "." is a loop back into the root, and same-book reaches book/ a second time;
    // each is skipped with a warning, so each folder's cards are read once.
    ASSERT_TRUE(QFile::link(QStringLiteral("."), root.filePath(QStringLiteral("loop"))));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("book")), root.filePath(QStringLiteral("same-book"))));

    const auto contacts = enumerateCapturingWarnings(VCardContactStore(folder.path()));

    ASSERT_TRUE(contacts.has_value());
    EXPECT_EQ(identifiers(*contacts),
              (QList<QString>{QStringLiteral("a-1"), QStringLiteral("a-2"), QStringLiteral("b")}));
    EXPECT_EQ(capturedWarnings, (QList<QString>{QStringLiteral("Skipped loop: its folder was already read"),
                                                QStringLiteral("Skipped same-book: its folder was already read")}));
}

TEST(VCardContactStore, EachRealFileIsReadOnce)
{
    QTemporaryDir folder;
    const QDir root(folder.path());
    ASSERT_TRUE(root.mkdir(QStringLiteral("book")));
    // Half the folder's bytes, so that reading it through each of its names would pass what a load may read.
    const QByteArray note = "NOTE:" + QByteArray(smallFolderBytes / 2, 'n') + "\r\n";
    const QString target = root.filePath(QStringLiteral("a.vcf"));
    writeFile(target, card(("UID:a\r\n" + note).constData()));
    constexpr int links = 20;
    for (int i = 0; i < links; ++i)
        ASSERT_TRUE(QFile::link(target, root.filePath(QStringLiteral("link-%1.vcf").arg(i))));
    // A hard link is a second name of the same file, not a link, so it has to be recognised as the
    // same file to be skipped.
    ASSERT_EQ(::link(QFile::encodeName(target).constData(),
                     QFile::encodeName(root.filePath(QStringLiteral("book/hard.vcf"))).constData()),
              0);
    writeFile(root.filePath(QStringLiteral("z.vcf")), card("UID:z\r\n"));

    const auto contacts =
        enumerateCapturingWarnings(VCardContactStore(folder.path(), smallFolderBytes, smallLoadLimits()));

    ASSERT_TRUE(contacts.has_value());
    EXPECT_EQ(identifiers(*contacts), (QList<QString>{QStringLiteral("a"), QStringLiteral("z")}));
    // Twenty symbolic links and one hard link make 21 names, reported together in one warning.
    EXPECT_EQ(capturedWarnings,
              QList<QString>{QStringLiteral("Skipped names of files that the load met before under another name: 21")});
}

TEST(VCardContactStore, AFilesProblemsAreLoggedOnceASessionAndAgainOnceItChanges)
{
    const VCardReader::Limits limits = smallLoadLimits();
    QTemporaryDir folder;
    const QDir root(folder.path());
    const auto unended = [](const char* file, qsizetype card) {
        return QStringLiteral("Skipped a malformed vCard in %1, card %2: it has no END line")
            .arg(QLatin1String(file), QString::number(card));
    };
    // Each load builds a new store, so what was logged before is remembered beyond one store
    // object.
    const auto load = [&] {
        const auto contacts = enumerateCapturingWarnings(VCardContactStore(folder.path(), smallFolderBytes, limits));
        EXPECT_EQ(identifiers(contacts.value()), QList<QString>{QStringLiteral("good")});
        return capturedWarnings;
    };
    // problems + 2 cards begun and never ended: the load logs problems of them and a count of the
    // 2 left out.
    writeFile(root.filePath(QStringLiteral("bad.vcf")),
              QByteArray("BEGIN:VCARD\r\nUID:bad\r\n").repeated(limits.problems + 2));
    writeFile(root.filePath(QStringLiteral("good.vcf")), card("UID:good\r\n"));
    QList<QString> logged;
    for (qsizetype i = 1; i <= limits.problems; ++i)
        logged.append(unended("bad.vcf", i));
    logged.append(QStringLiteral("Left further problems of the contacts folder out of the log: 2"));
    EXPECT_EQ(load(), logged);

    // The file logged before takes nothing of what the next load logs, so a new file's problems are logged whole.
    writeFile(root.filePath(QStringLiteral("later.vcf")), "BEGIN:VCARD\r\nUID:later\r\n");
    // bad.vcf is unchanged and logs nothing, so later.vcf's single problem is logged whole, and a
    // third load logs nothing.
    EXPECT_EQ(load(), QList<QString>{unended("later.vcf", 1)});
    EXPECT_EQ(load(), QList<QString>());

    // New content in bad.vcf makes it a changed file, so its one problem is logged again.
    writeFile(root.filePath(QStringLiteral("bad.vcf")), "BEGIN:VCARD\r\nUID:bad, changed\r\n");
    EXPECT_EQ(load(), QList<QString>{unended("bad.vcf", 1)});
}

TEST(VCardContactStore, ALoadLooksAtNoMoreEntriesThanItMay)
{
    constexpr qsizetype entries = 12;
    const struct {
        const char* name;
        int folderFiles;
        // Files of a subfolder, which is an entry of the folder itself.
        int bookFiles;
        // The listing stops at the load's entries wherever it is, and the files met until then are read by path.
        qsizetype cards;
        // Whether the listing stops early and so a warning is expected.
        bool passed;
    } cases[] = {
        {"files at the entries", int(entries), 0, entries, false},
        {"files past the entries", 3 * int(entries), 0, entries, true},
        {"an address book past the entries", 1, 3 * int(entries), entries - 1, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QTemporaryDir folder;
        const QDir root(folder.path());
        ASSERT_TRUE(entry.bookFiles == 0 || root.mkdir(QStringLiteral("book")));
        const auto write = [&root](const QString& name) {
            writeFile(root.filePath(name + QStringLiteral(".vcf")),
                      card(("UID:" + name.toUtf8() + "\r\n").constData()));
        };
        for (int i = 0; i < entry.folderFiles; ++i)
            write(QStringLiteral("a%1").arg(i, 3, 10, QLatin1Char('0')));
        for (int i = 0; i < entry.bookFiles; ++i)
            write(QStringLiteral("book/b%1").arg(i, 3, 10, QLatin1Char('0')));

        const auto contacts = enumerateCapturingWarnings(
            VCardContactStore(folder.path(), VCardContactStore::maximumFolderBytes, VCardReader::Limits(), entries));

        ASSERT_TRUE(contacts.has_value());
        const QList<QString> read = identifiers(*contacts);
        EXPECT_EQ(read.size(), entry.cards);
        EXPECT_TRUE(std::is_sorted(read.begin(), read.end()));
        EXPECT_EQ(capturedWarnings,
                  entry.passed ? QList<QString>{QStringLiteral(
                                     "Skipped the rest of the contacts folder: its folders hold more than 12 entries")}
                               : QList<QString>());
        // Every load stops at the entries, but only the first in a session says so.
        const auto again = enumerateCapturingWarnings(
            VCardContactStore(folder.path(), VCardContactStore::maximumFolderBytes, VCardReader::Limits(), entries));
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(identifiers(*again), read);
        EXPECT_EQ(capturedWarnings, QList<QString>());
    }
}

TEST(VCardReader, ReportsSkippedCardsByFileAndPosition)
{
    const QByteArray bytes = TestSupport::readFixture(QStringLiteral("contacts/work/colleagues.vcf"));
    TestSupport::writeFuzzSeed(QStringLiteral("fuzz_vcard_reader"), QStringLiteral("colleagues"), bytes);
    // The file's path as passed here appears in the problems, with the card's position in the
    // file.
    const VCardReader::Result result = VCardReader::read(bytes, QStringLiteral("work/colleagues.vcf"));
    ASSERT_EQ(result.contacts.size(), 1);
    // Card 1 has a line that is not a property and card 3 never ends; only card 2 is read.
    EXPECT_EQ(result.problems,
              (QList<QString>{
                  QStringLiteral("Skipped a malformed vCard in work/colleagues.vcf, card 1: a line is not a property"),
                  QStringLiteral("Skipped a malformed vCard in work/colleagues.vcf, card 3: it has no END line"),
              }));
}

// Escaped separators are unescaped and ORG keeps only its first component; without FN the name is
// built from N's prefix, given, additional (joined by spaces), family and suffix; group prefixes
// and lower-case names are read; the BOM is ignored; a bad photo keeps its card with one problem;
// a remote photo is left alone with no problem; a nested BEGIN drops the outer card with one
// problem; stray text outside cards is ignored with none.
TEST(VCardReader, ValueForms)
{
    const struct {
        const char* name;
        QByteArray bytes;
        int contacts;
        QString fullName;
        QList<QString> phones;
        QString organization;
        qsizetype photoBytes;
        int problems;
    } cases[] = {
        {"escaped separators",
         card("FN:Smith\\, Jr.\\; Esq.\r\nORG:Law\\; Order;Unit\r\n"),
         1,
         QStringLiteral("Smith, Jr.; Esq."),
         {},
         QStringLiteral("Law; Order"),
         0,
         0},
        {"name parts without FN",
         card("N:Doe;Jane;Q.,R.;Dr.;PhD\r\n"),
         1,
         QStringLiteral("Dr. Jane Q. R. Doe PhD"),
         {},
         {},
         0,
         0},
        {"group prefix and lower case",
         card("item1.tel;type=cell:555 0100\r\nfn:Lower\r\n"),
         1,
         QStringLiteral("Lower"),
         {QStringLiteral("555 0100")},
         {},
         0,
         0},
        {"quoted-printable soft break",
         card("FN;ENCODING=QUOTED-PRINTABLE:Anna=\r\n Maria=\r\nLopez\r\n"),
         1,
         QStringLiteral("Anna MariaLopez"),
         {},
         {},
         0,
         0},
        {"tab fold and LF endings",
         QByteArray("BEGIN:VCARD\nFN:Tab\n\tFolded\nEND:VCARD\n"),
         1,
         QStringLiteral("TabFolded"),
         {},
         {},
         0,
         0},
        {"byte order mark",
         QByteArray("\xEF\xBB\xBF") + card("FN:Marked\r\n"),
         1,
         QStringLiteral("Marked"),
         {},
         {},
         0,
         0},
        {"bad base64 photo keeps the card",
         card("FN:Pic\r\nPHOTO;ENCODING=b:@@@not base64@@@\r\n"),
         1,
         QStringLiteral("Pic"),
         {},
         {},
         0,
         1},
        {"remote photo is never fetched",
         card("FN:Far\r\nPHOTO;VALUE=uri:https://example.com/a.png\r\n"),
         1,
         QStringLiteral("Far"),
         {},
         {},
         0,
         0},
        {"percent-encoded data URI",
         card("FN:Data\r\nPHOTO:data:text/plain,%41%42\r\n"),
         1,
         QStringLiteral("Data"),
         {},
         {},
         2,
         0},
        {"nested BEGIN drops the outer card",
         card("FN:Outer\r\nBEGIN:VCARD\r\nFN:Inner\r\n"),
         1,
         QStringLiteral("Inner"),
         {},
         {},
         0,
         1},
        {"text outside cards",
         QByteArray("garbage\r\n:\r\nEND:VCARD\r\n") + card("FN:After\r\n"),
         1,
         QStringLiteral("After"),
         {},
         {},
         0,
         0},
        {"empty input", QByteArray(), 0, {}, {}, {}, 0, 0},
        {"truncated quoted-printable escape",
         card("FN;QUOTED-PRINTABLE:A=4\r\n"),
         1,
         QStringLiteral("A=4"),
         {},
         {},
         0,
         0},
    };
    // Every case is also written as a fuzz seed under its own name.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        TestSupport::writeFuzzSeed(QStringLiteral("fuzz_vcard_reader"), QString::fromUtf8(entry.name), entry.bytes);
        const VCardReader::Result result = VCardReader::read(entry.bytes, QStringLiteral("inline.vcf"));
        ASSERT_EQ(result.contacts.size(), entry.contacts);
        EXPECT_EQ(result.problems.size(), entry.problems);
        // With no contact there are no fields to compare.
        if (entry.contacts == 0)
            continue;
        const VCardContact& contact = result.contacts.first();
        EXPECT_EQ(contact.fullName(), entry.fullName);
        EXPECT_EQ(contact.phoneNumbers, entry.phones);
        EXPECT_EQ(contact.organizationName, entry.organization);
        EXPECT_EQ(contact.imageData.size(), entry.photoBytes);
    }
}

TEST(VCardReader, PhotosLargerThanAContactPhotoCanBeAreDroppedAndTheCardKept)
{
    // One byte at maximumPhotoBytes is kept; one more is dropped with a problem, while the card is
    // still kept.
    const QByteArray atCap(VCardReader::maximumPhotoBytes, 'p');
    const QByteArray pastCap = atCap + 'p';
    const struct {
        const char* name;
        QByteArray line;
        bool kept;
    } cases[] = {
        {"base64 at the cap", "PHOTO;ENCODING=b:" + atCap.toBase64(), true},
        {"base64 past the cap", "PHOTO;ENCODING=b:" + pastCap.toBase64(), false},
        {"base64 data URI past the cap", "PHOTO:data:image/jpeg;base64," + pastCap.toBase64(), false},
        {"percent-encoded data URI past the cap", "PHOTO:data:image/jpeg," + pastCap, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const QByteArray bytes = card((QByteArray("FN:Pictured\r\n") + entry.line + "\r\n").constData());
        const VCardReader::Result result = VCardReader::read(bytes, QStringLiteral("large.vcf"));
        ASSERT_EQ(result.contacts.size(), 1);
        EXPECT_EQ(result.contacts.first().fullName(), QStringLiteral("Pictured"));
        EXPECT_EQ(result.contacts.first().imageData, entry.kept ? atCap : QByteArray());
        EXPECT_EQ(result.problems,
                  entry.kept ? QList<QString>()
                             : QList<QString>{QStringLiteral(
                                   "Dropped a photo larger than a contact photo can be in large.vcf, card 1")});
    }
}

TEST(VCardReader, Base64Photos)
{
    const struct {
        const char* value;
        std::optional<QByteArray> photo;
    } cases[] = {
        {"QUJD", QByteArray("ABC")},
        {"QUI=", QByteArray("AB")},
        {"QUI", QByteArray("AB")},
        {"QQ==", QByteArray("A")},
        {" Q U\tJ D ", QByteArray("ABC")},
        {"", QByteArray()},
        {"Q", std::nullopt},
        {"QQ==QQ", std::nullopt},
        {"QU*D", std::nullopt},
        {"////", QByteArray("\xff\xff\xff")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.value);
        const QByteArray bytes = card((QByteArray("FN:P\r\nPHOTO;ENCODING=b:") + entry.value + "\r\n").constData());
        const VCardReader::Result result = VCardReader::read(bytes, QStringLiteral("inline.vcf"));
        ASSERT_EQ(result.contacts.size(), 1);
        EXPECT_EQ(result.contacts.first().imageData, entry.photo.value_or(QByteArray()));
        EXPECT_EQ(result.problems.size(), entry.photo ? 0 : 1);
    }
}

TEST(VCardReader, LinesAndCardsPastTheirLimitsAreSkippedAndEveryOtherCardIsRead)
{
    const QString skippedLine =
        QStringLiteral("Skipped a line in inline.vcf, card 2: it holds more than a vCard line may");
    const QString skippedCard =
        QStringLiteral("Skipped a vCard in inline.vcf, card 2: it has more properties than a card may hold");
    const QString droppedPhoto =
        QStringLiteral("Dropped a photo larger than a contact photo can be in inline.vcf, card 2");
    // The most bytes a line may take before even a photo's is cut.
    const auto keptBytes = [](const VCardReader::Limits& limits) {
        return std::max(limits.lineBytes, limits.photoLineBytes);
    };
    const struct {
        const char* name;
        // The crafted lines of the middle card, which also holds an address before them and a number after them.
        std::function<QByteArray(const VCardReader::Limits&)> lines;
        QList<QString> problems;
        // Read with the small limits only: past what a line keeps by default, it would be tens of megabytes.
        bool smallOnly = false;
    } cases[] = {
        {"name with parameters and list items past both limits",
         [](const VCardReader::Limits& limits) {
             // Parameters and list items each one past their limit in the same line; one
             // skipped-line problem is logged, not two.
             return "N" + QByteArray(";X").repeated(limits.parameters + 1) + ":" +
                    QByteArray("a,").repeated(limits.listItems + 1) + "\r\n";
         },
         {skippedLine}},
        {"name with list items past the limit",
         [](const VCardReader::Limits& limits) {
             // listItems items followed by a trailing comma make listItems + 1 items, one past the
             // limit.
             return "N;CHARSET=UTF-8:Doe;" + QByteArray("a,").repeated(limits.listItems) + "\r\n";
         },
         {skippedLine}},
        {"nickname and organization with list items past the limit",
         [](const VCardReader::Limits& limits) {
             return "NICKNAME:" + QByteArray("a,").repeated(limits.listItems) +
                    "\r\nORG:" + QByteArray("a;").repeated(limits.listItems) + "\r\n";
         },
         {skippedLine, skippedLine}},
        {"name of separators past the line's bytes",
         [](const VCardReader::Limits& limits) { return "N:" + QByteArray(limits.lineBytes, ';') + "\r\n"; },
         {skippedLine}},
        {"parameter past the line's bytes",
         [](const VCardReader::Limits& limits) { return "N;X-A=" + QByteArray(limits.lineBytes, 'x') + ":Doe\r\n"; },
         {skippedLine}},
        {"folded note past the line's bytes",
         [](const VCardReader::Limits& limits) {
             // lineBytes / 63 + 1 folds of 63 bytes each unfold into more than lineBytes bytes.
             return "NOTE:" + QByteArray(" " + QByteArray(63, 'n') + "\r\n").repeated(limits.lineBytes / 63 + 1);
         },
         {skippedLine}},
        {"quoted-printable soft breaks past what a line keeps",
         [&](const VCardReader::Limits& limits) {
             // The soft breaks join these lines into one value, repeated often enough from
             // keptBytes that the joined value passes what a line keeps.
             return "NOTE;ENCODING=QUOTED-PRINTABLE:" + QByteArray("nnnnnnn==\r\n").repeated(keptBytes(limits) / 8) +
                    "=\r\n\r\n=\r\nn\r\n";
         },
         {skippedLine},
         true},
        {"folded photo past what a line keeps",
         [&](const VCardReader::Limits& limits) {
             // A photo past what a line keeps is dropped as a photo, with its own message, rather
             // than skipped as a line.
             return "PHOTO;ENCODING=b:" +
                    QByteArray(" " + QByteArray(64, 'A') + "\r\n").repeated(keptBytes(limits) / 64);
         },
         {droppedPhoto},
         true},
        {"numbers past the card's properties",
         [](const VCardReader::Limits& limits) {
             // cardProperties numbers plus the UID, EMAIL and closing TEL pass what a card may
             // hold, so the whole card is skipped.
             return QByteArray("TEL:+1 555 0100\r\n").repeated(limits.cardProperties);
         },
         {skippedCard}},
        {"lines at every limit",
         [](const VCardReader::Limits& limits) {
             // Exactly the limits: limits.parameters parameters, limits.listItems items counting
             // the empty one after the last comma, and "NOTE:" plus lineBytes - 5 bytes making a
             // line of lineBytes; nothing is skipped.
             return "N" + QByteArray(";X").repeated(limits.parameters) + ":" +
                    QByteArray("a,").repeated(limits.listItems - 1) +
                    "\r\nNOTE:" + QByteArray(limits.lineBytes - 5, 'n') + "\r\n";
         },
         {}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The card is dropped only in the case whose single problem is the card being skipped.
        const bool cardKept = entry.problems != QList<QString>{skippedCard};
        for (const VCardReader::Limits& limits : {VCardReader::Limits(), smallVCardLimits}) {
            // The small-only cases are run only with smallVCardLimits.
            if (entry.smallOnly && limits.lineBytes != smallVCardLimits.lineBytes)
                continue;
            const QByteArray crafted =
                card(("UID:crafted\r\nEMAIL:kept@example.com\r\n" + entry.lines(limits) + "TEL:+1 555 0199\r\n")
                         .constData());
            const QByteArray bytes = card("UID:first\r\nFN:First\r\n") + crafted + card("UID:last\r\nFN:Last\r\n");
            // Only the bytes built with the small limits become seeds, keeping the corpus small.
            if (limits.lineBytes == smallVCardLimits.lineBytes)
                TestSupport::writeFuzzSeed(QStringLiteral("fuzz_vcard_reader"), QString::fromUtf8(entry.name), bytes);
            const VCardReader::Result result = VCardReader::read(bytes, QStringLiteral("inline.vcf"), limits);

            QList<QString> identifiers;
            for (const VCardContact& contact : result.contacts)
                identifiers.append(contact.identifier);
            EXPECT_EQ(identifiers, cardKept ? (QList<QString>{QStringLiteral("first"), QStringLiteral("crafted"),
                                                              QStringLiteral("last")})
                                            : (QList<QString>{QStringLiteral("first"), QStringLiteral("last")}));
            EXPECT_EQ(result.problems, entry.problems);
            // The field checks index the middle card, so they run only when all three cards were
            // read.
            if (!cardKept || identifiers.size() != 3)
                continue;
            // The lines around the crafted ones are read, and the crafted ones only when within every limit.
            const VCardContact& contact = result.contacts[1];
            EXPECT_EQ(contact.emailAddresses, QList<QString>{QStringLiteral("kept@example.com")});
            EXPECT_EQ(contact.phoneNumbers, QList<QString>{QStringLiteral("+1 555 0199")});
            // Only the at-limit case reads an N line; every case with a problem either skips its N
            // line or has none.
            EXPECT_EQ(contact.familyName.isEmpty(), !entry.problems.isEmpty());
            EXPECT_TRUE(contact.nickname.isEmpty());
            EXPECT_TRUE(contact.organizationName.isEmpty());
            EXPECT_TRUE(contact.imageData.isEmpty());
        }
    }
}

TEST(VCardReader, EachParameterIsExaminedOnceHoweverManyItemsItsLineHolds)
{
    // Lines at the limits: as many parameters and items as a line may hold, the last parameter naming the charset
    // that every item is decoded with.
    const VCardReader::Limits limits;
    // Every line has exactly limits.parameters parameters, the last naming ISO-8859-1, so the
    // charset is known only after the last parameter and must apply to all items.
    const QByteArray parameters = QByteArray(";X").repeated(limits.parameters - 1) + ";CHARSET=ISO-8859-1";
    // limits.listItems - 2 Latin-1 é bytes, leaving room within the item limit for the family name
    // and Jo in N, the empty first item in NICKNAME and Café in ORG.
    const QByteArray items = QByteArray("\xE9,").repeated(limits.listItems - 2);
    const QByteArray bytes =
        card(("N" + parameters + ":Doe;" + items + "Jo\r\nNICKNAME" + parameters + ":," + items + "\r\nORG" +
              parameters + ":Caf\xE9;" + QByteArray("a;").repeated(limits.listItems - 2) + "\r\n")
                 .constData());
    const VCardReader::Result result = VCardReader::read(bytes, QStringLiteral("inline.vcf"));

    // Three lines of limits.parameters parameters each, examined once per line however many items
    // the line decodes.
    EXPECT_EQ(result.parametersExamined, 3 * limits.parameters);
    ASSERT_EQ(result.contacts.size(), 1);
    const VCardContact& contact = result.contacts.first();
    EXPECT_EQ(contact.familyName, QStringLiteral("Doe"));
    EXPECT_EQ(contact.givenName,
              (QList<QString>(limits.listItems - 2, QStringLiteral("\u00E9")) + QList<QString>{QStringLiteral("Jo")})
                  .join(QLatin1Char(' ')));
    // The empty item before the first é is passed over, so the nickname is é.
    EXPECT_EQ(contact.nickname, QStringLiteral("\u00E9"));
    EXPECT_EQ(contact.organizationName, QStringLiteral("Caf\u00E9"));
    EXPECT_TRUE(result.problems.isEmpty());
}
