/*
 * Checks the CSV, plain-text and HTML conversation exporters, the local date stamp, and the error
 * raised when a device cannot be written. One golden conversation is rendered by each exporter
 * into an in-memory buffer through written(). Each result is compared byte for byte with a stored
 * fixture, so any change in layout, escaping or time formatting fails. Smaller tests pin each
 * format's escaping rules and the output for a conversation with no messages. They also check that
 * days and clock times follow the calendar passed in.
 */
#include "Export/ExportFileError.h"
#include "Export/ThreadCSVExporter.h"
#include "Export/ThreadExportDateStamp.h"
#include "Export/ThreadHTMLExporter.h"
#include "Export/ThreadJSONNameResolution.h"
#include "Export/ThreadTextExporter.h"
#include "ExportTestSupport.h"
#include "support/TestSupport.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace ExportTestSupport;
using TestMessages::Message;

namespace {

// One conversation with every case that the transcripts must write exactly.
ThreadDetail goldenThread()
{
    // The title carries &, ' and <> for escaping. Each message covers one case: m1 has fractional
    // seconds and attachment names with a semicolon and a comma, m2 has a line feed, and m3 has a
    // bare CR from a sender absent from goldenNames. m4 has CR LF, m5 has no body, m6 has only
    // U+FFFC plus an attachment, m7 has formula-like text, m8 has no sender and tag-like text with
    // a tab, and m9 falls on a later day.
    ThreadDetail thread;
    thread.id = QStringLiteral("thread-1");
    thread.title = QStringLiteral("A & B's <list>");
    const QString ann = QStringLiteral("p-ann");
    const QString annLabel = QStringLiteral("+1 555 010 0001");
    MessageRecord first =
        Message("m1").at("2024-03-04T09:15:30.750-05:00").from(ann, annLabel).body(QStringLiteral("Hi, \"you\""));
    first.attachments = {attachment(QStringLiteral("a1"), QStringLiteral("photo;1.jpg")),
                         attachment(QStringLiteral("a2"), QStringLiteral("a,b.png"))};
    MessageRecord onlyReplacement =
        Message("m6").at("2024-03-04T10:05:00-05:00").from(ann, annLabel).body(QString(QChar(0xFFFC)));
    onlyReplacement.attachments = {attachment(QStringLiteral("a3"), QStringLiteral("IMG_0001.HEIC"))};
    thread.messages = {
        first,
        Message("m2").at("2024-03-04T09:16:00-05:00").outgoing("me", "You").body(QStringLiteral("line1\nline2")),
        Message("m3")
            .at("2024-03-04T10:00:00-05:00")
            .from("p-unknown", "Stored Label")
            .body(QStringLiteral("cr\rhere")),
        Message("m4").at("2024-03-04T10:01:00-05:00").from(ann, annLabel).body(QStringLiteral("crlf\r\nhere")),
        Message("m5").at("2024-03-04T10:02:00-05:00").outgoing("me", "You"),
        onlyReplacement,
        Message("m7").at("2024-03-04T10:06:00-05:00").from(ann, annLabel).body("=SUM(A1)"),
        Message("m8")
            .at("2024-03-04T10:07:00-05:00")
            .from(QString(), QString())
            .body(QStringLiteral("&lt; and 'it' <b>; tab\there")),
        Message("m9").at("2024-03-05T23:30:00-05:00").outgoing("me", "You").body(QStringLiteral("late \uFFFCnight")),
    };
    return thread;
}

ThreadJSONNameResolution goldenNames()
{
    // Only two senders resolve here; m3's sender and m8's empty sender have no entry, so the
    // fixtures fix what unresolved senders produce.
    ThreadJSONNameResolution names;
    names.threadTitle = QStringLiteral("A & B's <list>");
    names.senderNamesByID = {{QStringLiteral("p-ann"), QStringLiteral("Ann Lee")},
                             {QStringLiteral("me"), QStringLiteral("Me")}};
    return names;
}

ThreadDetail emptyThread()
{
    ThreadDetail thread;
    thread.id = QStringLiteral("thread-2");
    thread.title = QStringLiteral("Nobody");
    return thread;
}

ThreadJSONNameResolution emptyNames()
{
    ThreadJSONNameResolution names;
    names.threadTitle = QStringLiteral("Nobody");
    return names;
}

// A fixed export time keeps every fixture independent of when the test runs.
const QDateTime exportedAt = TestSupport::instant(QStringLiteral("2024-03-06T12:00:00Z"));

// The bytes a writer puts on a device.
template <typename Write> QByteArray written(Write write)
{
    // A QBuffer with no array set writes into its own internal array, which data() returns once
    // the writer is done.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    write(buffer);
    return buffer.data();
}

} // namespace

TEST(TranscriptExport, GoldensAreWrittenExactly)
{
    const ThreadDetail thread = goldenThread();
    const ThreadJSONNameResolution names = goldenNames();
    const Calendar calendar = newYork();
    // The CSV writer takes no calendar; the text and HTML writers get New York.
    EXPECT_EQ(written([&](QIODevice& device) { ThreadCSVExporter::write(thread, names, exportedAt, device); }),
              TestSupport::readFixture(QStringLiteral("export/transcript.csv")));
    EXPECT_EQ(
        written([&](QIODevice& device) { ThreadTextExporter::write(thread, names, exportedAt, calendar, device); }),
        TestSupport::readFixture(QStringLiteral("export/transcript.txt")));
    EXPECT_EQ(
        written([&](QIODevice& device) { ThreadHTMLExporter::write(thread, names, exportedAt, calendar, device); }),
        TestSupport::readFixture(QStringLiteral("export/transcript.html")));
}

TEST(TranscriptExport, EmptyConversations)
{
    const Calendar calendar = newYork();
    // With no messages, CSV writes only its header line and text writes only the title.
    EXPECT_EQ(ThreadCSVExporter::exportText(emptyThread(), emptyNames(), exportedAt),
              QStringLiteral("timestamp,sender,direction,type,text,attachments\n"));
    EXPECT_EQ(ThreadTextExporter::exportText(emptyThread(), emptyNames(), exportedAt, calendar),
              QStringLiteral("Nobody\n"));
    EXPECT_EQ(ThreadHTMLExporter::exportText(emptyThread(), emptyNames(), exportedAt, calendar).toUtf8(),
              TestSupport::readFixture(QStringLiteral("export/empty.html")));
}

TEST(TranscriptExport, DaysAndTimesFollowTheCalendarPassedIn)
{
    // 23:30 on 5 March in New York is 13:30 on 6 March in Tokyo; the UTC times stay as they are.
    ThreadDetail thread = emptyThread();
    thread.messages = {Message("m9").at("2024-03-05T23:30:00-05:00").outgoing("me", "You").body("late")};
    // 23:30 at UTC−5 is 04:30Z, which is 13:30 at UTC+9, so the day header moves to Wednesday 6
    // March on a 24-hour clock. The HTML keeps the UTC instant in the datetime attribute and shows
    // 1:30 with a narrow no-break space before PM.
    EXPECT_EQ(ThreadTextExporter::exportText(thread, emptyNames(), exportedAt, tokyo()),
              QStringLiteral("Nobody\n\nWednesday, March 6, 2024\n13:30  Me: late\n"));
    const QString page = ThreadHTMLExporter::exportText(thread, emptyNames(), exportedAt, tokyo());
    EXPECT_TRUE(
        page.contains(QStringLiteral("<time datetime=\"2024-03-06T04:30:00Z\">Mar 6, 2024, 1:30\u202FPM</time>")))
        << page.toStdString();
}

TEST(TranscriptExport, HTMLEscapingReplacesExactlyFiveCharacters)
{
    // Only &, ', <, > and " change, and an existing entity such as &lt; is escaped again; newline,
    // slash, backtick and equals pass through.
    EXPECT_EQ(ThreadHTMLExporter::escaped(QStringLiteral("A & B's <list> \"q\" &lt; \n/`=")),
              QStringLiteral("A &amp; B&#39;s &lt;list&gt; &quot;q&quot; &amp;lt; \n/`="));
}

TEST(TranscriptExport, CSVQuotesOnlyCommasQuotesAndLineBreaks)
{
    // Only a comma, a double quote, CR or LF causes quoting, and inner quotes are doubled. A
    // semicolon, a tab or a leading = is left as it is, and the empty field stays empty rather
    // than becoming two quotes.
    const struct {
        const char* field;
        const char* written;
    } cases[] = {
        {"plain", "plain"},
        {"semi;colon\ttab", "semi;colon\ttab"},
        {"=SUM(A1)", "=SUM(A1)"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"cr\r", "\"cr\r\""},
        {"lf\n", "\"lf\n\""},
        {"", ""},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(ThreadCSVExporter::escapedField(QString::fromUtf8(entry.field)), QString::fromUtf8(entry.written));
}

TEST(TranscriptExport, DateStampUsesTheLocalDay)
{
    // 23:30 on 5 March in New York is already 6 March in UTC and in Tokyo.
    const QDateTime lateEvening = TestSupport::instant(QStringLiteral("2024-03-05T23:30:00-05:00"));
    EXPECT_EQ(ThreadExportDateStamp::local(lateEvening, newYork()), QStringLiteral("2024-03-05"));
    EXPECT_EQ(ThreadExportDateStamp::local(lateEvening, tokyo()), QStringLiteral("2024-03-06"));
    // 08:30 on 6 March in Tokyo is still 5 March in UTC and in New York.
    const QDateTime tokyoMorning = TestSupport::instant(QStringLiteral("2024-03-06T08:30:00+09:00"));
    EXPECT_EQ(ThreadExportDateStamp::local(tokyoMorning, tokyo()), QStringLiteral("2024-03-06"));
    EXPECT_EQ(ThreadExportDateStamp::local(tokyoMorning, newYork()), QStringLiteral("2024-03-05"));
}

TEST(TranscriptExport, AFailingDeviceIsReported)
{
    // A buffer opened read-only rejects every write, so the CSV writer must throw. Only
    // ExportFileError is caught, so any other exception, or none, fails the test.
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    try {
        ThreadCSVExporter::write(goldenThread(), goldenNames(), exportedAt, readOnly);
        FAIL() << "no error";
    } catch (const ExportFileError& error) {
        EXPECT_TRUE(error.errorDescription().startsWith(QStringLiteral("Could not write “the export”: ")))
            << error.errorDescription().toStdString();
    }
}
