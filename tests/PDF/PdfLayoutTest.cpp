/*
 * Lays out small hand-built threads with PdfLayout and checks the result in two ways.
 * Parameterised cases render the whole display list to text with dump and compare it against
 * golden files. Targeted tests pick drawn items out of a page by font, position, radius or height
 * and assert on their geometry and text. Every layout runs through layOut, which supplies the New
 * York calendar so timestamps do not depend on the host. The thread builders feed both kinds of
 * test, so changing one also moves its golden file.
 */
#include "PDF/PdfLayout.h"
#include "FixedAdvanceMeasurer.h"
#include "PdfTestSupport.h"
#include "Utilities/AppFormatters.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace PdfTestSupport;
using TestMessages::Message;

namespace {

// Uses the default export mode, no name resolution and a fresh measurer. A caller that wants to
// read measurer.measureCounts afterwards must pass its own, because the default one is destroyed
// when the call returns.
PdfDisplayList layOut(const ThreadDetail& thread, PDFExportMode mode = PDFExportMode::review,
                      const PDFNameResolution& resolution = {}, const FixedAdvanceMeasurer& measurer = {})
{
    return PdfLayout(measurer, newYork()).layout(thread, mode, resolution);
}

// The local path stays unset unless one is given. cardsAndReaction passes a path padded with
// spaces, so the golden file pins whatever the layout does with that padding.
AttachmentRecord attachment(const QString& id, AttachmentKind kind, const QString& filename,
                            std::optional<QString> localPath = std::nullopt)
{
    AttachmentRecord record;
    record.id = id;
    record.type = kind;
    record.filename = filename;
    record.localPath = std::move(localPath);
    return record;
}

MessageReactionRecord reaction(const QString& emoji)
{
    MessageReactionRecord record;
    record.emoji = emoji;
    return record;
}

// Two participants make a direct thread, and each body names the label it expects. The label test
// expects exactly one label here: on m4, the first incoming message after an outgoing one.
ThreadDetail labelsDirect()
{
    return thread(
        QStringLiteral("Direct"), 2,
        {Message("m1").at("2024-03-05T09:00:00-05:00").from("p2", "p2 Stored").body("first incoming, unlabelled"),
         Message("m2").at("2024-03-05T09:01:00-05:00").from("p2", "p2 Stored").body("again, unlabelled"),
         Message("m3").at("2024-03-05T09:02:00-05:00").outgoing("me").body("mine"),
         Message("m4").at("2024-03-05T09:03:00-05:00").from("p2", "p2 Stored").body("after mine, labelled")});
}

// Three participants make a group thread, and the label test expects three labels. m1 is labelled,
// m3 is labelled under its stored name because its resolved name is blank, and m5 is labelled
// because it follows an outgoing message on a new day.
ThreadDetail labelsGroup()
{
    return thread(
        QStringLiteral("Group"), 3,
        {Message("m1").at("2024-03-05T09:00:00-05:00").from("p2", "p2 Stored").body("first of the document, labelled"),
         Message("m2").at("2024-03-05T09:01:00-05:00").from("p2", "p2 Stored").body("same sender, unlabelled"),
         Message("m3").at("2024-03-05T09:02:00-05:00").from("p3", "p3 Stored").body("new sender with a blank name"),
         Message("m4").at("2024-03-05T09:03:00-05:00").outgoing("me").body("mine"),
         Message("m5").at("2024-03-06T09:00:00-05:00").from("p3", "p3 Stored").body("next day after mine, labelled")});
}

// Both resolved names are padded. The first trims to "Ann Resolved"; the second trims to nothing,
// and the label test shows that this falls back to the stored "p3 Stored".
PDFNameResolution groupNames()
{
    PDFNameResolution names;
    names.senderNames.insert(QStringLiteral("p2 Stored"), QStringLiteral("  Ann Resolved \n"));
    names.senderNames.insert(QStringLiteral("p3 Stored"), QStringLiteral("  "));
    return names;
}

// The two outgoing bodies of 60 and 61 characters sit on either side of the widest bubble (358 and
// 360 in the bubble width test). The two incoming messages carry no body and a whitespace-only
// body.
ThreadDetail widths()
{
    return thread(
        QStringLiteral("Widths"), 2,
        {Message("m1").at("2024-03-05T09:00:00-05:00").outgoing("me").body(QString(60, u'x')),
         Message("m2").at("2024-03-05T09:01:00-05:00").outgoing("me").body(QString(61, u'y')),
         Message("m3").at("2024-03-05T09:02:00-05:00").from("p2", "p2 Stored"),
         Message("m4").at("2024-03-05T09:03:00-05:00").from("p2", "p2 Stored").body(QStringLiteral("  \n  "))});
}

// Builds one incoming message with no body, an image card, a file card and one reaction. The
// bubble geometry, contrast and narrow-bubble tests all start from it.
ThreadDetail cardsAndReaction()
{
    MessageRecord record = Message("m1").at("2024-03-05T09:00:00-05:00").from("p2", "p2 Stored");
    AttachmentRecord photo = attachment(QStringLiteral("a1"), AttachmentKind::image, QStringLiteral("photo.jpg"),
                                        QStringLiteral(" /tmp/photo.jpg "));
    photo.mimeType = QStringLiteral("image/jpeg");
    record.attachments = {photo, attachment(QStringLiteral("a2"), AttachmentKind::file, QStringLiteral("notes.txt"))};
    record.reactions = {reaction(QStringLiteral("👍"))};
    return thread(QStringLiteral("Cards"), 2, {record});
}

ThreadDetail memorial()
{
    return thread(QStringLiteral("Stored title"), 2,
                  {Message("m1").at("2024-03-05T09:00:00-05:00").from("p2", "p2 Stored").body("remembered")});
}

// Six rows of two lines and twelve of one: the eighteenth would end 6 pt above the limit, so it moves.
ThreadDetail appendixBreak()
{
    // Each long name has a single space between two 40-character runs, which gives it a place to
    // wrap onto a second row line. The short names are zero-padded (b01 to b12), so all twelve
    // have the same length.
    MessageRecord record = Message("m1").at("2024-03-05T09:00:00-05:00").from("p2", "p2 Stored");
    for (int i = 1; i <= 6; ++i)
        record.attachments.append(
            attachment(QStringLiteral("long%1").arg(i), AttachmentKind::file,
                       QStringLiteral("a%1-").arg(i) + QString(40, u'n') + u' ' + QString(40, u'n')));
    for (int i = 1; i <= 12; ++i)
        record.attachments.append(attachment(QStringLiteral("short%1").arg(i), AttachmentKind::file,
                                             QStringLiteral("b%1").arg(i, 2, 10, QChar(u'0'))));
    ThreadDetail detail = thread(QStringLiteral("Appendix"), 2, {});
    detail.messages.append(record);
    return detail;
}

QString longBody()
{
    QStringList lines;
    for (int i = 1; i <= 80; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    return lines.join(u'\n');
}

// A labelled block taller than a page after a short one, and an appendix row taller than a page.
ThreadDetail splitBlock()
{
    // The image's local path is a slash followed by 7000 characters with no space in them, which
    // makes its appendix row taller than a page.
    MessageRecord tall = Message("m2").at("2024-03-05T09:01:00-05:00").from("p2", "p2 Stored").body(longBody());
    tall.attachments = {attachment(QStringLiteral("a1"), AttachmentKind::image, QStringLiteral("photo.jpg"),
                                   QStringLiteral("/") + QString(7000, u'd'))};
    tall.reactions = {reaction(QStringLiteral("❤️")), reaction(QStringLiteral("😂"))};
    return thread(QStringLiteral("Split"), 2,
                  {Message("m1").at("2024-03-05T09:00:00-05:00").outgoing("me").body("short"), tall});
}

// The name serves both as the file stem under MORROWLARK_PDF_GOLDENS_DIR and, with dashes turned
// into underscores, as the test name. thread and names are factories, so each run builds fresh
// data.
struct GoldenCase {
    const char* name;
    std::function<ThreadDetail()> thread;
    PDFExportMode mode = PDFExportMode::review;
    std::function<PDFNameResolution()> names = [] { return PDFNameResolution{}; };
};

class PdfLayoutGolden : public ::testing::TestWithParam<GoldenCase> {};

// Set MORROWLARK_UPDATE_GOLDENS=1 to rewrite the files after a deliberate change, then read the diff.
TEST_P(PdfLayoutGolden, MatchesTheGolden)
{
    const GoldenCase& testCase = GetParam();
    // The texts are compared as std::string so that a failure prints both in full. In update mode
    // the file is rewritten and the test returns without comparing anything.
    const QString actual = dump(layOut(testCase.thread(), testCase.mode, testCase.names()));
    const QString path = QDir(QStringLiteral(MORROWLARK_PDF_GOLDENS_DIR))
                             .filePath(QString::fromUtf8(testCase.name) + QStringLiteral(".txt"));
    QFile file(path);
    // Only the exact value 1 switches to update mode; an unset or non-numeric variable reads as 0.
    if (qEnvironmentVariableIntValue("MORROWLARK_UPDATE_GOLDENS") == 1) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(actual.toUtf8());
        return;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(QString::fromUtf8(file.readAll()).toStdString(), actual.toStdString());
}

// There are eight cases. Those that give no mode or names fall back on the GoldenCase defaults:
// the default export mode and an empty resolution.
INSTANTIATE_TEST_SUITE_P(Layouts, PdfLayoutGolden,
                         ::testing::Values(GoldenCase{"empty", [] { return thread(QStringLiteral("Empty"), 2, {}); }},
                                           GoldenCase{"labels-direct", labelsDirect, PDFExportMode::review, groupNames},
                                           GoldenCase{"labels-group", labelsGroup, PDFExportMode::review, groupNames},
                                           GoldenCase{"widths", widths}, GoldenCase{"cards-reaction", cardsAndReaction},
                                           GoldenCase{"memorial", memorial, PDFExportMode::memorial,
                                                      [] {
                                                          PDFNameResolution names;
                                                          names.threadTitle = QStringLiteral("  Family  ");
                                                          return names;
                                                      }},
                                           GoldenCase{"appendix-break", appendixBreak},
                                           GoldenCase{"split-block", splitBlock}),
                         [](const ::testing::TestParamInfo<GoldenCase>& param) {
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so "labels-direct" becomes "labels_direct".
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Collects sender labels from all pages in drawing order, recognising them as 11 pt medium text
// starting at x 54. If the label font or margin changes, this list comes back empty instead of
// holding the labels.
QStringList labelTexts(const PdfDisplayList& list)
{
    QStringList labels;
    for (const PdfPage& page : list.pages) {
        for (const PdfTextItem& item : texts(page)) {
            if (item.font == PdfFont{11, PdfFontWeight::medium} && item.rect.x() == 54)
                labels.append(item.text);
        }
    }
    return labels;
}

TEST(PdfLayout, LabelsFollowTheParticipantCountAndPrintResolvedNamesTrimmed)
{
    const PDFNameResolution names = groupNames();
    EXPECT_EQ(labelTexts(layOut(labelsDirect(), PDFExportMode::review, names)),
              QStringList{QStringLiteral("Ann Resolved")});
    EXPECT_EQ(labelTexts(layOut(labelsGroup(), PDFExportMode::review, names)),
              (QStringList{QStringLiteral("Ann Resolved"), QStringLiteral("p3 Stored"), QStringLiteral("p3 Stored")}));
}

TEST(PdfLayout, BubbleWidthCountsUserPerceivedCharacters)
{
    // The table pins the floor and ceiling of the width. An empty body stays at 170, and so does
    // the 20-character whitespace body (5 + 15). 21 characters already give 170.8, 60 give 358,
    // and 61 are held at 360.
    const struct {
        QString body;
        qreal width;
    } cases[] = {
        {QString(), 170},
        {QString(21, u'a'), 170.8},
        {QString(60, u'a'), 358},
        {QString(61, u'a'), 360},
        // One family emoji of seven code points and eleven UTF-16 units is one character.
        {QString(20, u'a') + QStringLiteral("👨‍👩‍👧"), 170.8},
        {QStringLiteral("  \n  ") + QString(15, u' '), 170},
    };
    for (const auto& testCase : cases)
        EXPECT_DOUBLE_EQ(PdfLayout::bubbleWidth(testCase.body), testCase.width) << testCase.body.toStdString();
}

TEST(PdfLayout, TwoCardsAndOneReactionMakeABubble170High)
{
    // The memorial meta line, the time alone, fits the narrowest bubble; the cover is page 1.
    const PdfDisplayList list = layOut(cardsAndReaction(), PDFExportMode::memorial);
    // Index 0 is the day chip, 1 the bubble, and 2 and 3 the cards. Each card is inset 14 on both
    // sides (62 = 48 + 14, 142 = 170 − 28). The first card starts 18 below the bubble top (164 =
    // 146 + 18) and the second 6 below the first (214 = 164 + 44 + 6). That leaves 58 under the
    // last card (316 − 258) for the reaction and the meta line.
    const QList<PdfShape> bubbles = shapes(list.pages.at(1), PdfShapeKind::roundedRectangle);
    ASSERT_EQ(bubbles.size(), 4); // day chip, bubble, two cards
    EXPECT_EQ(bubbles.at(1).rect, QRectF(48, 146, 170, 170));
    EXPECT_EQ(bubbles.at(2).rect, QRectF(62, 164, 142, 44));
    EXPECT_EQ(bubbles.at(3).rect, QRectF(62, 214, 142, 44));
}

// The contrast ratio of text over a fill, as the accessibility guidelines define it; translucent text is laid over
// the fill first.
double contrastRatio(const QColor& text, const QColor& fill)
{
    // Linearises each channel piecewise and then weights the channels into a relative luminance.
    // Black on white gives (1 + 0.05) / (0 + 0.05) = 21, the top of the 1 to 21 range.
    const auto luminance = [](double red, double green, double blue) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
    };
    // The text's alpha blends each channel with the fill's before luminance is taken, so
    // half-transparent black over white is judged as mid grey. The fill's own alpha is not used.
    const double alpha = text.alphaF();
    const double shown =
        luminance(text.redF() * alpha + fill.redF() * (1 - alpha), text.greenF() * alpha + fill.greenF() * (1 - alpha),
                  text.blueF() * alpha + fill.blueF() * (1 - alpha));
    const double under = luminance(fill.redF(), fill.greenF(), fill.blueF());
    // Always divides the brighter by the darker, so swapping text and fill gives the same ratio.
    return (std::max(shown, under) + 0.05) / (std::min(shown, under) + 0.05);
}

// A card's title and detail stay readable in print on the card of either direction.
TEST(PdfLayout, AttachmentCardTextIsReadableOnItsCard)
{
    for (const bool outgoing : {false, true}) {
        SCOPED_TRACE(outgoing ? "outgoing" : "incoming");
        ThreadDetail detail = cardsAndReaction();
        // Building the outgoing message fresh loses its attachments, so the next line copies them
        // back from a new fixture. The reaction is not restored in this case.
        if (outgoing)
            detail.messages[0] = Message("m1").at("2024-03-05T09:00:00-05:00").outgoing("me");
        detail.messages[0].attachments = cardsAndReaction().messages[0].attachments;
        const PdfDisplayList list = layOut(detail);
        const PdfPage& page = list.pages.first();
        int checked = 0;
        // Cards are recognised by the 44 pt height that the bubble geometry test pins. A text item
        // counts as being on a card only when its whole rect lies inside the card.
        for (const PdfShape& card : shapes(page, PdfShapeKind::roundedRectangle)) {
            if (card.rect.height() != 44)
                continue;
            for (const PdfTextItem& item : texts(page)) {
                if (!card.rect.contains(item.rect))
                    continue;
                EXPECT_GE(contrastRatio(item.color, card.color), 4.5) << item.text.toStdString();
                ++checked;
            }
        }
        // The count stops a vacuous pass: without any 44-high card or contained text, no contrast
        // check would run at all.
        EXPECT_EQ(checked, 4) << "a title and a detail on each of two cards";
    }
}

// A narrow bubble keeps every word it was given: the meta line wraps inside a taller bubble and a long file name
// gives up its middle, keeping its start and extension.
TEST(PdfLayout, ANarrowBubbleDropsNoText)
{
    ThreadDetail detail = cardsAndReaction();
    // At 49 characters, the name is too long for the card title, which must then give up its
    // middle.
    detail.messages[0].attachments[0].filename = QStringLiteral("IMG_") + QString(40, u'x') + QStringLiteral(".jpeg");
    const PdfDisplayList list = layOut(detail);
    const PdfPage& page = list.pages.first();
    // Index 1 is the message bubble, because index 0 is the day chip.
    const QRectF bubble = shapes(page, PdfShapeKind::roundedRectangle).at(1).rect;
    QString meta;
    QString cardTitle;
    qreal metaBottom = 0;
    for (const PdfTextItem& item : texts(page)) {
        // Meta text is 9.5 pt regular at x 62. Its wrapped lines are rejoined with spaces and both
        // sides are simplified, so only lost words matter, not where the lines break. metaBottom
        // keeps the bottom of the last such item.
        if (item.font == PdfFont{9.5, PdfFontWeight::regular} && item.rect.x() == 62) {
            for (const PdfLineBox& line : item.lines)
                meta += (meta.isEmpty() ? QString() : QStringLiteral(" ")) + line.text;
            metaBottom = item.rect.bottom();
        } else if (item.font == PdfFont{11, PdfFontWeight::semibold} && item.text.startsWith(u"Image")) {
            ASSERT_EQ(item.lines.size(), 1);
            cardTitle = item.lines.first().text;
        }
    }
    // Builds the expected time with the app's precise timestamp formatter and the same New York
    // calendar that layOut gives the layout, so no time string is hard-coded.
    const QString time = AppFormatters::preciseMessageTimestamp().string(detail.messages[0].timestamp, newYork());
    EXPECT_EQ(meta.simplified(), (time + QStringLiteral(" • iMessage")).simplified());
    EXPECT_GT(bubble.height(), 170);
    // With cards and reactions the meta line ends 16 above the bubble's bottom, however many lines it has.
    EXPECT_DOUBLE_EQ(metaBottom, bubble.bottom() - 16);
    // Together the three checks require the start of the name, an ellipsis between x's in the
    // middle, and the intact extension.
    EXPECT_TRUE(cardTitle.startsWith(QStringLiteral("Image • IMG_xx"))) << cardTitle.toStdString();
    EXPECT_TRUE(cardTitle.endsWith(QStringLiteral("x.jpeg"))) << cardTitle.toStdString();
    EXPECT_TRUE(cardTitle.contains(QStringLiteral("x…x"))) << cardTitle.toStdString();
}

TEST(PdfLayout, AnOverTallBlockIsCutBetweenLinesIntoBubblesWithinTheContentArea)
{
    const FixedAdvanceMeasurer measurer;
    const ThreadDetail detail = splitBlock();
    const PdfDisplayList list = layOut(detail, PDFExportMode::review, {}, measurer);
    // A count of 1 means the long body is measured once, even though it is drawn in several
    // pieces.
    EXPECT_EQ(measurer.measureCounts.value(longBody()), 1);

    QStringList bodyLines;
    int bubbleCount = 0;
    int lastBubblePage = 0;
    QStringList afterText;
    for (qsizetype index = 0; index < list.pages.size(); ++index) {
        for (const PdfShape& shape : shapes(list.pages.at(index), PdfShapeKind::roundedRectangle)) {
            // Message bubbles are told apart from the cards and the day chip by radius 18 and x
            // 48. Every piece must lie between contentTop and contentLimit.
            if (shape.radius != 18 || shape.rect.x() != 48)
                continue;
            ++bubbleCount;
            lastBubblePage = int(index);
            EXPECT_GE(shape.rect.top(), PdfLayout::contentTop);
            EXPECT_LE(shape.rect.bottom(), PdfLayout::contentLimit);
        }
        // The shapes loop runs first for each page, so lastBubblePage already counts the current
        // page when that page's texts are sorted.
        for (const PdfTextItem& item : texts(list.pages.at(index))) {
            // Body text is 12.5 pt regular at x 62, and lines from all pieces are appended in page
            // order.
            if (item.font == PdfFont{12.5, PdfFontWeight::regular} && item.rect.x() == 62) {
                for (const PdfLineBox& line : item.lines)
                    bodyLines.append(line.text);
            } else if (item.rect.top() >= PdfLayout::contentTop && item.rect.bottom() <= PdfLayout::contentLimit &&
                       index == lastBubblePage) {
                afterText.append(item.text);
            }
        }
    }
    // Equality with the source lines shows that no line is lost or repeated at a cut.
    EXPECT_EQ(bodyLines, longBody().split(u'\n'));
    EXPECT_EQ(bubbleCount, 3);
    // The label appears once, so the continuation pieces carry none.
    EXPECT_EQ(labelTexts(list), QStringList{QStringLiteral("p2 Stored")});
    // The card, the reactions and the meta line follow the last text line, whole, in the last piece.
    EXPECT_TRUE(afterText.contains(QStringLiteral("Image • photo.jpg")));
    EXPECT_TRUE(afterText.contains(QStringLiteral("❤️ 😂")));
}

TEST(PdfLayout, AnAppendixRowTallerThanAPageContinuesOnTheNextPages)
{
    const PdfDisplayList list = layOut(splitBlock());
    QString detail;
    int pagesWithDetail = 0;
    for (const PdfPage& page : list.pages) {
        bool found = false;
        for (const PdfTextItem& item : texts(page)) {
            // Appendix detail text is 9.5 pt regular at x 64, and every piece must end at least 10
            // above contentLimit.
            if (item.font != PdfFont{9.5, PdfFontWeight::regular} || item.rect.x() != 64)
                continue;
            found = true;
            EXPECT_LE(item.rect.bottom(), PdfLayout::contentLimit - 10);
            for (const PdfLineBox& line : item.lines)
                detail += line.text;
        }
        pagesWithDetail += found ? 1 : 0;
    }
    // The pieces are joined without separators and must give back the whole path, so no character
    // is dropped at a page break.
    EXPECT_EQ(detail, QStringLiteral("/") + QString(7000, u'd'));
    EXPECT_GE(pagesWithDetail, 2);
}

TEST(PdfLayout, DrawInRectangleKeepsOnlyTheLinesThatFit)
{
    // A title of three lines in the header's 20 pt rectangle keeps its first line.
    const PdfDisplayList list = layOut(thread(QString(300, u't'), 2, {}));
    // The title is the first text item drawn on page one.
    const PdfTextItem title = texts(list.pages.first()).first();
    ASSERT_EQ(title.lines.size(), 1);
    // The kept line is exactly the first 64 characters, with no ellipsis added.
    EXPECT_EQ(title.lines.first().text, QString(64, u't'));
}

} // namespace
