/*
 * Drives the Wi-Fi sync engine core through scripted sessions with an in-memory transport and
 * compares everything it does with an expected transcript. The harness is both transport and event
 * sink. Every transport call and every event goes into one log, and sent frames stay counted in
 * flight until a script flushes or completes them. Armed timers are kept so a script can fire
 * them. engineCases() builds the table from hand-written sessions plus generated rows for drops in
 * each phase, unreadable payloads, strangers before hello and device names. A second test pins how
 * archive file names become progress titles.
 */
#include "Export/WiFiSyncEngineCore.h"
#include "Export/WiFiSyncFraming.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/mman.h>

using namespace std::chrono_literals;

namespace {

using ConnectionID = WiFiSyncTransport::ConnectionID;

QString describe(const WiFiSyncEvent& event)
{
    // Each event kind becomes one log line holding the fields the transcripts check; the final
    // return only covers values outside the enumeration.
    switch (event.kind) {
    case WiFiSyncEvent::Kind::pairing:
        return QStringLiteral("event pairing %1 %2").arg(event.deviceName, event.code);
    case WiFiSyncEvent::Kind::preparing:
        return QStringLiteral("event preparing %1/%2").arg(event.done).arg(event.total);
    case WiFiSyncEvent::Kind::sending:
        return QStringLiteral("event sending %1/%2 %3").arg(event.sent).arg(event.total).arg(event.currentTitle);
    case WiFiSyncEvent::Kind::finished:
        return QStringLiteral("event finished %1 skipped %2").arg(event.count).arg(event.skipped);
    case WiFiSyncEvent::Kind::failed:
        return QStringLiteral("event failed ") + event.message;
    case WiFiSyncEvent::Kind::waitingForPhone:
        return QStringLiteral("event waitingForPhone");
    }
    return {};
}

// Records every action of the engine and every event in one transcript. Frames stay in flight until the
// script flushes their connection, which completes them in order ("~1" marks that moment).
class MemoryTransport : public WiFiSyncTransport {
public:
    std::optional<QString> startListener() override
    {
        log << QStringLiteral("listen");
        return listenError;
    }
    void closeListener() override { log << QStringLiteral("close listener"); }
    void sendFrame(ConnectionID connection, const QByteArray& frame) override
    {
        // Each sent frame must equal encodeFrame of everything after its first 4 bytes, so only
        // that payload is logged.
        EXPECT_EQ(WiFiSyncFraming::encodeFrame(frame.mid(4)), frame);
        log << QStringLiteral("%1< %2").arg(connection).arg(QString::fromUtf8(frame.mid(4)));
        // frameSent is never called here; flush and completeOne turn this per-connection count
        // into frameSent calls later.
        ++inFlight[connection];
    }
    void closeConnection(ConnectionID connection) override
    {
        log << QStringLiteral("close %1").arg(connection);
        // Erasing the count means frames still in flight on a closed connection are never reported
        // as sent.
        inFlight.erase(connection);
    }
    void startProvider(quint64 generation) override { log << QStringLiteral("provider %1").arg(generation); }
    void cancelProvider(quint64 generation) override { log << QStringLiteral("cancel provider %1").arg(generation); }
    void armTimer(quint64 timer, std::chrono::milliseconds delay) override
    {
        log << QStringLiteral("timer %1").arg(delay.count());
        // Timer ids are kept in arming order; only the log records the delay.
        timers.push_back(timer);
    }

    QStringList log;
    std::optional<QString> listenError;
    std::map<ConnectionID, int> inFlight;
    std::vector<quint64> timers;
};

struct Harness : MemoryTransport {
    // The timeouts show up as "timer 30000" when a connection opens and "timer 120000" after its
    // hello. The code source always returns 7, which the engine shows and expects as 0007.
    WiFiSyncEngineCore core{*this, [this](const WiFiSyncEvent& event) { log << describe(event); },
                            WiFiSyncTimeouts{30s, 120s}, [] { return 7U; }};

    void say(ConnectionID connection, const QByteArray& payload)
    {
        core.bytesReceived(connection, WiFiSyncFraming::encodeFrame(payload));
    }
    void flush(ConnectionID connection)
    {
        // operator[] inserts a zero count for an unknown or closed connection, so flushing it logs
        // nothing and completes nothing.
        if (inFlight[connection] > 0)
            log << QStringLiteral("~%1").arg(connection);
        // The entry is looked up again after each frameSent because the engine may send more
        // frames, raising the count, or close the connection, erasing the entry and invalidating
        // an old iterator. One flush therefore drains frames queued by its own completions, yet
        // logs "~" once.
        for (auto frames = inFlight.find(connection); frames != inFlight.end() && frames->second > 0;
             frames = inFlight.find(connection)) {
            --frames->second;
            core.frameSent(connection);
        }
    }
    // Completes only the oldest frame in flight.
    void completeOne(ConnectionID connection)
    {
        // Unlike flush, "~" is logged even with nothing in flight, so a transcript can show a
        // completion the engine never hears about.
        log << QStringLiteral("~%1").arg(connection);
        if (inFlight[connection] > 0) {
            --inFlight[connection];
            core.frameSent(connection);
        }
    }
    void ready()
    {
        core.start();
        // Clearing after start drops "listen" and the waiting event, so transcripts begin with the
        // script's own steps.
        log.clear();
    }
    // A phone that said hello and was told a code is needed.
    void hello(ConnectionID connection)
    {
        core.connectionOpened(connection);
        say(connection, R"({"t":"hello","device":"Ann"})");
        flush(connection);
        log.clear();
    }
    // A phone whose right code started provider run number `generation`.
    void paired(ConnectionID connection = 1)
    {
        hello(connection);
        // The keys are in a different order from kRightCode, yet the code is accepted, so the
        // engine reads the message by key rather than by byte layout.
        say(connection, R"({"code":"0007","t":"code"})");
        flush(connection);
        log.clear();
    }
    // The last armed timer is the newest deadline, e.g. the 120000 ms code timer after hello() or
    // the 5000 ms error deadline after an error frame.
    void fireLastTimer() { core.timerFired(timers.back()); }
};

WiFiSyncArchives threeFiles()
{
    // The trailing 2 comes back as "skipped 2" in the finished event, and the three names feed the
    // titles in the sending events.
    return {{{QStringLiteral("Morrowlark-team-notes.morrowlarkarchive"), "AAA"},
             {QStringLiteral("trip--2024-notes.txt"), "BB"},
             {QStringLiteral("Morrowlark-.morrowlarkarchive"), "C"}},
            2};
}

const QByteArray kHello = R"({"t":"hello","device":"Ann"})";
const QByteArray kRightCode = R"({"t":"code","code":"0007"})";
const QByteArray kWrongCode = R"({"t":"code","code":"1234"})";
const QByteArray kBye = R"({"t":"bye"})";

// Expected frames list JSON keys in sorted order, e.g. "reason" before "t", and the log comparison
// is exact, so key order is checked too.
const QString kCodeRequired = QStringLiteral(R"(1< {"t":"code_required"})");
const QString kAccepted = QStringLiteral(R"(1< {"t":"accepted"})");
const QString kDenied = QStringLiteral(R"(1< {"reason":"wrong_code","t":"denied"})");
const QString kTooMany = QStringLiteral(R"(1< {"message":"Too many wrong codes.","t":"error"})");
const QString kLockedOut =
    QStringLiteral("event failed The code was typed wrong too many times. Choose Try Again to pair with a new code.");
const QString kCodeTimedOut =
    QStringLiteral("event failed Your iPhone didn't send the code in time. Choose Try Again to pair with a new code.");
const QString kInterrupted =
    QStringLiteral("event failed The connection to your iPhone was interrupted before the transfer finished.");
const QString kUnreadable = QStringLiteral("event failed The iPhone sent data Morrowlark couldn't understand.");
const QString kUnreadableToPhone =
    QStringLiteral(R"(1< {"message":"The iPhone sent data Morrowlark couldn't understand.","t":"error"})");
// The bound on how long a phone may take to read why its session ended.
const QString kErrorDeadline = QStringLiteral("timer 5000");

// One row of the protocol table: the name labels failures through SCOPED_TRACE, the script drives
// a fresh harness, and the transcript is the whole expected log.
struct EngineCase {
    QString name;
    std::function<void(Harness&)> script;
    QStringList transcript;
};

QList<EngineCase> engineCases()
{
    QList<EngineCase> cases = {
        {QStringLiteral("start listens, then waits for a phone"),
         [](Harness& h) { h.core.start(); },
         {QStringLiteral("listen"), QStringLiteral("event waitingForPhone")}},
        {QStringLiteral("a listener that cannot start fails the send; nothing is served"),
         [](Harness& h) {
             // A listener that fails to start fails the session at once, and a connection opened
             // afterwards is closed without a reply.
             h.listenError = QStringLiteral("The address is already in use.");
             h.core.start();
             h.core.connectionOpened(1);
         },
         {QStringLiteral("listen"),
          QStringLiteral("event failed Couldn't start Wi-Fi sharing: The address is already in use."),
          QStringLiteral("close 1")}},
        {QStringLiteral("a listener failure closes it; the connected phone may go on"),
         [](Harness& h) {
             h.ready();
             h.core.connectionOpened(1);
             // The listener closes, but the open connection is still served: its hello gets the
             // code request and the pairing event.
             h.core.listenerFailed(QStringLiteral("The daemon quit."));
             h.say(1, kHello);
             h.flush(1);
         },
         {QStringLiteral("timer 30000"),
          QStringLiteral("event failed Wi-Fi sharing stopped unexpectedly: The daemon quit."),
          QStringLiteral("close listener"), QStringLiteral("timer 120000"), kCodeRequired, QStringLiteral("~1"),
          QStringLiteral("event pairing Ann 0007")}},
        {QStringLiteral("a second phone is told and closed once told; the first is unaffected"),
         [](Harness& h) {
             h.ready();
             h.core.connectionOpened(1);
             // The second phone gets an error and a 5000 ms deadline, and is closed only after
             // that frame is written ("~2"). The first phone's hello afterwards proceeds normally.
             h.core.connectionOpened(2);
             h.say(2, kHello);
             h.flush(2);
             h.say(1, kHello);
         },
         {QStringLiteral("timer 30000"),
          QStringLiteral(R"(2< {"message":"Another iPhone is already connected.","t":"error"})"), kErrorDeadline,
          QStringLiteral("~2"), QStringLiteral("close 2"), QStringLiteral("timer 120000"), kCodeRequired}},
        {QStringLiteral("the code is shown only once the phone has been told one is needed"),
         [](Harness& h) {
             h.ready();
             h.core.connectionOpened(1);
             h.say(1, kHello);
             h.flush(1);
         },
         {QStringLiteral("timer 30000"), QStringLiteral("timer 120000"), kCodeRequired, QStringLiteral("~1"),
          QStringLiteral("event pairing Ann 0007")}},
        {QStringLiteral("a code before hello and a second hello get no reply"),
         [](Harness& h) {
             h.ready();
             h.core.connectionOpened(1);
             // The code before hello gets no reply, and the pairing event waits until the code
             // request has been written.
             h.say(1, kRightCode);
             h.say(1, kHello);
             h.flush(1);
             h.say(1, kHello);
         },
         {QStringLiteral("timer 30000"), QStringLiteral("timer 120000"), kCodeRequired, QStringLiteral("~1"),
          QStringLiteral("event pairing Ann 0007")}},
        {QStringLiteral("wrong, wrong, right is accepted; the text 7 and the number 7 are wrong"),
         [](Harness& h) {
             h.ready();
             h.hello(1);
             // Only the text "0007" matches, so both the string "7" and the number 7 are denied.
             // Once accepted, preparing is reported at 0/0 before provider run 1 starts.
             h.say(1, R"({"t":"code","code":"7"})");
             h.say(1, R"({"t":"code","code":7})");
             h.say(1, kRightCode);
         },
         {kDenied, kDenied, kAccepted, QStringLiteral("event preparing 0/0"), QStringLiteral("provider 1")}},
        {QStringLiteral("the third wrong code closes the listener and ends pairing once the phone is told"),
         [](Harness& h) {
             h.ready();
             h.hello(1);
             // The first two wrong codes are denied. The third closes the listener before the
             // too-many error is sent, and the lockout event comes only once that frame is
             // written. Connection 2 is then refused.
             h.say(1, kWrongCode);
             h.say(1, kWrongCode);
             h.say(1, kWrongCode);
             h.flush(1);
             h.core.connectionOpened(2);
         },
         {kDenied, kDenied, QStringLiteral("close listener"), kTooMany, QStringLiteral("~1"), kLockedOut,
          QStringLiteral("close 1"), QStringLiteral("close 2")}},
        {QStringLiteral("a fourth code pipelined after three wrong ones is not judged"),
         [](Harness& h) {
             h.ready();
             h.hello(1);
             QByteArray chunk;
             for (const QByteArray& code : {kWrongCode, kWrongCode, kWrongCode, kRightCode})
                 chunk += WiFiSyncFraming::encodeFrame(code);
             // All four frames arrive in one chunk; the fourth gets no reply because pairing
             // already ended with the third.
             h.core.bytesReceived(1, chunk);
             h.flush(1);
         },
         {kDenied, kDenied, QStringLiteral("close listener"), kTooMany, QStringLiteral("~1"), kLockedOut,
          QStringLiteral("close 1")}},
        {QStringLiteral("wrong codes are counted across reconnects"),
         [](Harness& h) {
             h.ready();
             h.hello(1);
             h.say(1, kWrongCode);
             h.say(1, kWrongCode);
             h.core.connectionDropped(1);
             // hello(2) clears the drop's output, so the transcript starts at the third wrong
             // code, which on the new connection goes straight to lockout without a denial.
             h.hello(2);
             h.say(2, kWrongCode);
         },
         {QStringLiteral("close listener"), QStringLiteral(R"(2< {"message":"Too many wrong codes.","t":"error"})")}},
        {QStringLiteral("a phone gone before its lockout error still ends pairing, once"),
         [](Harness& h) {
             h.ready();
             h.hello(1);
             for (int attempt = 0; attempt < 3; ++attempt)
                 h.say(1, kWrongCode);
             h.core.connectionDropped(1);
             // A frameSent and the deadline arriving after the drop must not report the lockout a
             // second time.
             h.core.frameSent(1);
             h.fireLastTimer();
         },
         {kDenied, kDenied, QStringLiteral("close listener"), kTooMany, kLockedOut, QStringLiteral("close 1")}},
        {QStringLiteral("no hello in time drops the phone and waits again"),
         [](Harness& h) {
             h.ready();
             h.core.connectionOpened(1);
             // This is the 30000 ms hello timer.
             h.fireLastTimer();
         },
         {QStringLiteral("timer 30000"), QStringLiteral("close 1"), QStringLiteral("event waitingForPhone")}},
        {QStringLiteral("no right code in time says so and waits for the next phone"),
         [](Harness& h) {
             h.ready();
             h.hello(1);
             h.say(1, kWrongCode);
             // A wrong code does not rearm anything, so the last timer is still the 120000 ms code
             // timer.
             h.fireLastTimer();
         },
         {kDenied, QStringLiteral("close 1"), kCodeTimedOut}},
        {QStringLiteral("timers already passed by are ignored"),
         [](Harness& h) {
             h.ready();
             h.paired();
             // Each timer armed so far belongs to a step already passed, so none of them may act.
             for (quint64 timer : h.timers)
                 h.core.timerFired(timer);
         },
         {}},
        {QStringLiteral("progress is reported while preparing"),
         [](Harness& h) {
             h.ready();
             h.paired();
             h.core.providerProgress(1, 1, 3);
             h.core.providerFinished(1, threeFiles());
             // Progress after the provider finished is ignored; the begin frame announces three
             // files.
             h.core.providerProgress(1, 2, 3);
         },
         {QStringLiteral("event preparing 1/3"), QStringLiteral(R"(1< {"count":3,"t":"begin"})")}},
        {QStringLiteral("files go out one frame at a time, each announced before its name; bye finishes"),
         [](Harness& h) {
             h.ready();
             h.paired();
             h.core.providerFinished(1, threeFiles());
             // One flush drives the whole send. Each completed frame lets the engine send the
             // next, so each file gets a sending event, then its archive header, then its bytes,
             // ending with done. The finished event and both closes wait for bye.
             h.flush(1);
             h.say(1, kBye);
         },
         {QStringLiteral(R"(1< {"count":3,"t":"begin"})"), QStringLiteral("~1"),
          QStringLiteral("event sending 1/3 Team Notes"),
          QStringLiteral(R"(1< {"name":"Morrowlark-team-notes.morrowlarkarchive","t":"archive"})"),
          QStringLiteral("1< AAA"), QStringLiteral("event sending 2/3 Trip 2024 Notes"),
          QStringLiteral(R"(1< {"name":"trip--2024-notes.txt","t":"archive"})"), QStringLiteral("1< BB"),
          QStringLiteral("event sending 3/3 Conversation"),
          QStringLiteral(R"(1< {"name":"Morrowlark-.morrowlarkarchive","t":"archive"})"), QStringLiteral("1< C"),
          QStringLiteral(R"(1< {"t":"done"})"), QStringLiteral("event finished 3 skipped 2"), QStringLiteral("close 1"),
          QStringLiteral("close listener")}},
        {QStringLiteral("an empty list gives begin 0 and done; bye with the end of stream finishes with 0"),
         [](Harness& h) {
             h.ready();
             h.paired();
             // An empty list still sends begin with count 0 and then done; once the session
             // finishes, the listener is closed, so connection 2 is refused.
             h.core.providerFinished(1, {});
             h.flush(1);
             h.say(1, kBye);
             h.core.connectionDropped(1);
             h.core.connectionOpened(2);
         },
         {QStringLiteral(R"(1< {"count":0,"t":"begin"})"), QStringLiteral("~1"), QStringLiteral(R"(1< {"t":"done"})"),
          QStringLiteral("event finished 0 skipped 0"), QStringLiteral("close 1"), QStringLiteral("close listener"),
          QStringLiteral("close 2")}},
        {QStringLiteral("a provider error fails the session, tells the phone, and the listener stays"),
         [](Harness& h) {
             h.ready();
             h.paired();
             // The phone is closed after its error frame is written, but the listener stays, so
             // connection 2 gets its 30000 ms hello timer.
             h.core.providerFailed(1, QStringLiteral("The disk is full."));
             h.flush(1);
             h.core.connectionOpened(2);
         },
         {QStringLiteral("event failed Couldn't prepare your conversations: The disk is full."),
          QStringLiteral(R"(1< {"message":"Couldn't prepare your conversations: The disk is full.","t":"error"})"),
          kErrorDeadline, QStringLiteral("~1"), QStringLiteral("close 1"), QStringLiteral("timer 30000")}},
        {QStringLiteral("an error waits behind the data frame in flight and closes once it is written"),
         [](Harness& h) {
             h.ready();
             h.paired();
             h.core.providerFinished(1, threeFiles());
             // The first completion writes begin and triggers the first archive header; the second
             // writes that header and triggers the data frame AAA.
             h.completeOne(1);
             h.completeOne(1);
             // "{}" arrives while AAA is in flight, and the error frame goes out at once behind
             // it. The third completion, for AAA, does not close; the fourth writes the error and
             // closes. The fifth finds nothing left.
             h.say(1, "{}");
             h.completeOne(1);
             h.completeOne(1);
             h.completeOne(1);
         },
         {QStringLiteral(R"(1< {"count":3,"t":"begin"})"), QStringLiteral("~1"),
          QStringLiteral("event sending 1/3 Team Notes"),
          QStringLiteral(R"(1< {"name":"Morrowlark-team-notes.morrowlarkarchive","t":"archive"})"),
          QStringLiteral("~1"), QStringLiteral("1< AAA"), kUnreadable, kUnreadableToPhone, kErrorDeadline,
          QStringLiteral("~1"), QStringLiteral("~1"), QStringLiteral("close 1"), QStringLiteral("~1")}},
        {QStringLiteral("a phone that stops reading its error is closed after the bound"),
         [](Harness& h) {
             h.ready();
             h.paired();
             h.core.providerFinished(1, threeFiles());
             h.say(1, "{}");
             // Firing the 5000 ms deadline closes the connection. The completion after it reaches
             // no engine because the count was erased, and firing the same timer again has no
             // effect.
             h.fireLastTimer();
             h.completeOne(1);
             h.fireLastTimer();
         },
         {QStringLiteral(R"(1< {"count":3,"t":"begin"})"), kUnreadable, kUnreadableToPhone, kErrorDeadline,
          QStringLiteral("close 1"), QStringLiteral("~1")}},
        {QStringLiteral("bye while preparing waits again and drops the provider's later result"),
         [](Harness& h) {
             h.ready();
             h.paired();
             h.say(1, kBye);
             // Results from the cancelled provider run are ignored.
             h.core.providerFinished(1, threeFiles());
             h.core.providerFailed(1, QStringLiteral("late"));
         },
         {QStringLiteral("close 1"), QStringLiteral("cancel provider 1"), QStringLiteral("event waitingForPhone")}},
        {QStringLiteral("bye while sending closes without finishing"),
         [](Harness& h) {
             h.ready();
             h.paired();
             h.core.providerFinished(1, threeFiles());
             h.say(1, kBye);
             // After the close nothing more is sent and no finished event is reported.
             h.flush(1);
         },
         {QStringLiteral(R"(1< {"count":3,"t":"begin"})"), QStringLiteral("close 1"),
          QStringLiteral("event waitingForPhone")}},
        {QStringLiteral("bye before hello and before the code waits again"),
         [](Harness& h) {
             h.ready();
             h.core.connectionOpened(1);
             h.say(1, kBye);
             // A bye before hello closes and waits again; on the next connection a bye after the
             // code request does the same.
             h.core.connectionOpened(2);
             h.say(2, kHello);
             h.flush(2);
             h.say(2, kBye);
         },
         {QStringLiteral("timer 30000"), QStringLiteral("close 1"), QStringLiteral("event waitingForPhone"),
          QStringLiteral("timer 30000"), QStringLiteral("timer 120000"), QStringLiteral(R"(2< {"t":"code_required"})"),
          QStringLiteral("~2"), QStringLiteral("event pairing Ann 0007"), QStringLiteral("close 2"),
          QStringLiteral("event waitingForPhone")}},
        {QStringLiteral("an earlier pairing's progress, result and error are dropped"),
         [](Harness& h) {
             h.ready();
             h.paired(1);
             h.say(1, kBye);
             h.paired(2);
             // paired(2) cleared the earlier lines, and only generation 2's progress is reported;
             // everything tagged 1 belongs to the cancelled run.
             h.core.providerProgress(1, 1, 1);
             h.core.providerFinished(1, threeFiles());
             h.core.providerFailed(1, QStringLiteral("late"));
             h.core.providerProgress(2, 1, 2);
         },
         {QStringLiteral("event preparing 1/2")}},
        {QStringLiteral("a file the length field cannot express is refused before begin"),
         [](Harness& h) {
             h.ready();
             h.paired();
             // Address space only: the engine must refuse before it reads a byte.
             const auto size = static_cast<std::size_t>(WiFiSyncFraming::maximumPayloadLength) + 1;
             // The region is address space only, and any read of it would fault. Passing shows the
             // engine refuses by length alone, before any begin frame; the 4294967296 in the
             // transcript is this size.
             void* region = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
             ASSERT_NE(region, MAP_FAILED);
             h.core.providerFinished(1,
                                     {{{QStringLiteral("huge"),
                                        QByteArray::fromRawData(static_cast<const char*>(region), qsizetype(size))}}});
             munmap(region, size);
         },
         {QStringLiteral("event failed Couldn't prepare your conversations: A file of 4294967296 bytes is too large "
                         "to send in one frame."),
          QStringLiteral(R"(1< {"message":"Couldn't prepare your conversations: A file of 4294967296 bytes is too )"
                         R"(large to send in one frame.","t":"error"})"),
          kErrorDeadline}},
        {QStringLiteral("stop closes everything without an event, even for work already queued"),
         [](Harness& h) {
             h.ready();
             h.core.connectionOpened(1);
             h.say(1, kHello);
             h.core.connectionOpened(2);
             // stop closes both connections and the listener without an event. The later
             // frameSent, provider and listener callbacks do nothing, connection 3 is closed at
             // once, and start() does not listen again.
             h.core.stop();
             h.core.frameSent(1);
             h.core.frameSent(2);
             h.core.providerFinished(1, {});
             h.core.listenerFailed(QStringLiteral("late"));
             h.core.connectionOpened(3);
             h.core.start();
         },
         {QStringLiteral("timer 30000"), QStringLiteral("timer 120000"), kCodeRequired,
          QStringLiteral(R"(2< {"message":"Another iPhone is already connected.","t":"error"})"), kErrorDeadline,
          QStringLiteral("close 1"), QStringLiteral("close 2"), QStringLiteral("close listener"),
          QStringLiteral("close 3")}},
        {QStringLiteral("stop while preparing cancels the provider and drops its result"),
         [](Harness& h) {
             h.ready();
             h.paired();
             h.core.stop();
             // The provider's result after stop is dropped.
             h.core.providerFinished(1, threeFiles());
         },
         {QStringLiteral("cancel provider 1"), QStringLiteral("close 1"), QStringLiteral("close listener")}},
    };

    // A connection drop in each phase.
    const QList<std::pair<QString, std::function<void(Harness&)>>> phases = {
        {QStringLiteral("awaitingHello"),
         [](Harness& h) {
             h.core.connectionOpened(1);
             h.log.clear();
         }},
        {QStringLiteral("awaitingCode"), [](Harness& h) { h.hello(1); }},
        {QStringLiteral("preparingArchives"), [](Harness& h) { h.paired(); }},
        {QStringLiteral("sendingArchives"),
         [](Harness& h) {
             h.paired();
             h.core.providerFinished(1, threeFiles());
             h.log.clear();
         }},
        {QStringLiteral("awaitingBye"),
         [](Harness& h) {
             h.paired();
             h.core.providerFinished(1, {});
             h.flush(1);
             h.log.clear();
         }},
        {QStringLiteral("closed"),
         [](Harness& h) {
             h.paired();
             h.core.providerFinished(1, {});
             h.flush(1);
             h.say(1, kBye);
             h.log.clear();
         }},
    };
    // Rows match phases by index. A drop before hello just waits again, and a drop mid-session
    // reports the interruption and also cancels a provider still preparing. A drop after bye has
    // ended the session produces nothing.
    const QList<QStringList> afterDrop = {
        {QStringLiteral("close 1"), QStringLiteral("event waitingForPhone")},
        {QStringLiteral("close 1"), kInterrupted},
        {QStringLiteral("close 1"), QStringLiteral("cancel provider 1"), kInterrupted},
        {QStringLiteral("close 1"), kInterrupted},
        {QStringLiteral("close 1"), kInterrupted},
        {},
    };
    for (qsizetype index = 0; index < phases.size(); ++index) {
        const auto setUp = phases.at(index).second;
        cases.append({QStringLiteral("a drop in ") + phases.at(index).first,
                      [setUp](Harness& h) {
                          h.ready();
                          setUp(h);
                          h.core.connectionDropped(1);
                          // Flushing after the drop shows that frames on a closed connection are
                          // never completed.
                          h.flush(1);
                      },
                      afterDrop.at(index)});
    }

    // Payloads that are not a control message, and headers over the cap for phone frames.
    const QList<std::pair<QString, QByteArray>> unreadable = {
        {QStringLiteral("the empty object"), WiFiSyncFraming::encodeFrame("{}")},
        {QStringLiteral("an array"), WiFiSyncFraming::encodeFrame(R"(["t"])")},
        {QStringLiteral("no JSON"), WiFiSyncFraming::encodeFrame("code 0007")},
        {QStringLiteral("a number as type"), WiFiSyncFraming::encodeFrame(R"({"t":7})")},
        {QStringLiteral("a header over 64 KiB"), QByteArray::fromHex("00010001")},
        {QStringLiteral("a header over 512 MiB"), QByteArray::fromHex("20000001")},
    };
    // The last two rows are bare 4-byte headers with no payload, so they must be rejected from the
    // declared length alone. After hello, every row fails the session, tells the phone and closes
    // once the error is written. The listener stays, so connection 2 is served.
    for (const auto& [name, bytes] : unreadable) {
        cases.append({QStringLiteral("unreadable: ") + name,
                      [bytes = bytes](Harness& h) {
                          h.ready();
                          h.hello(1);
                          h.core.bytesReceived(1, bytes);
                          h.flush(1);
                          h.core.connectionOpened(2);
                      },
                      {kUnreadable, kUnreadableToPhone, kErrorDeadline, QStringLiteral("~1"), QStringLiteral("close 1"),
                       QStringLiteral("timer 30000")}});
    }

    // Before its hello a peer that sends anything but the protocol is closed without a word, and the next one is
    // served; a flood of tiny frames is judged by its first.
    QList<std::pair<QString, QByteArray>> strangers = unreadable;
    // Strangers are every unreadable payload plus well-formed messages of unknown type.
    strangers.append({QStringLiteral("an unknown message"), WiFiSyncFraming::encodeFrame(R"({"t":"ping"})")});
    strangers.append(
        {QStringLiteral("a flood of unknown messages"),
         WiFiSyncFraming::encodeFrame(R"({"t":"x"})").repeated(4000) + WiFiSyncFraming::encodeFrame(kHello)});
    for (const auto& [name, bytes] : strangers) {
        cases.append({QStringLiteral("before hello: ") + name,
                      [bytes = bytes](Harness& h) {
                          h.ready();
                          h.core.connectionOpened(1);
                          h.log.clear();
                          h.core.bytesReceived(1, bytes);
                          h.flush(1);
                          h.core.connectionOpened(2);
                      },
                      {QStringLiteral("close 1"), QStringLiteral("timer 30000")}});
    }

    // Device names from the hello.
    const QList<std::pair<QByteArray, QString>> devices = {
        {R"({"t":"hello"})", QStringLiteral("iPhone")},
        {R"({"t":"hello","device":7})", QStringLiteral("iPhone")},
        {R"({"t":"hello","device":" \t "})", QStringLiteral("iPhone")},
        {R"({"t":"hello","device":" Ann’s iPhone\n"})", QStringLiteral("Ann’s iPhone")},
    };
    // A missing, non-string or blank device name falls back to the default, and whitespace around
    // a name is trimmed.
    for (const auto& [hello, device] : devices) {
        cases.append({QStringLiteral("device name of ") + QString::fromUtf8(hello),
                      [hello = hello](Harness& h) {
                          h.ready();
                          h.core.connectionOpened(1);
                          h.say(1, hello);
                          h.flush(1);
                          // Only the last log entry, the pairing event, is kept; the timers and
                          // code request before it are the same for every row.
                          h.log = h.log.mid(h.log.size() - 1);
                      },
                      {QStringLiteral("event pairing %1 0007").arg(device)}});
    }
    return cases;
}

} // namespace

TEST(WiFiSyncEngineCore, FollowsTheProtocolTables)
{
    // Each case runs on its own harness, so no state carries from one row to the next.
    for (const EngineCase& testCase : engineCases()) {
        SCOPED_TRACE(testCase.name.toStdString());
        Harness harness;
        testCase.script(harness);
        EXPECT_EQ(harness.log, testCase.transcript) << harness.log.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(WiFiSyncEngineCore, TurnsFileNamesIntoProgressTitles)
{
    // A leading prefix is stripped only with the capitalization of the first rows. The archive
    // extension goes, other names lose only their last suffix (.tar.gz becomes .tar), and hyphen
    // runs become one space. Each word's first letter is uppercased with full case mapping,
    // including ß to SS and a letter outside the BMP. An empty stem becomes Conversation, and a
    // dot-file is kept.
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("Morrowlark-team-notes.morrowlarkarchive"), QStringLiteral("Team Notes")},
        {QStringLiteral("Morrowlark-.morrowlarkarchive"), QStringLiteral("Conversation")},
        {QStringLiteral("trip--2024-notes.txt"), QStringLiteral("Trip 2024 Notes")},
        {QStringLiteral("morrowlark-straße-x.tar.gz"), QStringLiteral("Morrowlark Straße X.tar")},
        {QStringLiteral("Morrowlark-ßig-𐐨x.morrowlarkarchive"), QStringLiteral("SSig 𐐀x")},
        {QStringLiteral(".hidden"), QStringLiteral(".hidden")},
        {QString(), QStringLiteral("Conversation")},
    };
    for (const auto& [name, title] : cases)
        EXPECT_EQ(WiFiSyncEngineCore::displayTitle(name), title) << name.toStdString();
}
