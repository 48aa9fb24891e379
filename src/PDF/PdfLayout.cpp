/*
 * Lays a message thread out as a display list of pages holding filled shapes and pre-broken text
 * lines, ready for a drawing backend. PdfLayout::layout builds one Renderer per call. The Renderer
 * resolves the title, participant summary and date range, then render() emits an optional cover
 * page, the transcript and an appendix, each starting on a fresh page. A vertical cursor
 * (m_currentY) moves down the current page, and add() always appends to the last page, so
 * beginPage must run before anything is drawn. Each message is measured once into a Block of
 * FlowElements; placePiece cuts a block too tall for any page into per-page pieces.
 */
#include "PDF/PdfLayout.h"

#include "PDF/PdfTextMeasurer.h"
#include "Utilities/AppFormatters.h"
#include "Utilities/StringHelpers.h"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Serves as the right margin too: contentWidth is 612 - 2 × 48 = 516.
constexpr qreal leftMargin = 48;
constexpr qreal contentWidth = PdfLayout::pageWidth - 2 * leftMargin;
constexpr qreal bubbleMaxWidth = 360;
constexpr qreal bodyLineSpacing = 1.5;
constexpr qreal coverLineSpacing = 4;
constexpr qreal messageSpacing = 12;
constexpr qreal attachmentCardHeight = 44;
constexpr qreal labelHeight = 16;
constexpr qreal metaHeight = 12;
// Appendix text starts at x 64 (leftMargin + 16) and is 500 wide, so it ends at 564, the right
// margin.
constexpr qreal appendixTextWidth = contentWidth - 16;
// The limit passed to placePiece for blocks that fit a page, so their single piece takes every
// element.
constexpr qreal unlimited = std::numeric_limits<qreal>::infinity();

QColor grey(qreal level, qreal alpha = 1)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

const QColor pageBackgroundColor = grey(1);
const QColor titleColor = grey(0.12);
const QColor bodyTextColor = grey(0.12);
const QColor secondaryTextColor = grey(0.38);
const QColor tertiaryTextColor = grey(0.56);
const QColor separatorColor = grey(0.85);
const QColor dayChipColor = grey(0.94);
const QColor outgoingBubbleColor = QColor::fromRgbF(0.07f, 0.46f, 0.96f);
const QColor incomingBubbleColor = grey(0.92);
const QColor outgoingAttachmentColor = QColor::fromRgbF(0.84f, 0.91f, 0.99f);
const QColor incomingAttachmentColor = grey(0.98);
// The light appearance's system grey and blue.
const QColor systemGrey = QColor(142, 142, 147);
const QColor systemBlue = QColor(0, 122, 255);

PdfFont regular(qreal size)
{
    return {size, PdfFontWeight::regular};
}
PdfFont medium(qreal size)
{
    return {size, PdfFontWeight::medium};
}
PdfFont semibold(qreal size)
{
    return {size, PdfFontWeight::semibold};
}

// Only the first UTF-16 unit is uppercased; an empty raw value stays empty.
QString capitalisedKind(AttachmentKind kind)
{
    QString text = rawValue(kind);
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// The offsets where user-perceived characters start, and the text's end.
QList<qsizetype> graphemeBoundaries(const QString& text)
{
    // Starts at 0 so the list is fence posts: n characters give n + 1 offsets, e.g. "ab" gives [0,
    // 1, 2].
    QList<qsizetype> boundaries{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary())
        boundaries.append(next);
    // Adds the end offset only when the finder did not already report it, so no offset appears
    // twice.
    if (boundaries.last() != text.size())
        boundaries.append(text.size());
    return boundaries;
}

qsizetype graphemeCount(const QString& text)
{
    // A base letter followed by a combining mark counts as one character here, not two.
    return graphemeBoundaries(text).size() - 1;
}

// One piece of a block or row that the page flow places as a whole: a text line, a card, the reactions or
// the meta line, at its offset from the top of the unsplit bubble or row.
struct FlowElement {
    // detailLine is used only by appendix rows, for the lines of an attachment's detail text.
    enum class Kind { bodyLine, detailLine, card, reactions, meta };
    Kind kind;
    // Index into the body lines, the message's attachments or an appendix row's title or detail
    // lines, depending on kind.
    qsizetype index = 0;
    qreal offset = 0;
    qreal height = 0;
};

// The range of elements one page holds, and where they land: element y = offset + shift.
struct FlowPiece {
    // first and last are inclusive element indices.
    qsizetype first = 0;
    qsizetype last = 0;
    qreal top = 0;
    // Added to an element's offset to give its page y.
    qreal shift = 0;
    // The piece's lower edge, including the bubble's bottom inset or, for the final piece, the
    // rest of the block.
    qreal bottom = 0;
};

class Renderer {
public:
    Renderer(const PdfTextMeasurer& measurer, const Calendar& calendar, const ThreadDetail& thread, PDFExportMode mode,
             const PDFNameResolution& resolution)
        : m_measurer(measurer), m_calendar(calendar), m_thread(thread), m_mode(mode), m_resolution(resolution)
    {
        // A blank or missing resolved title falls back to the thread's own title.
        m_displayTitle = nilIfBlank(resolution.threadTitle.value_or(QString())).value_or(thread.title);
        if (const auto summary = nilIfBlank(resolution.participantSummary.value_or(QString()))) {
            m_participantSummary = *summary;
        } else {
            QStringList names;
            for (const ParticipantRecord& participant : thread.participants)
                names.append(participant.displayName);
            m_participantSummary = names.join(QStringLiteral(", "));
        }
        // An empty thread passes no start date to the formatter.
        const std::optional<QDateTime> start =
            thread.messages.isEmpty() ? std::nullopt : std::optional<QDateTime>(thread.messages.first().timestamp);
        m_dateRange = AppFormatters::threadDateRange(start, thread.endDate());
    }

    PdfDisplayList render()
    {
        // Only memorial mode gets a cover page. It is a full page with chrome, so it takes page
        // number 1.
        if (m_mode == PDFExportMode::memorial) {
            beginPage();
            drawCoverPage();
        }
        beginPage();
        drawTranscript();
        const QList<AttachmentRecord> attachments = m_thread.allAttachments();
        const QList<QUrl> links = m_thread.uniqueLinkURLs();
        // The appendix page is added only when there is at least one attachment or link.
        if (!attachments.isEmpty() || !links.isEmpty()) {
            beginPage();
            drawAppendix(attachments, links);
        }
        // The list is moved out, so each Renderer yields one display list.
        return std::move(m_list);
    }

private:
    // Text broken into lines, every one of which is drawn, and the height they take in the block.
    struct FittedText {
        QString text;
        QList<PdfLineBox> lines;
        qreal height = 0;
    };

    struct Block {
        // Points into the thread's message list, which must outlive the block; drawBlockPiece
        // dereferences it.
        const MessageRecord* message = nullptr;
        qreal width = 0;
        qreal x = 0;
        // Measured at the bubble width minus 28 (14 inset on each side).
        PdfMeasuredText body;
        qreal bodyHeight = 0;
        FittedText meta;
        qreal height = 0;
        QList<FlowElement> elements;
    };

    // Items go onto the last page, so at least one beginPage must precede any drawing.
    void add(PdfDrawItem item) { m_list.pages.last().items.append(std::move(item)); }

    void fill(PdfShapeKind kind, const QRectF& rect, const QColor& color, qreal radius = 0)
    {
        add(PdfShape{kind, rect, radius, QLineF(), 0, color});
    }

    // The lines, measured at the origin, placed in the rectangle.
    void addText(const QString& text, const PdfFont& font, const QColor& color, const QRectF& rect,
                 QList<PdfLineBox> lines)
    {
        // Fully clipped text emits no item at all.
        if (lines.isEmpty())
            return;
        // The measurer places lines relative to (0, 0); they are moved into the target rectangle
        // here.
        for (PdfLineBox& line : lines) {
            line.x += rect.x();
            line.top += rect.y();
            line.baseline += rect.y();
        }
        add(PdfTextItem{text, font, color, rect, std::move(lines)});
    }

    bool fitsOneLine(const QString& text, const PdfFont& font, qreal width) const
    {
        return m_measurer.measure(text, font, width, 0).lines.size() <= 1;
    }

    // The text on one line of the width: whole when it fits, else with user-perceived characters taken from its
    // middle and replaced by "…", so that both ends (a file name's extension) stay. The prefix is always kept.
    QString elidedMiddle(const QString& prefix, const QString& text, const PdfFont& font, qreal width) const
    {
        // Text that already fits is returned unchanged, with no search.
        if (fitsOneLine(prefix + text, font, width))
            return prefix + text;
        const QList<qsizetype> boundaries = graphemeBoundaries(text);
        const qsizetype count = boundaries.size() - 1;
        const auto kept = [&](qsizetype characters) {
            // An odd count gives the head the extra character: 5 kept characters give 3 at the
            // start and 2 at the end.
            const qsizetype head = (characters + 1) / 2;
            const qsizetype tail = characters / 2;
            return prefix + text.left(boundaries.at(head)) + QStringLiteral("…") +
                   text.mid(boundaries.at(count - tail));
        };
        qsizetype low = 0;
        // high is count - 1 so at least one character is dropped. The search finds the largest
        // count that fits, and low = 0 leaves just the prefix and "…". Example with 10 characters:
        // the first probe keeps (0 + 9 + 1) / 2 = 5.
        qsizetype high = count - 1;
        while (low < high) {
            const qsizetype middle = (low + high + 1) / 2;
            if (fitsOneLine(kept(middle), font, width))
                low = middle;
            else
                high = middle - 1;
        }
        return kept(low);
    }

    // The meta line never loses its service name: when it is wider than the bubble it wraps, and the block grows.
    FittedText layoutMeta(const MessageRecord& message, qreal width) const
    {
        FittedText meta;
        meta.text = AppFormatters::preciseMessageTimestamp().string(message.timestamp, m_calendar);
        // Only review mode appends the message's service.
        if (m_mode == PDFExportMode::review)
            meta.text += QStringLiteral(" • ") + rawValue(message.service);
        const PdfMeasuredText measured = m_measurer.measure(meta.text, regular(9.5), width, 0);
        meta.lines = measured.lines;
        // Never shorter than 12 points, and rounded up so block heights stay whole numbers.
        meta.height = qMax(metaHeight, std::ceil(measured.height));
        return meta;
    }

    // Draw-in-rectangle: words wrap at the rectangle's width and only the lines that fit its height are kept.
    void drawText(const QString& text, const PdfFont& font, const QColor& color, const QRectF& rect,
                  qreal lineSpacing = 0)
    {
        const PdfMeasuredText measured = m_measurer.measure(text, font, rect.width(), lineSpacing);
        QList<PdfLineBox> lines;
        for (const PdfLineBox& line : measured.lines) {
            // A line is kept only if its bottom lies within the rectangle; the 1e-6 absorbs
            // rounding. The first line that overflows ends the loop.
            if (line.top + line.height > rect.height() + 1e-6)
                break;
            lines.append(line);
        }
        addText(text, font, color, rect, std::move(lines));
    }

    void beginPage()
    {
        ++m_pageNumber;
        m_list.pages.append(PdfPage{});
        // The background is added first so every later item sits above it.
        fill(PdfShapeKind::rectangle, QRectF(0, 0, PdfLayout::pageWidth, PdfLayout::pageHeight), pageBackgroundColor);
        drawPageChrome();
        // Content starts at 114, below the chrome's rule at 96.
        m_currentY = PdfLayout::contentTop;
    }

    void drawPageChrome()
    {
        drawText(m_displayTitle, semibold(16), titleColor, QRectF(leftMargin, 54, contentWidth, 20));
        // For example, "<range> • 3 participants • 42 messages". The counts come from the whole
        // thread, so every page shows the same subtitle.
        const QString subtitle =
            QStringList{m_dateRange, QString::number(m_thread.participants.size()) + QStringLiteral(" participants"),
                        QString::number(m_thread.messages.size()) + QStringLiteral(" messages")}
                .join(QStringLiteral(" • "));
        drawText(subtitle, regular(10), secondaryTextColor, QRectF(leftMargin, 74, contentWidth, 16));
        add(PdfShape{PdfShapeKind::line, QRectF(), 0, QLineF(leftMargin, 96, PdfLayout::pageWidth - leftMargin, 96),
                     0.5, separatorColor});
        // The footer sits at y 726, below contentLimit (718), so flowing content never reaches it.
        drawText(QStringLiteral("Page ") + QString::number(m_pageNumber) +
                     QStringLiteral(" • Morrowlark local archive"),
                 regular(9), tertiaryTextColor, QRectF(leftMargin, 726, contentWidth, 24));
    }

    void drawCoverPage()
    {
        drawText(m_displayTitle, semibold(28), titleColor, QRectF(leftMargin, 170, contentWidth, 40));
        // The date range and the summary sit on separate lines; whatever exceeds the 80-point box
        // is dropped by drawText.
        drawText(m_dateRange + u'\n' + m_participantSummary, regular(15), secondaryTextColor,
                 QRectF(leftMargin, 228, contentWidth, 80), coverLineSpacing);
        drawText(QStringLiteral("Prepared for private preservation and review. Exported locally from Morrowlark."),
                 regular(13), tertiaryTextColor, QRectF(leftMargin, 320, contentWidth, 50));
    }

    void drawTranscript()
    {
        // previous carries across day groups, so sender labels depend on the message before, even
        // on an earlier day.
        const MessageRecord* previous = nullptr;
        const QList<ConversationDayGroup> groups = m_thread.groupedMessages(m_calendar);
        for (const ConversationDayGroup& group : groups) {
            // Needs 36 points: the 22-point chip plus room below it. Otherwise the header starts a
            // new page.
            if (m_currentY + 36 > PdfLayout::contentLimit)
                beginPage();
            drawDayHeader(group.date);
            m_currentY += 32;
            for (const MessageRecord& message : group.messages) {
                const bool showsSender =
                    PdfLayout::shouldShowSenderLabel(message, previous, m_thread.participants.size());
                drawMessage(layoutBlock(message), showsSender);
                previous = &message;
            }
        }
    }

    void drawDayHeader(const QDateTime& day)
    {
        const QString label = AppFormatters::transcriptDayHeader().string(day, m_calendar);
        // Natural text width plus 12 padding on each side, centred on the page.
        const qreal width = m_measurer.naturalWidth(label, medium(11)) + 24;
        const QRectF chip((PdfLayout::pageWidth - width) * 0.5, m_currentY, width, 22);
        fill(PdfShapeKind::roundedRectangle, chip, dayChipColor, 11);
        drawText(label, medium(11), secondaryTextColor, chip.adjusted(12, 4, -12, -4));
    }

    // Measures the body once; the page flow and the drawing both use the result.
    Block layoutBlock(const MessageRecord& message) const
    {
        Block block;
        block.message = &message;
        // Outgoing bubbles are right-aligned against the right margin; incoming ones start at the
        // left margin.
        block.width = PdfLayout::bubbleWidth(message.bodyText);
        block.x = message.isOutgoing ? PdfLayout::pageWidth - leftMargin - block.width : leftMargin;
        // The 10-point top inset inside the bubble.
        qreal cursor = 10;
        // A blank body adds no line elements and leaves bodyHeight at 0.
        if (nilIfBlank(message.bodyText)) {
            block.body = m_measurer.measure(message.bodyText, regular(12.5), block.width - 28, bodyLineSpacing);
            block.bodyHeight = std::ceil(block.body.height);
            for (qsizetype i = 0; i < block.body.lines.size(); ++i) {
                const PdfLineBox& line = block.body.lines.at(i);
                // Each line's offset is the cursor plus its top within the measured body.
                block.elements.append({FlowElement::Kind::bodyLine, i, cursor + line.top, line.height});
            }
            cursor += block.bodyHeight;
        }
        const qsizetype attachmentCount = message.attachments.size();
        if (attachmentCount > 0) {
            // 8 points separate the body from the cards. Each card is 44 high plus a 6 gap (50 in
            // all), and the gap after the last card is taken back.
            cursor += 8;
            for (qsizetype i = 0; i < attachmentCount; ++i) {
                block.elements.append({FlowElement::Kind::card, i, cursor, attachmentCardHeight});
                cursor += 50;
            }
            cursor -= 6;
        }
        const bool hasReactions = !message.reactions.isEmpty();
        if (hasReactions) {
            cursor += 8;
            block.elements.append({FlowElement::Kind::reactions, 0, cursor, 14});
            cursor += 14;
        }
        cursor += 8;
        block.meta = layoutMeta(message, block.width - 28);
        block.elements.append({FlowElement::Kind::meta, 0, cursor, block.meta.height});
        // The bubble's total height, the value that pagination and the last piece's bottom use.
        // Example: body 40, one attachment, no reactions, meta 12 gives 40 + 20 + 50 + 12 + 8 =
        // 130.
        block.height = block.bodyHeight + 20 + 50 * qreal(attachmentCount) + (hasReactions ? 22 : 0) +
                       block.meta.height + (attachmentCount > 0 ? 8 : 0) + (hasReactions ? 8 : 0);
        return block;
    }

    // Places elements from `first` on a piece whose top is `top`: at least one, then as many as end, with the
    // bubble's inset below them, within `limit`. The first piece keeps the unsplit geometry; a later one starts
    // its first element one inset below its top.
    static FlowPiece placePiece(const QList<FlowElement>& elements, qsizetype first, qreal top, qreal inset,
                                qreal totalHeight, qreal limit)
    {
        FlowPiece piece;
        piece.first = first;
        piece.top = top;
        // The first piece keeps the unsplit offsets. A later piece shifts its first element to
        // inset below top: offset 400, top 114 and inset 10 give shift -276, so the element lands
        // at 124.
        piece.shift = first == 0 ? top : top + inset - elements.at(first).offset;
        const auto bottomAfter = [&](qsizetype index) {
            const FlowElement& element = elements.at(index);
            // Only the block's final element closes the piece at the full block height. Any other
            // stopping point ends one inset below that element.
            return index == elements.size() - 1 ? totalHeight + piece.shift
                                                : element.offset + element.height + piece.shift + inset;
        };
        piece.last = first;
        // The first element is always placed, even when it alone exceeds the limit; later ones
        // only while their bottom fits.
        while (piece.last + 1 < elements.size() && bottomAfter(piece.last + 1) <= limit + 1e-6)
            ++piece.last;
        piece.bottom = bottomAfter(piece.last);
        return piece;
    }

    void drawMessage(const Block& block, bool showsSender)
    {
        // A sender label adds 16 points above the bubble.
        const qreal blockHeight = block.height + (showsSender ? labelHeight : 0);
        // A block that no page can hold is cut between text lines rather than run over the footer.
        const bool splits = PdfLayout::contentTop + blockHeight > PdfLayout::contentLimit;
        // A fresh page holds 718 - 114 = 604 points. A splitting block starts a new page only when
        // the current one is already used. A fitting block moves on only if it would cross the
        // limit.
        if (splits ? m_currentY > PdfLayout::contentTop : m_currentY + blockHeight > PdfLayout::contentLimit)
            beginPage();
        const MessageRecord& message = *block.message;
        qreal y = m_currentY;
        if (showsSender) {
            // A non-blank resolved name for the sender's display name replaces it; otherwise the
            // stored name is shown.
            const QString label = nilIfBlank(m_resolution.senderNames.value(message.senderDisplayName, QString()))
                                      .value_or(message.senderDisplayName);
            drawText(label, medium(11), secondaryTextColor, QRectF(block.x + 6, y, block.width, 14));
            y += labelHeight;
        }
        const qreal limit = splits ? PdfLayout::contentLimit : unlimited;
        qsizetype next = 0;
        FlowPiece piece;
        while (next < block.elements.size()) {
            // Every piece after the first opens a new page; the sender label appears only above
            // the first piece.
            if (next > 0) {
                beginPage();
                y = m_currentY;
            }
            // The inset of 10 matches the bubble's top padding from layoutBlock.
            piece = placePiece(block.elements, next, y, 10, block.height, limit);
            drawBlockPiece(block, piece);
            next = piece.last + 1;
        }
        // The cursor moves past the last piece's bottom plus 12 points of spacing.
        m_currentY = piece.bottom + messageSpacing;
    }

    void drawBlockPiece(const Block& block, const FlowPiece& piece)
    {
        const MessageRecord& message = *block.message;
        const bool outgoing = message.isOutgoing;
        const QColor primary = outgoing ? QColor(Qt::white) : bodyTextColor;
        const QColor secondary = outgoing ? grey(1, 0.88) : secondaryTextColor;
        // Each piece gets its own rounded bubble, so a split message shows as several bubbles.
        fill(PdfShapeKind::roundedRectangle, QRectF(block.x, piece.top, block.width, piece.bottom - piece.top),
             outgoing ? outgoingBubbleColor : incomingBubbleColor, 18);
        const qreal contentX = block.x + 14;
        const qreal contentWidthInBubble = block.width - 28;
        QList<PdfLineBox> lines;
        for (qsizetype i = piece.first; i <= piece.last; ++i) {
            const FlowElement& element = block.elements.at(i);
            const qreal y = element.offset + piece.shift;
            switch (element.kind) {
            case FlowElement::Kind::bodyLine:
            case FlowElement::Kind::detailLine:
                // Consecutive body lines are gathered and drawn as one text item, not one item per
                // line.
                lines.append(block.body.lines.at(element.index));
                break;
            case FlowElement::Kind::card: {
                const AttachmentRecord& attachment = message.attachments.at(element.index);
                fill(PdfShapeKind::roundedRectangle, QRectF(contentX, y, contentWidthInBubble, attachmentCardHeight),
                     outgoing ? outgoingAttachmentColor : incomingAttachmentColor, 12);
                const qreal textWidth = contentWidthInBubble - 20;
                // Cards are pale in both directions, so their text is dark in both: the outgoing bubble's white
                // would read at barely 1.2 : 1 on its card.
                drawText(elidedMiddle(capitalisedKind(attachment.type) + QStringLiteral(" • "), attachment.filename,
                                      semibold(11), textWidth),
                         semibold(11), bodyTextColor, QRectF(contentX + 10, y + 8, textWidth, 14));
                // A detail holds data (a path ends in the file's name), the fallback only a label.
                const std::optional<QString> detail = PdfLayout::appendixDetail(attachment);
                drawText(detail ? elidedMiddle(QString(), *detail, regular(9.5), textWidth)
                                : QStringLiteral("Local attachment reference"),
                         regular(9.5), secondaryTextColor, QRectF(contentX + 10, y + 22, textWidth, 12));
                break;
            }
            case FlowElement::Kind::reactions: {
                QStringList emoji;
                for (const MessageReactionRecord& reaction : message.reactions)
                    emoji.append(reaction.emoji);
                drawText(emoji.join(u' '), regular(11), primary, QRectF(contentX, y, contentWidthInBubble, 14));
                break;
            }
            case FlowElement::Kind::meta:
                addText(block.meta.text, regular(9.5), secondary,
                        QRectF(contentX, y, contentWidthInBubble, block.meta.height), block.meta.lines);
                break;
            }
            // The gathered lines are flushed when the run of body lines ends or the piece ends,
            // and lines is emptied for the next run.
            const bool lastLine = i == piece.last || block.elements.at(i + 1).kind != FlowElement::Kind::bodyLine;
            if (element.kind == FlowElement::Kind::bodyLine && lastLine)
                drawBodyLines(block, piece, std::exchange(lines, {}), primary);
        }
    }

    void drawBodyLines(const Block& block, const FlowPiece& piece, QList<PdfLineBox> lines, const QColor& color)
    {
        const qreal firstTop = lines.first().top;
        // When the piece holds every body line, the message's own text and bodyHeight are used. A
        // partial run uses the joined line texts and its own span.
        const qreal height = lines.size() == block.body.lines.size()
                                 ? block.bodyHeight
                                 : lines.last().top + lines.last().height - firstTop;
        QString text;
        for (PdfLineBox& line : lines) {
            text += line.text;
            line.top -= firstTop;
            line.baseline -= firstTop;
        }
        if (lines.size() == block.body.lines.size())
            text = block.message->bodyText;
        // 10 + firstTop matches the first line's element offset from layoutBlock, so adding shift
        // gives its page y.
        const QRectF rect(block.x + 14, 10 + firstTop + piece.shift, block.width - 28, height);
        addText(text, regular(12.5), color, rect, std::move(lines));
    }

    void drawAppendix(const QList<AttachmentRecord>& attachments, const QList<QUrl>& links)
    {
        drawText(QStringLiteral("Appendix"), semibold(20), titleColor,
                 QRectF(leftMargin, m_currentY, contentWidth, 24));
        // Advances past the 24-point heading and 12 points of space.
        m_currentY += 24 + 12;
        if (!attachments.isEmpty()) {
            drawSubheading(QStringLiteral("Attachments"));
            m_currentY += 8;
            for (const AttachmentRecord& attachment : attachments)
                drawAppendixRow(capitalisedKind(attachment.type) + QStringLiteral(" - ") + attachment.filename,
                                PdfLayout::appendixDetail(attachment), systemGrey);
            m_currentY += 12;
        }
        if (!links.isEmpty()) {
            // The links subheading needs 32 points, or it moves to a new page so it is not
            // stranded at the bottom.
            if (m_currentY + 32 > PdfLayout::contentLimit)
                beginPage();
            drawSubheading(QStringLiteral("Link URLs"));
            m_currentY += 8;
            for (const QUrl& link : links)
                drawAppendixRow(link.toString(QUrl::FullyEncoded), std::nullopt, systemBlue);
        }
    }

    void drawSubheading(const QString& text)
    {
        drawText(text, semibold(13), secondaryTextColor, QRectF(leftMargin, m_currentY, contentWidth, 16));
        m_currentY += 16;
    }

    void drawAppendixRow(const QString& title, const std::optional<QString>& detail, const QColor& tint)
    {
        const PdfMeasuredText titleText = m_measurer.measure(title, medium(11.5), appendixTextWidth, 0);
        const PdfMeasuredText detailText =
            detail ? m_measurer.measure(*detail, regular(9.5), appendixTextWidth, 0) : PdfMeasuredText{};
        // With a detail: title height + detail height + 8; without: title + 4. Example: a
        // 14.2-point title alone gives 15 + 4 = 19.
        const qreal rowHeight =
            detail ? std::ceil(titleText.height) + std::ceil(detailText.height) + 8 : std::ceil(titleText.height) + 4;
        // The row splits only when even a fresh page cannot hold it plus 10 points.
        const bool splits = PdfLayout::contentTop + rowHeight + 10 > PdfLayout::contentLimit;
        if (splits ? m_currentY > PdfLayout::contentTop : m_currentY + rowHeight + 10 > PdfLayout::contentLimit)
            beginPage();
        // The bullet is drawn once, beside the row's first piece, in grey for attachments and blue
        // for links.
        fill(PdfShapeKind::oval, QRectF(leftMargin, m_currentY + 6, 6, 6), tint);
        if (!splits) {
            const qreal y = m_currentY;
            addText(title, medium(11.5), titleColor, QRectF(64, y, appendixTextWidth, titleText.height),
                    titleText.lines);
            if (detail)
                addText(*detail, regular(9.5), secondaryTextColor,
                        QRectF(64, y + titleText.height + 2, appendixTextWidth, rowHeight - titleText.height - 2),
                        detailText.lines);
            // Rows are separated by 8 points.
            m_currentY += rowHeight + 8;
            return;
        }
        QList<FlowElement> elements;
        // Title lines reuse the bodyLine kind. Detail lines are offset below the title by its
        // height plus 2, matching the unsplit layout.
        for (qsizetype i = 0; i < titleText.lines.size(); ++i)
            elements.append({FlowElement::Kind::bodyLine, i, titleText.lines.at(i).top, titleText.lines.at(i).height});
        for (qsizetype i = 0; i < detailText.lines.size(); ++i)
            elements.append({FlowElement::Kind::detailLine, i, titleText.height + 2 + detailText.lines.at(i).top,
                             detailText.lines.at(i).height});
        qsizetype next = 0;
        FlowPiece piece;
        while (next < elements.size()) {
            if (next > 0)
                beginPage();
            // Rows have no inset and stop 10 points above contentLimit.
            piece = placePiece(elements, next, m_currentY, 0, rowHeight, PdfLayout::contentLimit - 10);
            QList<PdfLineBox> titleLines;
            QList<PdfLineBox> detailLines;
            for (qsizetype i = piece.first; i <= piece.last; ++i) {
                const FlowElement& element = elements.at(i);
                PdfLineBox line = element.kind == FlowElement::Kind::bodyLine ? titleText.lines.at(element.index)
                                                                              : detailText.lines.at(element.index);
                const qreal y = element.offset + piece.shift;
                // The baseline moves by the same amount as the top, so each line keeps its ascent.
                line.baseline += y - line.top;
                line.top = y;
                (element.kind == FlowElement::Kind::bodyLine ? titleLines : detailLines).append(line);
            }
            addPlacedLines(title, medium(11.5), titleColor, titleLines);
            if (detail)
                addPlacedLines(*detail, regular(9.5), secondaryTextColor, detailLines);
            next = piece.last + 1;
        }
        m_currentY = piece.bottom + 8;
    }

    // Lines already placed on the page, in a rectangle that spans them.
    void addPlacedLines(const QString& text, const PdfFont& font, const QColor& color, QList<PdfLineBox> lines)
    {
        if (lines.isEmpty())
            return;
        // The rectangle spans from the first line's top to the last line's bottom. The lines are
        // rebased to it because addText shifts them back by the rectangle's origin.
        const qreal top = lines.first().top;
        const QRectF rect(64, top, appendixTextWidth, lines.last().top + lines.last().height - top);
        for (PdfLineBox& line : lines) {
            line.top -= top;
            line.baseline -= top;
        }
        addText(text, font, color, rect, std::move(lines));
    }

    // Held by reference; the Renderer lives only for one layout call, during which these objects
    // must stay alive.
    const PdfTextMeasurer& m_measurer;
    const Calendar& m_calendar;
    const ThreadDetail& m_thread;
    PDFExportMode m_mode;
    const PDFNameResolution& m_resolution;
    QString m_displayTitle;
    QString m_participantSummary;
    QString m_dateRange;
    PdfDisplayList m_list;
    int m_pageNumber = 0;
    // The y on the current page where the next item goes.
    qreal m_currentY = 0;
};

} // namespace

// The measurer is kept by reference and must outlive this object; the calendar is kept by value.
PdfLayout::PdfLayout(const PdfTextMeasurer& measurer, Calendar calendar)
    : m_measurer(measurer), m_calendar(std::move(calendar))
{
}

PdfDisplayList PdfLayout::layout(const ThreadDetail& thread, PDFExportMode mode,
                                 const PDFNameResolution& resolution) const
{
    // A new Renderer per call keeps layout const and starts each document at page 1.
    return Renderer(m_measurer, m_calendar, thread, mode, resolution).render();
}

bool PdfLayout::shouldShowSenderLabel(const MessageRecord& message, const MessageRecord* previous,
                                      qsizetype participantCount)
{
    if (message.isOutgoing)
        return false;
    // With two or fewer participants, an incoming message is labelled only right after an outgoing
    // one, so the thread's first message is unlabelled.
    if (participantCount < 3)
        return previous != nullptr && previous->isOutgoing;
    // In a group, the first message is labelled, as is each one whose sender id differs from the
    // previous message's.
    return previous == nullptr || previous->senderID != message.senderID;
}

qreal PdfLayout::bubbleWidth(const QString& bodyText)
{
    // Example: 20 characters give 96 + 70 = 166, raised to 170. Any count from 61 upward (61 × 4.8
    // + 70 = 362.8) is capped at 360.
    return qBound<qreal>(170, qreal(graphemeCount(bodyText)) * 4.8 + 70, bubbleMaxWidth);
}

std::optional<QString> PdfLayout::appendixDetail(const AttachmentRecord& attachment)
{
    QStringList parts;
    // The order is URL, local path, MIME type. A present value is kept even if it trims to empty.
    for (const std::optional<QString>& value : {attachment.url, attachment.localPath, attachment.mimeType}) {
        if (value)
            parts.append(value->trimmed());
    }
    // With none present there is no detail: cards show the fallback label and appendix rows have
    // only a title.
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" • "));
}
