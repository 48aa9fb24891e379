#include "PDF/PdfLayout.h"
#include "PDF/ThreadPDFExportError.h"
#include "PDF/ThreadPDFExporter.h"
#include "PdfTestSupport.h"
#include "Platform/PdfTextSource.h"

#include <QBuffer>
#include <QFile>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

using namespace PdfTestSupport;
using TestMessages::Message;

namespace {

QString longBody()
{
    QStringList lines;
    for (int i = 1; i <= 70; ++i)
        lines.append(QStringLiteral("Line %1 of a very long letter that keeps going.").arg(i));
    return lines.join(u'\n');
}

// One page of every kind: emoji reactions and non-Latin text, a block cut over pages, an appendix.
ThreadDetail sample()
{
    MessageRecord greeting = Message("m1")
                                 .at("2024-03-05T09:00:00-05:00")
                                 .from("p2", "p2 Stored")
                                 .body(QStringLiteral("Доброе утро! Καλημέρα! Dobré ráno!"));
    greeting.reactions = {{std::nullopt, std::nullopt, QStringLiteral("❤️"), std::nullopt},
                          {std::nullopt, std::nullopt, QStringLiteral("😂"), std::nullopt}};
    MessageRecord arabic = Message("m1b")
                               .at("2024-03-05T09:01:00-05:00")
                               .from("p2", "p2 Stored")
                               .body(QStringLiteral("صباح الخير يا صديقي"));
    MessageRecord reply =
        Message("m2").at("2024-03-05T09:05:00-05:00").outgoing("me").body("See https://example.com/plan for the plan");
    MessageRecord letter = Message("m3").at("2024-03-06T10:00:00-05:00").from("p2", "p2 Stored").body(longBody());
    AttachmentRecord photo;
    photo.id = QStringLiteral("a1");
    photo.type = AttachmentKind::image;
    photo.filename = QStringLiteral("beach.jpg");
    photo.localPath = QStringLiteral("/home/user/Pictures/beach.jpg");
    photo.mimeType = QStringLiteral("image/jpeg");
    letter.attachments = {photo};
    letter.reactions = {{std::nullopt, std::nullopt, QStringLiteral("👍"), std::nullopt}};
    MessageRecord closing = Message("m4").at("2024-03-06T10:02:00-05:00").outgoing("me").body("Got it, thanks.");
    return thread(QStringLiteral("Ann & Bo"), 2, {greeting, arabic, reply, letter, closing});
}

std::unique_ptr<PdfTextSource> exported(const ThreadDetail& detail, PDFExportMode mode = PDFExportMode::review)
{
    const QByteArray bytes = ThreadPDFExporter::exportPDF(detail, mode, {}, newYork());
    if (const QByteArray path = qgetenv("MORROWLARK_PDF_SAMPLE"); !path.isEmpty()) {
        QFile file(QString::fromLocal8Bit(path));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    return PdfTextSource::load(bytes);
}

TEST(ThreadPDFExporter, WritesLetterPagesWithAFooterEachAndTextInReadingOrder)
{
    const std::unique_ptr<PdfTextSource> source = exported(sample());
    ASSERT_TRUE(source);
    ASSERT_GE(source->pageCount(), 4);
    for (int page = 0; page < source->pageCount(); ++page) {
        EXPECT_EQ(source->pageSize(page), QSizeF(612, 792));
        EXPECT_TRUE(
            source->pageText(page)->contains(QStringLiteral("Page %1 • Morrowlark local archive").arg(page + 1)))
            << page;
    }
    const QString first = *source->pageText(0);
    qsizetype position = -1;
    for (const QString& expected :
         {QStringLiteral("Ann & Bo"), QStringLiteral("Mar 5, 2024 - Mar 6, 2024"),
          QStringLiteral("Tuesday, March 5, 2024"), QStringLiteral("Доброе утро! Καλημέρα!"),
          QStringLiteral("See https://example.com/plan"), QStringLiteral("Wednesday, March 6, 2024")}) {
        const qsizetype next = first.indexOf(expected);
        EXPECT_GT(next, position) << expected.toStdString();
        position = qMax(position, next);
    }
    const QString last = *source->pageText(source->pageCount() - 1);
    EXPECT_TRUE(last.contains(QStringLiteral("Image - beach.jpg")));
    EXPECT_TRUE(last.contains(QStringLiteral("https://example.com/plan")));
}

TEST(ThreadPDFExporter, CutsAnOverTallLetterWithEveryLineAboveTheFooter)
{
    const std::unique_ptr<PdfTextSource> source = exported(sample());
    ASSERT_TRUE(source);
    QStringList letterLines;
    for (int page = 0; page < source->pageCount(); ++page) {
        for (const PdfTextLine& line : source->lines(page)) {
            if (line.text.contains(QStringLiteral("Morrowlark local archive")))
                continue;
            EXPECT_LE(PdfLayout::pageHeight - line.bounds.y(), PdfLayout::contentLimit) << line.text.toStdString();
            if (line.text.startsWith(QStringLiteral("Line ")))
                letterLines.append(line.text);
        }
    }
    ASSERT_EQ(letterLines.size(), 70);
    EXPECT_EQ(letterLines.first(), QStringLiteral("Line 1 of a very long letter that keeps going."));
    EXPECT_EQ(letterLines.last(), QStringLiteral("Line 70 of a very long letter that keeps going."));
}

TEST(ThreadPDFExporter, PaintsColourEmojiAsImages)
{
    MessageRecord record =
        Message("m1").at("2024-03-05T09:00:00-05:00").from("p2", "p2 Stored").body("plain text only");
    const QByteArray image = QByteArrayLiteral("/Subtype /Image");
    EXPECT_FALSE(
        ThreadPDFExporter::exportPDF(thread(QStringLiteral("Plain"), 2, {record}), PDFExportMode::review, {}, newYork())
            .contains(image));
    // The red heart has a text form too, which a font of outlines would otherwise draw in black.
    for (const QString& emoji : {QStringLiteral("👍"), QStringLiteral("❤️")}) {
        MessageRecord reacted = record;
        reacted.reactions = {{std::nullopt, std::nullopt, emoji, std::nullopt}};
        EXPECT_TRUE(ThreadPDFExporter::exportPDF(thread(QStringLiteral("Plain"), 2, {reacted}), PDFExportMode::review,
                                                 {}, newYork())
                        .contains(image))
            << emoji.toStdString();
    }
}

// The text layer is what search and copy see: every script's characters, and no ligature glyph in place of letters.
TEST(ThreadPDFExporter, TheTextLayerHoldsTheMessagesOwnCharacters)
{
    const QStringList bodies = {QStringLiteral("你好 こんにちは 안녕"), QStringLiteral("flight office")};
    QList<MessageRecord> messages;
    for (const QString& body : bodies)
        messages.append(Message(QStringLiteral("m%1").arg(messages.size()))
                            .at("2024-03-05T09:00:00-05:00")
                            .from("p2", "p2 Stored")
                            .body(body));
    const std::unique_ptr<PdfTextSource> source = exported(thread(QStringLiteral("Scripts"), 2, messages));
    ASSERT_TRUE(source);
    const QString text = *source->pageText(0);
    for (const QString& body : bodies)
        EXPECT_TRUE(text.contains(body)) << text.toStdString();
}

TEST(ThreadPDFExporter, ExportsOnAPoolThread)
{
    const ThreadDetail detail = sample();
    const QByteArray bytes = QtConcurrent::run([detail] {
                                 return ThreadPDFExporter::exportPDF(detail, PDFExportMode::memorial, {}, newYork());
                             }).result();
    const std::unique_ptr<PdfTextSource> source = PdfTextSource::load(bytes);
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->pageText(0)->contains(QStringLiteral("Prepared for private preservation and review.")));
}

TEST(ThreadPDFExporter, ADeviceThatCannotBeWrittenFailsToCreateTheContext)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    try {
        ThreadPDFExporter::write(sample(), PDFExportMode::review, {}, newYork(), buffer);
        FAIL() << "no error";
    } catch (const ThreadPDFExportError& error) {
        EXPECT_EQ(error, ThreadPDFExportError::failedToCreateContext());
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("The PDF renderer could not create a writable PDF context."));
    }
    EXPECT_TRUE(bytes.isEmpty());
}

} // namespace
