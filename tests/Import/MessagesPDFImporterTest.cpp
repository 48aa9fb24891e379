#include "Import/MessagesPDFImporter.h"
#include "Import/ArchiveParser.h"
#include "Import/MessagesPDFImportError.h"
#include "MessagesPDFTestLines.h"
#include "Platform/PdfTextSource.h"
#include "support/TestPdfWriter.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using TestSupport::TestPdfWriter;

namespace {

QByteArray fixturePdf(const QString& name)
{
    const QString description = QString::fromUtf8(TestSupport::readFixture(QStringLiteral("pdf/") + name));
    return TestPdfWriter::write(TestPdfWriter::parseDescription(description));
}

// The line-table form that the fuzz target reads: one line per record, geometry then a tab and the text.
QByteArray lineTable(const QList<PDFTranscriptLine>& lines)
{
    QByteArray table;
    for (const PDFTranscriptLine& line : lines) {
        table +=
            QString::asprintf("%d %.2f %.2f %.2f %.2f %.0f %.0f\t", line.pageIndex, line.bounds.x(), line.bounds.y(),
                              line.bounds.width(), line.bounds.height(), line.pageSize.width(), line.pageSize.height())
                .toUtf8();
        table += line.text.toUtf8() + '\n';
    }
    return table;
}

class MessagesPDFImporterTest : public ::testing::Test {
protected:
    ImportedConversationArchive parse(const QByteArray& pdf, const std::optional<QString>& source = std::nullopt)
    {
        return MessagesPDFImporter::parse(pdf, source, dates);
    }

    QStringList messages(const ImportedConversationArchive& archive)
    {
        QStringList result;
        for (const ImportedMessage& message : archive.messages) {
            result.append(message.senderID + QLatin1Char('|') + message.senderDisplayName + QLatin1Char('|') +
                          message.bodyText + QLatin1Char('|') +
                          message.timestamp.toTimeZone(QTimeZone("America/New_York"))
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        }
        return result;
    }

    void expectError(const QByteArray& pdf, MessagesPDFImportError::Case expected, const QString& text)
    {
        try {
            parse(pdf);
            ADD_FAILURE() << "no error, expected " << text.toStdString();
        } catch (const MessagesPDFImportError& error) {
            EXPECT_EQ(error.errorCase(), expected);
            EXPECT_EQ(error.errorDescription(), text);
        }
    }

    MessagesPDFDateParser dates = MessagesPDFTestLines::newYorkDates();
};

TEST_F(MessagesPDFImporterTest, ATwoPageTranscriptIsRebuilt)
{
    const QByteArray pdf = fixturePdf(QStringLiteral("two-page-transcript.txt"));
    const std::unique_ptr<PdfTextSource> document = PdfTextSource::load(pdf);
    ASSERT_TRUE(document);
    const QList<PDFTranscriptLine> lines = MessagesPDFImporter::extractLines(*document);
    TestSupport::writeFuzzSeed(QStringLiteral("fuzz_messages_pdf_lines"), QStringLiteral("two-page-transcript"),
                               lineTable(lines));
    // Page space has its origin at the bottom left: the header written 30 points from the top ends near 762.
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(lines.first().text, QStringLiteral("Alice Smith and Bob Jones"));
    EXPECT_EQ(lines.first().pageSize, QSizeF(612, 792));
    EXPECT_NEAR(lines.first().maxY(), 762, 1.0);
    EXPECT_EQ(lines.last().pageIndex, 1);

    const ImportedConversationArchive archive = parse(pdf, QStringLiteral("Weekend.pdf"));
    EXPECT_EQ(archive.title, QStringLiteral("Weekend Plans"));
    EXPECT_EQ(archive.id, QStringLiteral("messages-pdf-weekend-plans-8130bf9f660f"));
    EXPECT_EQ(archive.sourceFilename, QStringLiteral("Weekend.pdf"));
    EXPECT_EQ(archive.participants, QList<ImportedParticipant>(
                                        {{QStringLiteral("participant-alice"), QStringLiteral("Alice")},
                                         {QStringLiteral("participant-bob"), QStringLiteral("Bob")},
                                         {QStringLiteral("participant-weekend-plans"), QStringLiteral("Weekend Plans")},
                                         {QStringLiteral("you"), QStringLiteral("You")}}));
    // The repeated header, the page footers, the title and the day headers are not messages.
    EXPECT_EQ(
        messages(archive),
        QStringList({
            QStringLiteral("participant-alice|Alice|See you at noon! Bring the map?|2024-01-05 09:41"),
            QStringLiteral("you|You|On my way!|2024-01-05 09:45"),
            QStringLiteral("participant-bob|Bob|I'll bring snacks|2024-01-05 10:02"),
            QStringLiteral("participant-alice|Alice|Thanks for coming|2024-01-06 11:30"),
            QStringLiteral("you|You|It was fun|2024-01-06 20:15"),
            QStringLiteral("participant-weekend-plans|Weekend Plans|Anyone up for brunch tomorrow?|2024-01-06 20:16"),
        }));
    EXPECT_EQ(archive.warnings.size(), 2);
}

TEST_F(MessagesPDFImporterTest, TheTitleAttributeAndCreationDateAreUsed)
{
    const QByteArray pdf = fixturePdf(QStringLiteral("titled-undated.txt"));
    TestSupport::writeFuzzSeed(QStringLiteral("fuzz_messages_pdf_lines"), QStringLiteral("titled-undated"),
                               lineTable(MessagesPDFImporter::extractLines(*PdfTextSource::load(pdf))));
    const ImportedConversationArchive archive = parse(pdf);
    EXPECT_EQ(archive.title, QStringLiteral("Family"));
    EXPECT_EQ(messages(archive), QStringList({QStringLiteral("participant-family|Family|hello there!|2024-01-06 12:00"),
                                              QStringLiteral("you|You|hi!|2024-01-06 12:01")}));
}

TEST_F(MessagesPDFImporterTest, AnOwnerPasswordAloneDoesNotLockTheText)
{
    if (!TestPdfWriter::hasQpdf())
        GTEST_SKIP() << "qpdf is not installed";
    const QByteArray plain = fixturePdf(QStringLiteral("titled-undated.txt"));
    const QByteArray ownerOnly = TestPdfWriter::encrypt(plain, QString(), QStringLiteral("owner-secret"));
    ASSERT_FALSE(ownerOnly.isEmpty());
    EXPECT_EQ(messages(parse(ownerOnly)), messages(parse(plain)));

    const QByteArray userLocked = TestPdfWriter::encrypt(plain, QStringLiteral("user-secret"), QStringLiteral("owner"));
    ASSERT_FALSE(userLocked.isEmpty());
    expectError(userLocked, MessagesPDFImportError::Case::lockedPDF,
                QStringLiteral("This PDF is locked and its text cannot be imported."));
}

TEST(MessagesPDFFallbackLinesTest, PageTextSplitsAtEveryKindOfNewline)
{
    const QSizeF letter(612.0, 792.0);
    const struct {
        const char16_t* text;
        const char* name;
    } cases[] = {
        {u"Alice\nsee you", "line feed"},
        {u"Alice\r\nsee you", "CR LF"},
        {u"Alice\rsee you", "carriage return"},
        {u"Alice\u0085see you", "next line"},
        {u"Alice\u2028see you", "line separator"},
        {u"\r\n Alice \u2029\r\n\fsee\u00a0 you\r\n", "paragraph separator, form feed and blank pieces"},
    };
    for (const auto& entry : cases) {
        const QList<PDFTranscriptLine> lines =
            MessagesPDFImporter::fallbackPageLines(QString::fromUtf16(entry.text), 2, letter);
        ASSERT_EQ(lines.size(), 2) << entry.name;
        EXPECT_EQ(lines[0], (PDFTranscriptLine{QStringLiteral("Alice"), 2, QRectF(72.0, 752.0, 468.0, 14.0), letter}))
            << entry.name;
        EXPECT_EQ(lines[1], (PDFTranscriptLine{QStringLiteral("see you"), 2, QRectF(72.0, 734.0, 468.0, 14.0), letter}))
            << entry.name;
    }
}

TEST_F(MessagesPDFImporterTest, UnusableDocumentsGiveTheirErrors)
{
    const QString notPDF = QStringLiteral("This file could not be opened as a PDF.");
    expectError(QByteArray(), MessagesPDFImportError::Case::invalidPDF, notPDF);
    expectError(QByteArray("not a pdf at all"), MessagesPDFImportError::Case::invalidPDF, notPDF);
    expectError(QByteArray("%PDF-1.4\n%%EOF\n"), MessagesPDFImportError::Case::invalidPDF, notPDF);
    expectError(TestPdfWriter::writeImageOnly(), MessagesPDFImportError::Case::unreadableText,
                QStringLiteral("This PDF does not appear to contain selectable text. Export the conversation as a "
                               "standard searchable PDF from Messages on Mac."));
    expectError(fixturePdf(QStringLiteral("centred-only.txt")), MessagesPDFImportError::Case::noMessagesDetected,
                QStringLiteral("Morrowlark could not detect message content in this PDF. Try exporting the "
                               "conversation again from Messages on Mac using Print > PDF."));
}

TEST_F(MessagesPDFImporterTest, DocumentsOverTheSizeCapAreRefusedUnread)
{
    // The bytes after the document's own are never read, so they are left uninitialised to keep the test fast.
    const QByteArray pdf = fixturePdf(QStringLiteral("titled-undated.txt"));
    QByteArray huge(MessagesPDFImporter::maximumDocumentBytes + 1, Qt::Uninitialized);
    std::copy(pdf.begin(), pdf.end(), huge.begin());
    expectError(huge, MessagesPDFImportError::Case::invalidPDF,
                QStringLiteral("This file could not be opened as a PDF."));
}

} // namespace

TEST_F(MessagesPDFImporterTest, TheArchiveParserAndItsToolTakeThePdfPathByExtension)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray pdf = fixturePdf(QStringLiteral("two-page-transcript.txt"));
    const QString path = folder.filePath(QStringLiteral("Weekend.PDF"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    file.close();

    const ParsedArchivePayload payload = ArchiveParser::parseFile(path);
    EXPECT_EQ(payload.sourceKind, ImportSourceKind::messagesPDF);
    EXPECT_EQ(payload.rawData, pdf);
    EXPECT_EQ(payload.archive.title, QStringLiteral("Weekend Plans"));
    EXPECT_EQ(payload.archive.messages.size(), 6);

    QProcess tool;
    tool.start(QStringLiteral(MORROWLARK_PARSE_ARCHIVE_TOOL), {path});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_TRUE(tool.readAllStandardOutput().startsWith("messagesPDF\n"));

    const QString garbage = folder.filePath(QStringLiteral("Chat.pdf"));
    QFile garbageFile(garbage);
    ASSERT_TRUE(garbageFile.open(QIODevice::WriteOnly));
    garbageFile.write("%PDF-1.4\n");
    garbageFile.close();
    tool.start(QStringLiteral(MORROWLARK_PARSE_ARCHIVE_TOOL), {garbage});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 1);
    EXPECT_EQ(tool.readAllStandardError().trimmed(), QByteArray("This file could not be opened as a PDF."));
}
