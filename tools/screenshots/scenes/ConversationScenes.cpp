/*
 * Builds screenshot scenes of the conversation detail pane and registers each one under a name.
 * Three fixed sample threads (a group chat, a merged chat reached through two handles and a
 * crowded one) are assembled from the time, attachment and message helpers. Each thread is then
 * handed to a ThreadDetailView from detailView, which gets the context's scheduler, reduced motion
 * and a fixed clock. The search scene instead drives the shared view model against the sample
 * library, waiting for each asynchronous result in turn. The date-jump scenes place the view's
 * popover under its toolbar button after a first layout.
 */
#include "App/AppViewModel.h"
#include "ScreenshotScene.h"
#include "Views/DateJumpPopover.h"
#include "Views/MessageBubbleDelegate.h"
#include "Views/ThreadDetailView.h"
#include "Views/TranscriptView.h"

#include <QDir>
#include <QToolButton>

namespace {

// Builds a time in UTC in one fixed year, so every sample message and the view's clock share one
// calendar and the rendered dates do not shift with the machine's time zone; for example at(12,
// 11, 8, 30) is 11 December at 08:30 UTC.
QDateTime at(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::UTC);
}

// Fills the id, kind, name, local path and URL; the two fields between the path and the URL stay
// empty. The URL defaults to none, so only link attachments pass it.
AttachmentRecord attachment(const QString& id, AttachmentKind kind, const QString& name,
                            const std::optional<QString>& localPath, const std::optional<QString>& url = {})
{
    return AttachmentRecord{id, kind, name, localPath, std::nullopt, std::nullopt, url};
}

// An outgoing message ignores the sender passed in and takes the fixed id "you" and name "You", so
// any participant may be passed for it; every message gets the thread id "scene" and one fixed
// service kind.
MessageRecord message(const QString& id, const ParticipantRecord& sender, bool outgoing, const QString& text,
                      const QDateTime& time)
{
    MessageRecord record;
    record.id = id;
    record.threadID = QStringLiteral("scene");
    record.senderID = outgoing ? QStringLiteral("you") : sender.id;
    record.senderDisplayName = outgoing ? QStringLiteral("You") : sender.displayName;
    record.isOutgoing = outgoing;
    record.bodyText = text;
    record.timestamp = time;
    record.service = ServiceKind::iMessage;
    return record;
}

// A photo the sample library wrote for one of its conversations.
QString samplePhoto(ScreenshotContext& context, const QString& conversationID)
{
    // Cleaned, since a stored path with ".." in it is not the file's real path and gets no thumbnail.
    return QDir::cleanPath(
        QDir(context.libraryPath())
            .absoluteFilePath(QStringLiteral("../attachments/") + conversationID + QStringLiteral("-IMG_4021.jpeg")));
}

// A group conversation over two days with long text, emoji, links, reactions, a reply and every kind of
// attachment.
ThreadDetail groupThread(ScreenshotContext& context)
{
    // The local user is listed among the participants under the id "you", the same id message()
    // gives outgoing messages.
    const ParticipantRecord you{QStringLiteral("you"), QStringLiteral("You")};
    const ParticipantRecord jonas{QStringLiteral("jonas@example.org"), QStringLiteral("Jonas Brandt")};
    const ParticipantRecord priya{QStringLiteral("+12065550199"), QStringLiteral("Priya Raman")};
    const ParticipantRecord sam{QStringLiteral("+14155550177"), QStringLiteral("Sam Whitfield")};
    ThreadDetail thread;
    thread.id = QStringLiteral("scene-group");
    thread.title = QStringLiteral("Weekend Hiking Crew");
    thread.participants = {you, jonas, priya, sam};
    // Appends go through a reference to the thread's own list, so m.last() is always the message
    // just added and the lines after each append decorate it.
    QList<MessageRecord>& m = thread.messages;
    m.append(message(QStringLiteral("g1"), jonas, false,
                     QStringLiteral("Trail report: the upper switchbacks are clear, a little snow near the top. "
                                    "Parking fills up by eight, so let’s leave early and take the long loop back "
                                    "past the lake if the weather holds."),
                     at(12, 11, 8, 30)));
    m.append(message(QStringLiteral("g2"), jonas, false, QStringLiteral("Map: https://example.org/trail-map"),
                     at(12, 11, 8, 31)));
    m.append(message(QStringLiteral("g3"), priya, false, QStringLiteral("Count me in for Saturday! Who’s driving?"),
                     at(12, 11, 8, 40)));
    m.last().reactions = {{std::nullopt, std::nullopt, QStringLiteral("👍"), std::nullopt},
                          {std::nullopt, std::nullopt, QStringLiteral("👍"), std::nullopt},
                          {std::nullopt, std::nullopt, QStringLiteral("❤️"), std::nullopt}};
    m.append(message(QStringLiteral("g4"), you, true, QStringLiteral("I can drive, there’s room for four 🚗"),
                     at(12, 11, 8, 42)));
    m.append(message(QStringLiteral("g5"), you, true, QStringLiteral("Leaving at 6:30 from the park-and-ride."),
                     at(12, 11, 8, 43)));
    // The reply points at g3, a message already in this thread, so the quoted original can be
    // found.
    m.last().replyToMessageID = QStringLiteral("g3");
    // Dated the next day, so the transcript crosses a day boundary between g5 and g6.
    m.append(message(QStringLiteral("g6"), sam, false, QStringLiteral("Sunrise from the summit last time 🌄"),
                     at(12, 12, 7, 5)));
    // Two images and a video, all with local paths from samplePhoto; the video's path also names a
    // JPEG file.
    m.last().attachments = {
        attachment(QStringLiteral("a1"), AttachmentKind::image, QStringLiteral("IMG_0412.jpeg"),
                   samplePhoto(context, QStringLiteral("maya"))),
        attachment(QStringLiteral("a2"), AttachmentKind::image, QStringLiteral("IMG_0413.jpeg"),
                   samplePhoto(context, QStringLiteral("hiking"))),
        attachment(QStringLiteral("a3"), AttachmentKind::video, QStringLiteral("summit.mov"),
                   samplePhoto(context, QStringLiteral("hiking"))),
    };
    // An empty body, so this message consists of attachments only.
    m.append(message(QStringLiteral("g7"), priya, false, QString(), at(12, 12, 7, 9)));
    // The remaining kinds: audio with no local path, a file with a stored path beginning with a
    // literal "~", a link carrying only a URL, and an unknown kind whose name contains markup
    // text.
    m.last().attachments = {
        attachment(QStringLiteral("a4"), AttachmentKind::audio, QStringLiteral("Voice memo.m4a"), std::nullopt),
        attachment(QStringLiteral("a5"), AttachmentKind::file, QStringLiteral("Packing list for the long weekend.pdf"),
                   QStringLiteral("~/Library/Messages/Attachments/missing.pdf")),
        attachment(QStringLiteral("a6"), AttachmentKind::link, QStringLiteral("example.org"), std::nullopt,
                   QStringLiteral("https://example.org/weather")),
        attachment(QStringLiteral("a7"), AttachmentKind::unknown, QStringLiteral("<b>x</b>"), std::nullopt),
    };
    m.append(message(QStringLiteral("g8"), you, true,
                     QStringLiteral("Those are gorgeous. I’ll bring the thermos and the good snacks this time, "
                                    "promise 🥨☕"),
                     at(12, 12, 7, 15)));
    return thread;
}

// One person reached through two handles: incoming messages name the handle they came from.
ThreadDetail mergedThread()
{
    const ParticipantRecord you{QStringLiteral("you"), QStringLiteral("You")};
    const ParticipantRecord lucia{QStringLiteral("lucia.fernandez@example.com"), QStringLiteral("Lucía Fernández")};
    ThreadDetail thread;
    thread.id = QStringLiteral("scene-merged");
    thread.title = QStringLiteral("Lucía Fernández");
    thread.participants = {you, lucia};
    // Incoming messages carry a sender_handle in metadataJSON: l1 has the participant's email id,
    // while l3 and l4 have a phone handle, so one participant appears under two handles.
    thread.isMergedThread = true;
    QList<MessageRecord>& m = thread.messages;
    m.append(
        message(QStringLiteral("l1"), lucia, false, QStringLiteral("¿Viste el partido anoche?"), at(12, 9, 19, 40)));
    m.last().metadataJSON = QStringLiteral(R"({"sender_handle":"lucia.fernandez@example.com"})");
    m.append(message(QStringLiteral("l2"), you, true,
                     QStringLiteral("Sí, ¡qué final! I still can’t believe that last goal."), at(12, 9, 19, 42)));
    m.append(message(QStringLiteral("l3"), lucia, false, QStringLiteral("Dinner on Thursday to celebrate? 🎉"),
                     at(12, 10, 9, 3)));
    m.last().metadataJSON = QStringLiteral(R"({"sender_handle":"+34600123456"})");
    m.append(message(QStringLiteral("l4"), lucia, false, QStringLiteral("The new place: https://example.com/menu"),
                     at(12, 10, 9, 4)));
    m.last().metadataJSON = QStringLiteral(R"({"sender_handle":"+34600123456"})");
    m.append(message(QStringLiteral("l5"), you, true, QStringLiteral("Booked for 7:30 👍"), at(12, 10, 9, 20)));
    return thread;
}

// Many people with long names, and a message everyone reacted to: what the narrowest window must end with "…".
ThreadDetail crowdedThread()
{
    const ParticipantRecord you{QStringLiteral("you"), QStringLiteral("You")};
    ThreadDetail thread;
    thread.id = QStringLiteral("scene-crowded");
    thread.title = QStringLiteral("Neighbourhood Garden Committee");
    thread.participants = {you};
    for (const char* name : {"Maximiliana Featherstonehaugh", "Bartholomew Oyelaran-Fitzgerald",
                             "Anneliese Vandenberghe", "Oluwaseun Adebayo-Richardson", "Kenji Watanabe"})
        thread.participants.append(
            {QString::fromUtf8(name).toLower().remove(QLatin1Char(' ')) + QStringLiteral("@example.org"),
             QString::fromUtf8(name)});
    // Index 1 is the first name added, because index 0 is the local user. The reference is taken
    // only after the loop has finished appending participants.
    const ParticipantRecord& first = thread.participants.at(1);
    thread.messages.append(message(QStringLiteral("c1"), first, false,
                                   QStringLiteral("The tomatoes are finally ripe, come and take some before the "
                                                  "squirrels do!"),
                                   at(12, 13, 9, 0)));
    // Forty reactions cycle through three emoji by i % 3. Indices 0, 3, … 39 get the first emoji,
    // 14 in all, while indices 1, 4, … and 2, 5, … get 13 each.
    for (int i = 0; i < 40; ++i)
        thread.messages.last().reactions.append({std::nullopt, std::nullopt,
                                                 QString::fromUtf8(i % 3 == 0   ? "🍅"
                                                                   : i % 3 == 1 ? "❤️"
                                                                                : "👍"),
                                                 std::nullopt});
    thread.messages.append(
        message(QStringLiteral("c2"), you, true, QStringLiteral("On my way with a basket 🧺"), at(12, 13, 9, 5)));
    return thread;
}

std::unique_ptr<ThreadDetailView> detailView(ScreenshotContext& context)
{
    // The seams pin what would otherwise vary between runs: the context's scheduler, reduced
    // motion, and a clock at 14 December noon UTC, which is after every sample message.
    ThreadDetailView::Seams seams;
    seams.scheduler = context.scheduler();
    seams.reduceMotion = true;
    seams.now = [] { return at(12, 14, 12, 0); };
    auto view = std::make_unique<ThreadDetailView>(context.viewModel(), seams);
    // 820 by 760 is the size for the wide scenes; buildNarrowScene resizes the view smaller
    // afterwards.
    view->resize(820, 760);
    return view;
}

std::unique_ptr<QWidget> buildGroupScene(ScreenshotContext& context)
{
    auto view = detailView(context);
    view->setThread(groupThread(context));
    // The search highlight for "snow" and the focus on g1, the message containing that word, are
    // set on the bubble delegate directly rather than through the view model.
    MessageBubbleDelegate* delegate = view->transcriptView()->bubbleDelegate();
    delegate->setQuery(QStringLiteral("snow"));
    delegate->setFocusedMessageID(QStringLiteral("g1"));
    return view;
}

std::unique_ptr<QWidget> buildMergedScene(ScreenshotContext& context)
{
    auto view = detailView(context);
    view->setThread(mergedThread());
    return view;
}

// A conversation of the sample library searched through the view model, with its counter and highlights.
std::unique_ptr<QWidget> buildSearchScene(ScreenshotContext& context)
{
    AppViewModel& model = context.viewModel();
    // The view is made before the model is driven, so it already exists while the selection and
    // search change.
    auto view = detailView(context);
    // Turned off before a thread is selected. The thread is then picked by title from the model's
    // list, and if several threads match, the last one wins.
    model.setRequiresExplicitThreadSelectionAfterLaunch(false);
    for (const ThreadSummary& summary : model.threads()) {
        if (summary.title == QLatin1String("Maya Okafor"))
            model.setSelectedThreadID(summary.id);
    }
    // Each step waits for the model's result before the next: first a selected thread, then
    // non-empty results for the query. Only then does the scene step one result forward and
    // settle.
    context.waitUntil([&] { return model.selectedThread().has_value(); });
    model.setThreadSearchQuery(QStringLiteral("the"));
    context.waitUntil([&] { return !model.threadSearchResults().isEmpty(); });
    model.navigateSearchResult(+1);
    context.settle(300);
    return view;
}

std::unique_ptr<QWidget> buildDateJumpScene(ScreenshotContext& context, DateJumpPopover::Mode mode)
{
    auto view = detailView(context);
    view->setThread(groupThread(context));
    // The view works out its selected jump date and month first, and the popover is then prepared
    // from the thread and those two values.
    view->prepareDateJumpSelection();
    DateJumpPopover* popover = view->dateJumpPopover();
    popover->prepare(*view->thread(), view->selectedJumpDate(), view->selectedJumpMonthID());
    popover->setMode(mode);
    // A popup is a window of its own; inside the scene it is shown as a child where it would open.
    popover->setParent(view.get(), Qt::Widget);
    // As a child widget, the popover needs a filled background so that the transcript does not
    // show through it.
    popover->setAutoFillBackground(true);
    popover->adjustSize();
    auto* button = view->findChild<QToolButton*>(QStringLiteral("jumpToDateButton"));
    // Laid out on screen first, so that the button has its place.
    view->show();
    context.settle(50);
    // Right-aligns the popover with the button and places it 4 pixels below, in view coordinates.
    // For a button 30 wide and 28 high and a popover 300 wide, the offset from the button's corner
    // is (-270, 32).
    const QPoint below = button->mapTo(view.get(), QPoint(button->width() - popover->width(), button->height() + 4));
    popover->move(below);
    popover->show();
    // Raised so it paints above the view's other children.
    popover->raise();
    return view;
}

// The detail pane of the smallest window (960 wide, less the sidebar).
std::unique_ptr<QWidget> buildNarrowScene(ScreenshotContext& context)
{
    auto view = detailView(context);
    // 650 by 540, smaller than the 820 by 760 set by detailView.
    view->resize(650, 540);
    view->setThread(crowdedThread());
    return view;
}

// Initializing each of these namespace-scope constants calls registerScreenshotScene at program
// start, binding a scene name to its builder; the stored values are not read in this file.
const bool registeredGroup = registerScreenshotScene(QStringLiteral("conversation-group"), buildGroupScene);
const bool registeredNarrow = registerScreenshotScene(QStringLiteral("conversation-narrow"), buildNarrowScene);
const bool registeredMerged = registerScreenshotScene(QStringLiteral("conversation-merged"), buildMergedScene);
const bool registeredSearch = registerScreenshotScene(QStringLiteral("conversation-search"), buildSearchScene);
// The two date-jump scenes share one builder and differ only in the popover mode their lambdas
// pass.
const bool registeredDate =
    registerScreenshotScene(QStringLiteral("conversation-datejump-date"), [](ScreenshotContext& context) {
        return buildDateJumpScene(context, DateJumpPopover::Mode::date);
    });
const bool registeredMonth =
    registerScreenshotScene(QStringLiteral("conversation-datejump-month"), [](ScreenshotContext& context) {
        return buildDateJumpScene(context, DateJumpPopover::Mode::month);
    });

} // namespace
