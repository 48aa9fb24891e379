/*
 * Runs a Wi-Fi sharing session with one phone as a state machine driven by transport callbacks
 * (connections, bytes, sent frames, timers, provider results) and answering with frames, timers
 * and events for the window. A connection moves from awaitingHello to awaitingCode,
 * preparingArchives, sendingArchives and awaitingBye. Each frame sent queues a completion for its
 * connection, and frameSent runs these in order, which is how files follow one another. Timers and
 * provider runs get increasing ids, so callbacks for stale ids do nothing. A second phone is sent
 * an error and closed, and too many wrong codes end pairing for the engine's life.
 */
#include "Export/WiFiSyncEngineCore.h"

#include "Export/WiFiSyncFrameError.h"
#include "Export/WiFiSyncFraming.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QSet>

namespace {

// These texts go both to the window as failure events and, through failSession, to the phone in an
// error frame.
const QString kUnreadableText = QStringLiteral("The iPhone sent data Morrowlark couldn't understand.");
const QString kInterruptedText =
    QStringLiteral("The connection to your iPhone was interrupted before the transfer finished.");
// The window's Try Again starts a new pairing with a new code, so that is what these two offer.
const QString kLockedOutText =
    QStringLiteral("The code was typed wrong too many times. Choose Try Again to pair with a new code.");
const QString kCodeTimedOutText =
    QStringLiteral("Your iPhone didn't send the code in time. Choose Try Again to pair with a new code.");

// Every frame is a JSON object whose "t" member names its type.
QJsonObject message(const QString& type)
{
    return QJsonObject{{QStringLiteral("t"), type}};
}

QJsonObject errorMessage(const QString& text)
{
    QJsonObject error = message(QStringLiteral("error"));
    error.insert(QStringLiteral("message"), text);
    return error;
}

// The messages a phone may send.
const QSet<QString>& knownTypes()
{
    // Before hello, any other type drops the peer; "code" in that phase is ignored and "bye"
    // resets for the next phone.
    static const QSet<QString> types{QStringLiteral("hello"), QStringLiteral("code"), QStringLiteral("bye")};
    return types;
}

QByteArray compact(const QJsonObject& object)
{
    // The compact JSON text is the frame's payload.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

WiFiSyncEngineCore::WiFiSyncEngineCore(WiFiSyncTransport& transport, EventHandler onEvent, WiFiSyncTimeouts timeouts,
                                       CodeSource codeSource)
    : m_transport(transport), m_onEvent(std::move(onEvent)), m_timeouts(timeouts), m_codeSource(std::move(codeSource))
{
}

quint32 WiFiSyncEngineCore::systemCode()
{
    // Uniform over 0 to 9999; handleHello pads it to four digits.
    return QRandomGenerator::system()->bounded(10000U);
}

void WiFiSyncEngineCore::emitEvent(const WiFiSyncEvent& event)
{
    // After stop nothing reaches the window, not even from completions or callbacks still
    // arriving.
    if (!m_stopped && m_onEvent)
        m_onEvent(event);
}

void WiFiSyncEngineCore::start()
{
    // Once locked out, start does nothing, so pairing cannot begin again on this engine.
    if (m_stopped || m_listening || m_lockedOut)
        return;
    // When the listener cannot start, the failure is reported and the engine stays not listening,
    // so start can be called again.
    if (const std::optional<QString> error = m_transport.startListener()) {
        emitEvent(WiFiSyncEvent::failed(QStringLiteral("Couldn't start Wi-Fi sharing: ") + *error));
        return;
    }
    m_listening = true;
    emitEvent(WiFiSyncEvent::waitingForPhone());
}

void WiFiSyncEngineCore::stop()
{
    if (m_stopped)
        return;
    // Set first, so the steps below and any later callbacks raise no events.
    m_stopped = true;
    m_phase = Phase::closed;
    endProviderRun();
    forgetConnection();
    // Turned-away phones and failed sessions still waiting for their "error" frame go too.
    for (const auto& pending : m_pendingSends)
        m_transport.closeConnection(pending.first);
    // Dropping every queued completion means frames the transport still reports as sent trigger
    // nothing.
    m_pendingSends.clear();
    m_errorDeadlines.clear();
    m_archives.clear();
    closeListener();
}

void WiFiSyncEngineCore::closeListener()
{
    if (!m_listening)
        return;
    m_listening = false;
    m_transport.closeListener();
}

void WiFiSyncEngineCore::listenerFailed(const QString& description)
{
    if (m_stopped || !m_listening)
        return;
    emitEvent(WiFiSyncEvent::failed(QStringLiteral("Wi-Fi sharing stopped unexpectedly: ") + description));
    closeListener();
}

void WiFiSyncEngineCore::connectionOpened(ConnectionID connection)
{
    // Connections that arrive after stop or after the listener closed are closed without a frame.
    if (m_stopped || !m_listening) {
        m_transport.closeConnection(connection);
        return;
    }
    // The current phone keeps its session; the newcomer gets an error frame and is closed once it
    // is out.
    if (m_connection) {
        sendErrorThenClose(connection, QStringLiteral("Another iPhone is already connected."));
        return;
    }
    m_connection = connection;
    // Cleared so that leftover bytes from an earlier connection cannot join this one's frames.
    m_decoder.clear();
    m_phase = Phase::awaitingHello;
    m_pairedDeviceName.clear();
    // If no hello arrives in time, timerFired treats it as a drop, which returns to waiting.
    armTimer(m_timeouts.hello);
}

void WiFiSyncEngineCore::connectionDropped(ConnectionID connection)
{
    // A connection that is not the current one can only be one being told an error; only its
    // bookkeeping goes.
    if (m_connection != connection) {
        forgetTold(connection);
        return;
    }
    handleConnectionDrop(connection);
}

void WiFiSyncEngineCore::bytesReceived(ConnectionID connection, QByteArrayView bytes)
{
    // Nothing more is judged after the third wrong code, so nothing more is kept either.
    if (m_stopped || m_connection != connection || m_phase == Phase::closed || m_lockedOut)
        return;
    // The decoder may hold a partial frame; drainFrames takes every whole frame present.
    m_decoder.append(bytes);
    drainFrames();
}

void WiFiSyncEngineCore::frameSent(ConnectionID connection)
{
    if (m_stopped)
        return;
    const auto pending = m_pendingSends.find(connection);
    // A report for a connection with nothing queued, such as one already forgotten, is ignored.
    if (pending == m_pendingSends.end() || pending->second.empty())
        return;
    // Taken off the queue before it runs, because the completion may send frames that queue new
    // completions for the same connection.
    const Completion completion = std::move(pending->second.front());
    pending->second.pop_front();
    if (pending->second.empty())
        m_pendingSends.erase(pending);
    // An empty completion only uses up its slot.
    if (completion)
        completion();
}

void WiFiSyncEngineCore::sendFrame(const QJsonObject& object, Completion completion)
{
    // Without a current connection, for example in a completion after a drop, nothing is sent.
    if (!m_connection || m_stopped)
        return;
    sendFrameTo(*m_connection, compact(object), std::move(completion));
}

void WiFiSyncEngineCore::sendFrameTo(ConnectionID connection, const QByteArray& payload, Completion completion)
{
    m_transport.sendFrame(connection, WiFiSyncFraming::encodeFrame(payload));
    // One entry per frame, even an empty one, keeps queue positions matched to frameSent reports.
    m_pendingSends[connection].push_back(std::move(completion));
}

// The error frame waits behind the frames already in flight, whose completions no longer act; the connection is
// closed once it is out, or when the phone has not read it in time.
void WiFiSyncEngineCore::sendErrorThenClose(ConnectionID connection, const QString& text)
{
    const auto pending = m_pendingSends.find(connection);
    if (pending != m_pendingSends.end()) {
        // Blanking rather than removing keeps the queue matched to the frames in flight, with the
        // error frame's completion last.
        for (Completion& completion : pending->second)
            completion = {};
    }
    sendFrameTo(connection, compact(errorMessage(text)), [this, connection] { closeTold(connection); });
    // Deadlines share the counter with session timers, so ids never collide: with the counter at 4
    // the deadline is 5, and the session's timer 4 still reaches its own check.
    const quint64 deadline = ++m_lastTimer;
    m_errorDeadlines[deadline] = connection;
    m_transport.armTimer(deadline, m_timeouts.errorDelivery);
}

void WiFiSyncEngineCore::closeTold(ConnectionID connection)
{
    // Forgotten before closing, so a drop report caused by the close finds nothing left.
    forgetTold(connection);
    m_transport.closeConnection(connection);
}

void WiFiSyncEngineCore::forgetTold(ConnectionID connection)
{
    std::erase_if(m_errorDeadlines, [connection](const auto& deadline) { return deadline.second == connection; });
    m_pendingSends.erase(connection);
}

// Closes the current connection and forgets what was still to happen on it.
void WiFiSyncEngineCore::forgetConnection()
{
    if (!m_connection)
        return;
    // Completions of frames still in flight on it will never run.
    m_pendingSends.erase(*m_connection);
    m_transport.closeConnection(*m_connection);
    m_connection.reset();
    m_decoder.clear();
    // Zero disarms: timerFired ignores 0 and any id but the active one, so a timer already armed
    // fires harmlessly.
    m_activeTimer = 0;
}

// Before its hello a peer is no phone of ours yet: whatever it sends that is not the protocol only closes it, without
// a word to it or to the window, and the listener waits for the real phone.
void WiFiSyncEngineCore::dropStranger()
{
    forgetConnection();
}

void WiFiSyncEngineCore::armTimer(std::chrono::milliseconds delay)
{
    // A new id per arming makes an earlier timer still pending in the transport stale.
    m_activeTimer = ++m_lastTimer;
    m_transport.armTimer(m_activeTimer, delay);
}

void WiFiSyncEngineCore::endProviderRun()
{
    // Zero means no run is active.
    if (m_activeGeneration == 0)
        return;
    m_transport.cancelProvider(m_activeGeneration);
    m_activeGeneration = 0;
}

void WiFiSyncEngineCore::timerFired(quint64 timer)
{
    if (m_stopped)
        return;
    // Error deadlines are checked first and do not depend on the current connection.
    if (const auto deadline = m_errorDeadlines.find(timer); deadline != m_errorDeadlines.end()) {
        closeTold(deadline->second);
        return;
    }
    if (timer == 0 || timer != m_activeTimer || !m_connection)
        return;
    // A phone that never sent the right code is told apart from one that went away.
    if (m_phase == Phase::awaitingCode) {
        resetForNextConnection(false);
        emitEvent(WiFiSyncEvent::failed(kCodeTimedOutText));
        return;
    }
    // Only the hello and code waits arm session timers here and the code wait is handled above, so
    // this is a missed hello, which closes the peer and shows waiting again.
    handleConnectionDrop(*m_connection);
}

void WiFiSyncEngineCore::drainFrames()
{
    // Rechecked for each frame, because handling a payload can close, reset or lock out the
    // session.
    while (m_connection && m_phase != Phase::closed && !m_lockedOut) {
        std::optional<QByteArray> payload;
        try {
            payload = m_decoder.nextFrame();
        } catch (const WiFiSyncFrameError&) {
            // Bad framing before hello only closes the peer; afterwards the phone is sent an error
            // and the window sees a failure.
            if (m_phase == Phase::awaitingHello)
                dropStranger();
            else
                failSession(kUnreadableText, false);
            return;
        }
        // An incomplete frame waits for more bytes.
        if (!payload)
            return;
        handlePayload(*payload);
    }
}

void WiFiSyncEngineCore::handlePayload(const QByteArray& payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    // For a non-object document this yields an undefined value, which makes the payload unreadable
    // below.
    const QJsonValue type = document.object().value(QStringLiteral("t"));
    const bool readable = error.error == QJsonParseError::NoError && document.isObject() && type.isString();
    const QString typeText = type.toString();
    if (m_phase == Phase::awaitingHello && (!readable || !knownTypes().contains(typeText))) {
        dropStranger();
        return;
    }
    if (!readable) {
        failSession(kUnreadableText, false);
        return;
    }
    const QJsonObject object = document.object();
    // A readable message out of phase is ignored, such as "code" while sending; "bye" in any other
    // phase ends the session without a finished event and shows waiting again.
    if (m_phase == Phase::awaitingBye && typeText == QLatin1String("bye"))
        handleBye();
    else if (m_phase == Phase::awaitingCode && typeText == QLatin1String("code"))
        handleCode(object);
    else if (m_phase == Phase::awaitingHello && typeText == QLatin1String("hello"))
        handleHello(object);
    else if (typeText == QLatin1String("bye"))
        resetForNextConnection(true);
}

void WiFiSyncEngineCore::handleHello(const QJsonObject& object)
{
    const QString device = object.value(QStringLiteral("device")).toString().trimmed();
    // A missing or blank device name becomes "iPhone".
    const QString name = device.isEmpty() ? QStringLiteral("iPhone") : device;
    m_pairedDeviceName = name;
    // The remainder bounds any code source to four digits, zero-padded: 42 becomes "0042".
    m_expectedCode = QStringLiteral("%1").arg(m_codeSource() % 10000, 4, 10, QLatin1Char('0'));
    m_phase = Phase::awaitingCode;
    armTimer(m_timeouts.code);
    // The code appears in the window only once "code_required" is out, when the phone can ask for
    // it.
    sendFrame(message(QStringLiteral("code_required")),
              [this, name] { emitEvent(WiFiSyncEvent::pairing(name, m_expectedCode)); });
}

void WiFiSyncEngineCore::handleCode(const QJsonObject& object)
{
    const QJsonValue candidate = object.value(QStringLiteral("code"));
    // The code must be a JSON string equal to the expected text, so the number 42 or "42" against
    // "0042" counts as wrong.
    if (candidate.isString() && candidate.toString() == m_expectedCode) {
        // The code timer is disarmed; preparing and sending have no session timer.
        m_activeTimer = 0;
        m_phase = Phase::preparingArchives;
        sendFrame(message(QStringLiteral("accepted")));
        emitEvent(WiFiSyncEvent::preparing(0, 0));
        // A new generation makes progress and results of earlier runs stale.
        m_activeGeneration = ++m_lastGeneration;
        m_transport.startProvider(m_activeGeneration);
        return;
    }
    // Counted over the engine's whole life and never reset by a new connection, so reconnecting
    // does not buy more tries.
    ++m_wrongCodeAttempts;
    if (m_wrongCodeAttempts < maximumWrongCodes) {
        QJsonObject denied = message(QStringLiteral("denied"));
        denied.insert(QStringLiteral("reason"), QStringLiteral("wrong_code"));
        sendFrame(denied);
        return;
    }
    lockOut();
}

// The third wrong code ends the engine's pairing for good, so the code cannot be guessed by reconnecting.
void WiFiSyncEngineCore::lockOut()
{
    m_lockedOut = true;
    // Closed at once so that no new phone can connect while the error goes out.
    closeListener();
    // finishLockOut runs when the error frame is out or, through handleConnectionDrop, when the
    // phone leaves first.
    sendFrame(errorMessage(QStringLiteral("Too many wrong codes.")), [this] { finishLockOut(); });
}

void WiFiSyncEngineCore::finishLockOut()
{
    // Whichever of the two paths comes second does nothing.
    if (m_phase == Phase::closed)
        return;
    m_phase = Phase::closed;
    emitEvent(WiFiSyncEvent::failed(kLockedOutText));
    forgetConnection();
}

void WiFiSyncEngineCore::handleBye()
{
    // A completed transfer ends sharing: the connection and the listener both close.
    m_phase = Phase::closed;
    // The counts are the ones set in beginSending.
    emitEvent(WiFiSyncEvent::finished(m_archiveCount, m_skippedCount));
    forgetConnection();
    closeListener();
}

void WiFiSyncEngineCore::providerProgress(quint64 generation, int done, int total)
{
    // Progress is shown only while archives are being prepared.
    if (m_stopped || generation == 0 || generation != m_activeGeneration || m_phase != Phase::preparingArchives)
        return;
    emitEvent(WiFiSyncEvent::preparing(done, total));
}

void WiFiSyncEngineCore::providerFinished(quint64 generation, const WiFiSyncArchives& archives)
{
    if (m_stopped || generation == 0 || generation != m_activeGeneration)
        return;
    // Cleared before the checks below, so a run that already finished is never cancelled
    // afterwards.
    m_activeGeneration = 0;
    // The result is dropped when the phone has gone or the session has moved on.
    if (!m_connection || m_phase != Phase::preparingArchives)
        return;
    beginSending(archives);
}

void WiFiSyncEngineCore::providerFailed(quint64 generation, const QString& description)
{
    if (m_stopped || generation == 0 || generation != m_activeGeneration)
        return;
    m_activeGeneration = 0;
    // The phone is sent the same text in an error frame, and the engine returns to waiting for a
    // hello.
    failSession(QStringLiteral("Couldn't prepare your conversations: ") + description, false);
}

void WiFiSyncEngineCore::beginSending(const WiFiSyncArchives& archives)
{
    // A file the length field cannot express is refused before "begin", so the phone never gets a torn send.
    for (const WiFiSyncArchive& archive : archives.files) {
        // Every file is checked before anything is sent.
        if (archive.data.size() > WiFiSyncFraming::maximumPayloadLength) {
            const auto error = WiFiSyncFrameError::payloadTooLargeToSend(archive.data.size());
            failSession(QStringLiteral("Couldn't prepare your conversations: ") + error.errorDescription(), false);
            return;
        }
    }
    m_phase = Phase::sendingArchives;
    // Kept as a copy whose bytes sendArchive releases file by file.
    m_archives = archives.files;
    m_archiveCount = int(m_archives.size());
    m_skippedCount = archives.skipped;
    QJsonObject begin = message(QStringLiteral("begin"));
    begin.insert(QStringLiteral("count"), m_archiveCount);
    // Archive 0 starts once "begin" is out; with two files the frames go begin, header a, bytes a,
    // header b, bytes b, done.
    sendFrame(begin, [this] { sendArchive(0); });
}

void WiFiSyncEngineCore::sendArchive(int index)
{
    if (m_stopped || !m_connection || m_phase != Phase::sendingArchives)
        return;
    // With no files, "done" follows "begin" (count 0) directly.
    if (index >= m_archives.size()) {
        m_phase = Phase::awaitingBye;
        m_archives.clear();
        // The finished event waits for the phone's "bye".
        sendFrame(message(QStringLiteral("done")));
        return;
    }
    const QString name = m_archives.at(index).name;
    // The event counts files from 1.
    emitEvent(WiFiSyncEvent::sending(index + 1, int(m_archives.size()), displayTitle(name)));
    QJsonObject archive = message(QStringLiteral("archive"));
    archive.insert(QStringLiteral("name"), name);
    sendFrame(archive, [this, index] {
        // Checked again because the session may have ended while the header was in flight.
        if (m_stopped || !m_connection || m_phase != Phase::sendingArchives)
            return;
        // The frame holds its own copy, so the file's bytes need not stay here as well.
        const QByteArray data = std::exchange(m_archives[index].data, QByteArray());
        sendFrameTo(*m_connection, data, [this, index] { sendArchive(index + 1); });
    });
}

void WiFiSyncEngineCore::failSession(const QString& text, bool alreadyNotifiedPhone)
{
    // Does nothing once the session is closed, after a bye or a finished lock-out.
    if (m_phase == Phase::closed)
        return;
    emitEvent(WiFiSyncEvent::failed(text));
    endProviderRun();
    m_archives.clear();
    if (m_connection) {
        // Copied because the connection is reset just below.
        const ConnectionID connection = *m_connection;
        if (alreadyNotifiedPhone)
            closeTold(connection);
        else
            sendErrorThenClose(connection, text);
        // Only the current connection is given up; the told one stays in the pending and deadline
        // tables, so the listener can take a new phone meanwhile.
        m_connection.reset();
        m_decoder.clear();
        m_activeTimer = 0;
    }
    // Back to waiting for a hello, without a waitingForPhone event.
    m_phase = Phase::awaitingHello;
}

void WiFiSyncEngineCore::resetForNextConnection(bool notifyWaiting)
{
    // The connection is closed at once, without an error frame.
    forgetConnection();
    endProviderRun();
    m_archives.clear();
    m_phase = Phase::awaitingHello;
    m_pairedDeviceName.clear();
    // Callers pass false when they report a failure right after, so the window shows the failure
    // rather than waiting.
    if (notifyWaiting)
        emitEvent(WiFiSyncEvent::waitingForPhone());
}

void WiFiSyncEngineCore::handleConnectionDrop(ConnectionID connection)
{
    if (m_stopped || m_connection != connection)
        return;
    if (m_lockedOut) {
        // The phone went before its "error" frame was out; the window still learns why pairing ended.
        finishLockOut();
        return;
    }
    // After a bye or a finished lock-out only the bookkeeping is left.
    if (m_phase == Phase::closed) {
        m_pendingSends.erase(connection);
        m_connection.reset();
        return;
    }
    // A peer that leaves before its hello is no error; the window shows waiting again.
    if (m_phase == Phase::awaitingHello) {
        resetForNextConnection(true);
        return;
    }
    resetForNextConnection(false);
    emitEvent(WiFiSyncEvent::failed(kInterruptedText));
}

QString WiFiSyncEngineCore::displayTitle(QStringView suggestedFilename)
{
    QStringView stem = suggestedFilename;
    // 0 when the name has no slash.
    const qsizetype componentStart = stem.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file rather than starting an extension.
    if (dot > componentStart)
        stem = stem.left(dot);
    // With the prefix, "prefix-team-notes.zip" becomes "Team Notes".
    const QLatin1String prefix("Morrowlark-");
    if (stem.startsWith(prefix))
        stem = stem.mid(prefix.size());
    QStringList words;
    for (const QStringView piece : stem.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
        // A surrogate pair is upper-cased as one character, so a letter outside the Basic
        // Multilingual Plane is not split.
        const qsizetype firstLength = piece.front().isHighSurrogate() && piece.size() > 1 ? 2 : 1;
        words.append(piece.left(firstLength).toString().toUpper() + piece.mid(firstLength).toString());
    }
    const QString title = words.join(QLatin1Char(' '));
    // An empty name, or the prefix alone with an extension, yields "Conversation".
    return title.isEmpty() ? QStringLiteral("Conversation") : title;
}
