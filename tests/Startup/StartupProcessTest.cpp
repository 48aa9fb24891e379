#include "Database/ArchiveStore.h"
#include "Platform/FolderLock.h"
#include "Platform/LibraryLock.h"
#include "Platform/SingleInstance.h"
#include "support/TestSupport.h"
#include "support/UnusableLockFile.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <memory>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Polls the process's state in /proc until the kernel has stopped it.
bool waitUntilStopped(pid_t pid)
{
    // The file is reopened on every pass because readAll leaves it at its end and /proc text is
    // produced anew on each read; once the process is gone the open fails and the wait ends with
    // false.
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    // Gives up after two minutes, the same bound the run helpers allow a child to finish.
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        if (!status.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = status.readAll();
        status.close();
        // The state follows the command name, which is in parentheses and may itself hold any character.
        const qsizetype end = line.lastIndexOf(')');
        // The state letter sits one space after the last closing parenthesis. For "1234 (a) b) T
        // 1", lastIndexOf finds the ')' at index 10, and index 12 holds "T", the stopped state.
        if (end >= 0 && line.mid(end + 2, 1) == "T")
            return true;
        QThread::msleep(10);
    }
    return false;
}

// Filled by finished() from a QProcess, so a child killed after the two-minute wait reports its
// crash status here.
struct ProcessRun {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray standardOutput;
    QByteArray standardError;
};

// A private home for each run, so the child never sees the user's settings, library, contacts or caches.
class StartupProcessTest : public ::testing::Test {
protected:
    // m_home is a fresh QTemporaryDir for every test, so no test sees files or locks another one
    // left.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // The runtime folder holds the lock of each library; the runtime folder must be owner-only.
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("runtime"))));
        // Qt checks that a runtime folder is owner-only and otherwise falls back elsewhere, as
        // UnreachableWindowTest::environment notes. Mode 0700 keeps the child on this folder.
        ASSERT_TRUE(QFile::setPermissions(path(QStringLiteral("runtime")),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    QString path(const QString& relative) const { return m_home.filePath(relative); }

    // Creates any missing parent folders. The QFile closes at scope exit, so the bytes are on disk
    // before the caller starts a child. A failing ASSERT here returns only from this helper, not
    // from the test.
    void write(const QString& relative, const QByteArray& bytes) const
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(relative)).absolutePath()));
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void grantContactsAccess() const
    {
        // The settings file the child reads under XDG_CONFIG_HOME. With it, the diagnostics report
        // raw value 3 and contactsReadAllowed = true instead of 0 and false.
        write(QStringLiteral("config/Morrowlark/Morrowlark.conf"),
              "[General]\nmorrowlark.contacts.accessGranted=true\n");
    }

    void addTwoContactCards() const
    {
        // Two cards in different vCard versions, one with a phone number and one with an e-mail,
        // which the diagnostics count as "fetchable contacts = 2".
        write(QStringLiteral("data/contacts/book/ana.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ana\r\nFN:Ana Lima\r\nTEL:+1 415 555 0100\r\nEND:VCARD\r\n");
        write(QStringLiteral("data/contacts/book/ben.vcf"),
              "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:ben\r\nFN:Ben Okafor\r\nEMAIL:ben@example.org\r\nEND:VCARD\r\n");
    }

    // `display` false removes every way of reaching a display, so a window would end the child at once.
    ProcessRun run(const QStringList& arguments, bool display, const QList<QPair<QString, QString>>& extra = {}) const
    {
        QProcess process;
        start(process, arguments, display, extra);
        // A child still running after two minutes is killed, and finished() then reports whatever
        // status the kill leaves.
        if (!process.waitForFinished(120000))
            process.kill();
        return finished(process);
    }

    // Waits again so it also serves processes started through start() alone. Both channels are
    // read only after the end, so they hold everything the child wrote.
    static ProcessRun finished(QProcess& process)
    {
        process.waitForFinished(120000);
        return {process.exitCode(), process.exitStatus(), process.readAllStandardOutput(),
                process.readAllStandardError()};
    }

    void start(QProcess& process, const QStringList& arguments, bool display,
               const QList<QPair<QString, QString>>& extra = {}) const
    {
        // Starts from this process's environment and takes out the display variables and the
        // session bus. QT_QPA_PLATFORM and the exit-after-first-paint flag are removed so they
        // reach the child only through `display` and `extra`.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "MORROWLARK_EXIT_AFTER_FIRST_PAINT",
                                 "DBUS_SESSION_BUS_ADDRESS"})
            environment.remove(QString::fromLatin1(name));
        // HOME and every XDG folder point into the temporary home, so settings, library, cache and
        // runtime sockets all land there.
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        if (display)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Inserted last so they override the defaults above, e.g. a second XDG_DATA_HOME for
        // another library or another XDG_RUNTIME_DIR.
        for (const auto& [name, value] : extra)
            environment.insert(name, value);
        process.setProcessEnvironment(environment);
        // The executable path is a string literal given at build time.
        process.start(QStringLiteral(MORROWLARK_EXECUTABLE), arguments);
        // Closing standard input gives the child end-of-file at once, so nothing in it can block
        // reading input.
        process.closeWriteChannel();
    }

    // Starts the application on this home's library and waits until it has opened it: the clean-up of its opening
    // removes a snapshot file that no conversation names. By then it holds the library's lock and, when it has a
    // usable runtime folder, answers later launches.
    void startWindow(QProcess& process, const QList<QPair<QString, QString>>& extra = {}) const
    {
        // A file in the snapshot folder under a name no conversation uses. Its disappearance is
        // the only sign the helper has that opening finished.
        const QString leftOver = QStringLiteral("data/Morrowlark/ImportedArchives/left-over.json");
        write(leftOver, "{}");
        start(process, {}, true, extra);
        ASSERT_TRUE(process.waitForStarted());
        // Polls every 50 ms for up to two minutes.
        for (int waited = 0; waited < 120000 && QFileInfo::exists(path(leftOver)); waited += 50)
            QThread::msleep(50);
        // If the file is still there, the child never opened the library; its standard error is
        // shown to say why.
        ASSERT_FALSE(QFileInfo::exists(path(leftOver))) << process.readAllStandardError().toStdString();
    }

    // Stops a started window where it is, as a busy or suspended process would be.
    static pid_t stop(QProcess& window)
    {
        // SIGSTOP cannot be caught or ignored, so the window freezes while still holding its lock
        // and socket until a SIGCONT arrives.
        const auto pid = static_cast<pid_t>(window.processId());
        EXPECT_EQ(::kill(pid, SIGSTOP), 0);
        EXPECT_TRUE(waitUntilStopped(pid));
        return pid;
    }

    // The child reads this flag to print "first paint" and end after painting once, whether it
    // painted a window or an alert.
    static QList<QPair<QString, QString>> exitAfterFirstPaint()
    {
        return {{QStringLiteral("MORROWLARK_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1")}};
    }

    // Uses LibraryLock::fileName(), so the tests look at the same path the application locks
    // inside the library folder.
    QString lockFile() const { return QDir(path(QStringLiteral("data/Morrowlark"))).filePath(LibraryLock::fileName()); }

    // A launch while the library's lock is held by a live process it cannot hand over to: the alert, status 1.
    void launchBesideAHolder(const QByteArray& alert, const QList<QPair<QString, QString>>& extra = {}) const
    {
        // The holder is started by the caller; this launch gets display and the exit flag plus any
        // extra runtime settings.
        const ProcessRun result = run({}, true, exitAfterFirstPaint() + extra);
        expectAlertInsteadOfAWindow(result, alert);
    }

    static void expectAlertInsteadOfAWindow(const ProcessRun& result, const QByteArray& alert)
    {
        // Exit status normal with code 1 is how a launch that gave up ends, as opposed to 0 for a
        // hand-over or a window.
        EXPECT_EQ(result.exitStatus, QProcess::NormalExit) << result.standardError.toStdString();
        EXPECT_EQ(result.exitCode, 1) << result.standardError.toStdString();
        // The alert, not a window, was painted.
        EXPECT_EQ(result.standardOutput, "first paint\n");
        // contains rather than equality, because standard error may carry other log lines around
        // the alert.
        EXPECT_TRUE(result.standardError.contains(alert)) << result.standardError.toStdString();
    }

    QTemporaryDir m_home;
};

// The exact alert texts the child writes to standard error, matched byte for byte, escapes
// included.
const QByteArray notAnswering = "Morrowlark is already open on this library but isn\xE2\x80\x99t answering. Wait for "
                                "it to respond, or quit it, then open Morrowlark again.\n";
const QByteArray inAnotherSession = "Morrowlark is already open on this library in another session. Use it in that "
                                    "session, or quit it there, then open Morrowlark again.\n";
// Only ever checked for absence: none of the runs here has an earlier account to move.
const QByteArray migrationLine = "Legacy Morrowlarker \xE2\x86\x92 Morrowlark migration complete.";

// One diagnostic switch run: its arguments, whether the settings grant contacts access, and the
// whole expected standard output.
struct DiagnosticCase {
    const char* name;
    QStringList arguments;
    bool accessGranted;
    QByteArray output;
};

class DiagnosticsTest : public StartupProcessTest, public ::testing::WithParamInterface<DiagnosticCase> {};

// Runs with display false, so any attempt to open a window would end the child. Exit 0 with
// exactly the expected lines shows the switch finished without one.
TEST_P(DiagnosticsTest, PrintsItsLinesWithoutADisplayAndEndsWithZero)
{
    const DiagnosticCase& diagnostic = GetParam();
    addTwoContactCards();
    if (diagnostic.accessGranted)
        grantContactsAccess();
    const ProcessRun result = run(diagnostic.arguments, false);
    EXPECT_EQ(result.exitStatus, QProcess::NormalExit) << result.standardError.toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    // Compared as std::string so gtest prints a readable difference when the lines differ.
    EXPECT_EQ(result.standardOutput.toStdString(), diagnostic.output.toStdString());
}

// Every count is zero because the fresh home has no imported conversations yet.
const QByteArray auditReport = "suffix10-audit: threads audited: 0\n"
                               "suffix10-audit: phone handles audited: 0\n"
                               "suffix10-audit: handles whose resolution depended on the removed suffix-10 "
                               "fallback: 0\n"
                               "suffix10-audit: threads affected: 0\n";

// The last argument names each instance after its case's name field, which must be a valid gtest
// name.
INSTANTIATE_TEST_SUITE_P(
    Switches, DiagnosticsTest,
    ::testing::Values(DiagnosticCase{"contactsStatus",
                                     {QStringLiteral("--contacts-status")},
                                     false,
                                     "contacts-status: authorizationStatus.rawValue = 0\n"
                                     "contacts-status: contactsReadAllowed = false\n"
                                     "contacts-status: fetchable contacts = 2\n"},
                      // The contacts switch wins: the audit is not even looked at.
                      DiagnosticCase{"contactsStatusBeforeAudit",
                                     {QStringLiteral("--audit-suffix10"), QStringLiteral("--contacts-status")},
                                     true,
                                     "contacts-status: authorizationStatus.rawValue = 3\n"
                                     "contacts-status: contactsReadAllowed = true\n"
                                     "contacts-status: fetchable contacts = 2\n"},
                      DiagnosticCase{
                          "auditWithoutAccess",
                          {QStringLiteral("--audit-suffix10")},
                          false,
                          "suffix10-audit: Contacts access not authorized (CNAuthorizationStatus raw=0) \xE2\x80\x94 "
                          "nothing to audit (legacy and strict both resolve no contacts without access).\n"},
                      DiagnosticCase{"audit", {QStringLiteral("--audit-suffix10")}, true, auditReport},
                      DiagnosticCase{"auditReveal",
                                     {QStringLiteral("--audit-suffix10-reveal")},
                                     true,
                                     auditReport + "suffix10-audit: no affected threads to reveal.\n"}),
    [](const ::testing::TestParamInfo<DiagnosticCase>& param) { return std::string(param.param.name); });

// A file where the library folder should go makes the store's initialisation fail before any
// window.
TEST_F(StartupProcessTest, ALibraryThatCannotBeOpenedEndsWithTheAlertAndStatusOne)
{
    // A file where the library folder belongs.
    write(QStringLiteral("data/Morrowlark"), "not a folder");
    const ProcessRun result = run({}, true, exitAfterFirstPaint());
    EXPECT_EQ(result.exitStatus, QProcess::NormalExit) << result.standardError.toStdString();
    EXPECT_EQ(result.exitCode, 1) << result.standardError.toStdString();
    // The alert, not the window, was the first thing painted.
    EXPECT_EQ(result.standardOutput, "first paint\n");
    // Only the start of the log line is matched; the path of the folder that could not be created
    // follows the backtick.
    const QByteArray logLine =
        "ArchiveStore init failed: Could not create the folder `" + path(QStringLiteral("data/Morrowlark")).toUtf8();
    EXPECT_TRUE(result.standardError.contains(logLine)) << result.standardError.toStdString();
    // After the failed initialisation, no migration is reported.
    EXPECT_FALSE(result.standardError.contains(migrationLine)) << result.standardError.toStdString();
}

TEST_F(StartupProcessTest, ANormalStartPaintsTheWelcomeScreenAndEmptiesTheCacheFolder)
{
    // A stale thumbnail in the cache folder, which a normal start must remove along with
    // everything else there.
    write(QStringLiteral("cache/Morrowlark/Morrowlark/thumbnails/old.png"), "stale");
    // An argument that only begins like a switch starts the application normally.
    const ProcessRun result = run({QStringLiteral("--contacts-status=1")}, true, exitAfterFirstPaint());
    EXPECT_EQ(result.exitStatus, QProcess::NormalExit) << result.standardError.toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(result.standardOutput, "first paint\n");
    // The whole cache folder is gone, not just the stale file.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("cache/Morrowlark/Morrowlark"))));
    // A normal start creates the library's database file.
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("data/Morrowlark/morrowlark.sqlite"))).isFile());
    // A new account has nothing of the earlier name's to move.
    EXPECT_FALSE(result.standardError.contains(migrationLine)) << result.standardError.toStdString();
}

// The first process holds the library and answers; the second should hand over to it instead of
// opening a window.
TEST_F(StartupProcessTest, ASecondLaunchOnTheSameLibraryBringsTheFirstForwardAndEndsWithZero)
{
    QProcess first;
    startWindow(first);
    // Were a second window opened, its first paint would print and end it.
    const ProcessRun second = run({}, true, exitAfterFirstPaint());
    EXPECT_EQ(second.exitStatus, QProcess::NormalExit) << second.standardError.toStdString();
    EXPECT_EQ(second.exitCode, 0) << second.standardError.toStdString();
    // Empty output with code 0 means the second launch painted nothing and ended after handing
    // over.
    EXPECT_EQ(second.standardOutput, QByteArray());
    EXPECT_EQ(first.state(), QProcess::Running);

    // The diagnostics never hand over, and a library elsewhere opens a window of its own.
    const ProcessRun diagnostic = run({QStringLiteral("--contacts-status")}, false);
    EXPECT_EQ(diagnostic.exitCode, 0) << diagnostic.standardError.toStdString();
    EXPECT_TRUE(diagnostic.standardOutput.startsWith("contacts-status: ")) << diagnostic.standardOutput.toStdString();
    QList<QPair<QString, QString>> otherLibrary = exitAfterFirstPaint();
    // Appended after the exit flag, this XDG_DATA_HOME points at a different library folder, whose
    // lock is free, so that launch paints its own window.
    otherLibrary.append({QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("other-data"))});
    const ProcessRun elsewhere = run({}, true, otherLibrary);
    EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.standardError.toStdString();
    EXPECT_EQ(elsewhere.standardOutput, "first paint\n");

    // terminate sends SIGTERM, letting the first process end normally so its log reaches standard
    // error.
    first.terminate();
    const ProcessRun firstRun = finished(first);
    // The log line shows the second launch's request reached the first process.
    EXPECT_TRUE(firstRun.standardError.contains("Another launch on this library asked for this window"))
        << firstRun.standardError.toStdString();
}

TEST_F(StartupProcessTest, ALockThatNoLiveProcessHoldsIsTakenOver)
{
    QProcess crashed;
    startWindow(crashed);
    // SIGKILL gives the process no chance to clean up, so its lock file stays behind.
    crashed.kill();
    crashed.waitForFinished();
    // The file still exists, so the takeover below has to rest on no live process holding the
    // lock, not on the file being gone.
    ASSERT_TRUE(QFileInfo::exists(lockFile()));
    const ProcessRun afterCrash = run({}, true, exitAfterFirstPaint());
    EXPECT_EQ(afterCrash.exitCode, 0) << afterCrash.standardError.toStdString();
    EXPECT_EQ(afterCrash.standardOutput, "first paint\n");
}

TEST_F(StartupProcessTest, ALaunchBesideAStoppedWindowEndsWithStatusOneAndItsRequestDiesWithIt)
{
    QProcess first;
    startWindow(first);
    // Frozen, the window still holds the lock but cannot answer the launch.
    const pid_t pid = stop(first);
    // A snapshot the window wrote aside and has yet to rename, which opening the library would remove.
    const QString snapshot = QStringLiteral("data/Morrowlark/ImportedArchives/writing.json.Wq81Zt");
    write(snapshot, "{}");

    launchBesideAHolder(notAnswering);
    // The snapshot survives, so the alerted launch never opened the library, since opening would
    // have removed it.
    EXPECT_TRUE(QFileInfo::exists(path(snapshot)));
    // The diagnostics never wait for the window.
    const ProcessRun diagnostic = run({QStringLiteral("--contacts-status")}, false);
    // Exit 0 while the holder is frozen shows the diagnostics neither waited for it nor handed
    // over.
    EXPECT_EQ(diagnostic.exitCode, 0) << diagnostic.standardError.toStdString();

    // Free again, the window finds the request of the launch that gave up, and stays where it is; a launch now is
    // answered.
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    // After SIGCONT the window answers again: empty output with code 0 means this launch handed
    // over.
    const ProcessRun later = run({}, true, exitAfterFirstPaint());
    EXPECT_EQ(later.exitCode, 0) << later.standardError.toStdString();
    EXPECT_EQ(later.standardOutput, QByteArray());
    first.terminate();
    const ProcessRun firstRun = finished(first);
    // Exactly one log line: only the later launch's request is acted on, and the one left by the
    // launch that gave up is not.
    EXPECT_EQ(firstRun.standardError.count("Another launch on this library asked for this window"), 1)
        << firstRun.standardError.toStdString();
}

// What a cleaner, a sync tool or the user does to the lock file under a running window.
enum class LockFileFate { removed, replacedByALink };

// Each run deletes the lock file under a running window, and for replacedByALink puts a symbolic
// link in its place.
class LockFileUnderAWindowTest : public StartupProcessTest, public ::testing::WithParamInterface<LockFileFate> {};

TEST_P(LockFileUnderAWindowTest, ASecondLaunchStillHandsOverWithoutOpeningTheLibrary)
{
    QProcess first;
    startWindow(first);
    ASSERT_TRUE(QFile::remove(lockFile()));
    const bool link = GetParam() == LockFileFate::replacedByALink;
    if (link) {
        // The link points at a path in the home that does not exist, so it dangles.
        ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere")), lockFile()));
    }

    // Had it opened the library, its first paint would have printed.
    const ProcessRun second = run({}, true, exitAfterFirstPaint());
    EXPECT_EQ(second.exitCode, 0) << second.standardError.toStdString();
    EXPECT_EQ(second.standardOutput, QByteArray());
    // Nor did it make a lock file of its own: there is none, or only the link, to nothing.
    EXPECT_EQ(QFileInfo(lockFile()).isSymLink(), link);
    // exists follows links, so it is false both with no entry and with the dangling link. The
    // second launch created no lock file of its own.
    EXPECT_FALSE(QFileInfo::exists(lockFile()));
    first.terminate();
    const ProcessRun firstRun = finished(first);
    EXPECT_EQ(firstRun.standardError.count("Another launch on this library asked for this window"), 1)
        << firstRun.standardError.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Fates, LockFileUnderAWindowTest,
                         ::testing::Values(LockFileFate::removed, LockFileFate::replacedByALink),
                         [](const ::testing::TestParamInfo<LockFileFate>& param) {
                             // Gives the two instances readable names.
                             return param.param == LockFileFate::removed ? "removed" : "replacedByALink";
                         });

TEST_F(StartupProcessTest, ALaunchWhileTheWindowIsClosingSaysSoAndOpensTheLibraryOnceThatProcessHasEnded)
{
    QProcess closing;
    closing.start(QStringLiteral(MORROWLARK_CLOSING_WINDOW_STAND_IN),
                  {path(QStringLiteral("data/Morrowlark")), path(QStringLiteral("runtime"))});
    // Waits until a whole line has arrived, or until a read produces nothing within the guard
    // time.
    while (!closing.canReadLine() && closing.waitForReadyRead(TestSupport::hangGuardMilliseconds)) {
    }
    ASSERT_EQ(closing.readLine(), "closing\n") << closing.readAllStandardError().toStdString();

    QProcess launch;
    start(launch, {}, true, exitAfterFirstPaint());
    const QByteArray said = "Morrowlark is still closing on this library\xE2\x80\xA6 It will open again as soon as "
                            "it\xE2\x80\x99s done. Choose Cancel to leave it closed.\n";
    // waitForReadyRead wakes on the current read channel, so switching to standard error makes the
    // loop below wake when the alert is written.
    launch.setReadChannel(QProcess::StandardError);
    QByteArray standardError;
    // Collects standard error until the alert appears or a read produces nothing within the guard
    // time.
    while (!standardError.contains(said) && launch.waitForReadyRead(TestSupport::hangGuardMilliseconds))
        standardError += launch.readAllStandardError();
    ASSERT_TRUE(standardError.contains(said)) << standardError.toStdString();
    // It waits, with nothing painted but the alert, which ends nothing.
    EXPECT_EQ(launch.state(), QProcess::Running);
    EXPECT_EQ(launch.readAllStandardOutput(), QByteArray());

    closing.write("\n");
    closing.closeWriteChannel();
    const ProcessRun standIn = finished(closing);
    EXPECT_EQ(standIn.exitCode, 0) << standIn.standardError.toStdString();
    const ProcessRun launched = finished(launch);
    EXPECT_EQ(launched.exitCode, 0) << launched.standardError.toStdString();
    EXPECT_EQ(launched.standardOutput, "first paint\n");
    // "answering" occurs only in the not-answering alert, so its absence shows the closing holder
    // was never reported as unresponsive.
    EXPECT_FALSE((standardError + launched.standardError).contains("answering"))
        << (standardError + launched.standardError).toStdString();
    // What the closing process imported is in the library the launch then opened.
    ArchiveStore store(path(QStringLiteral("data/Morrowlark")));
    EXPECT_EQ(store.loadThreadSummaries(LibraryFilters()).result().size(), 1);
}

TEST_F(StartupProcessTest, TheAuditBesideAStoppedWindowReadsTheLibraryAndLeavesTheSnapshotInFlight)
{
    grantContactsAccess();
    addTwoContactCards();
    {
        ArchiveStore store(path(QStringLiteral("data/Morrowlark")));
        ParsedArchivePayload payload;
        payload.archive.id = QStringLiteral("chat-ana");
        payload.archive.title = QStringLiteral("Ana");
        payload.archive.participants = {{QStringLiteral("+1 415 555 0100"), QStringLiteral("+1 415 555 0100")},
                                        {QStringLiteral("you"), QStringLiteral("You")}};
        ImportedMessage message;
        message.id = QStringLiteral("m1");
        message.senderID = QStringLiteral("+1 415 555 0100");
        message.senderDisplayName = message.senderID;
        message.bodyText = QStringLiteral("hello");
        // A fixed timestamp keeps the imported message the same on every run.
        message.timestamp = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        payload.archive.messages = {message};
        payload.rawData = "{}";
        // Waits for the import so the conversation is written before the store goes out of scope.
        store.importArchive(payload).waitForFinished();
    }
    QProcess first;
    startWindow(first);
    // The window is frozen while holding the lock, so the audit below cannot hand over to it.
    stop(first);
    // Written aside under the name the store gives a snapshot until it renames it into place.
    const QString inFlight = QStringLiteral("data/Morrowlark/ImportedArchives/chat-ana.json.k2PmX7");
    write(inFlight, "{}");

    // With access granted and the library holding one thread with one phone handle, the audit
    // counts 1 and 1, and none affected.
    const ProcessRun audit = run({QStringLiteral("--audit-suffix10-reveal")}, false);
    EXPECT_EQ(audit.exitCode, 0) << audit.standardError.toStdString();
    EXPECT_EQ(audit.standardOutput.toStdString(),
              "suffix10-audit: threads audited: 1\n"
              "suffix10-audit: phone handles audited: 1\n"
              "suffix10-audit: handles whose resolution depended on the removed suffix-10 fallback: 0\n"
              "suffix10-audit: threads affected: 0\n"
              "suffix10-audit: no affected threads to reveal.\n");
    // The in-flight snapshot survives, so the audit read the library without running the opening
    // clean-up that removes such files.
    EXPECT_TRUE(QFileInfo::exists(path(inFlight)));

    // SIGKILL ends even a stopped process, whereas SIGTERM would stay pending until it was
    // continued.
    first.kill();
    first.waitForFinished();
}

TEST_F(StartupProcessTest, ALaunchWhileAnotherProcessHoldsTheLockWithoutListeningNeverOpensTheLibrary)
{
    // This test process takes the lock itself and answers nothing, so the child finds a holder it
    // cannot reach.
    LibraryLock held;
    ASSERT_EQ(held.tryTake(path(QStringLiteral("data/Morrowlark"))), LibraryLock::Result::taken);
    launchBesideAHolder(inAnotherSession);
    // No database file: the launch never opened the library.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("data/Morrowlark/morrowlark.sqlite"))));
    LibraryLock other;
    // Taking the lock again still reports heldElsewhere, so the launch did not take the lock over.
    EXPECT_EQ(other.tryTake(path(QStringLiteral("data/Morrowlark"))), LibraryLock::Result::heldElsewhere);
}

// The runtime folder of a launch: its own, another one, or one it cannot use.
enum class Runtime { own, another, aFile, anotherUsers };

struct UnreachableCase {
    const char* name;
    Runtime window;
    Runtime launch;
};

// Each case sets up runtime folders for the window and for the launch so that the launch cannot
// reach the window's socket.
class UnreachableWindowTest : public StartupProcessTest, public ::testing::WithParamInterface<UnreachableCase> {
protected:
    // Qt falls back from an unusable XDG_RUNTIME_DIR to runtime-<user> in the temporary folder, so both are spoiled.
    QList<QPair<QString, QString>> environment(Runtime runtime)
    {
        // The user name makes up the runtime-<user> fallback folder under TMPDIR.
        const QString user = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
        switch (runtime) {
        case Runtime::own:
            return {};
        case Runtime::another:
            // A separate owner-only folder gives the launch a runtime folder of its own that holds
            // no socket of the window's.
            ownerOnlyFolder(QStringLiteral("runtime-2"));
            return {{QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime-2"))}};
        case Runtime::aFile:
            // Plain files both where XDG_RUNTIME_DIR points and where Qt's fallback would be, so
            // neither can serve as a folder.
            write(QStringLiteral("file-runtime"), "");
            write(QStringLiteral("file-tmp/runtime-") + user, "");
            return {{QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("file-runtime"))},
                    {QStringLiteral("TMPDIR"), path(QStringLiteral("file-tmp"))}};
        case Runtime::anotherUsers:
            // Both the XDG folder and the fallback are given to another user, so neither can be
            // used by this user.
            for (const QString& folder :
                 {QStringLiteral("foreign-runtime"), QStringLiteral("foreign-tmp/runtime-") + user}) {
                ownerOnlyFolder(folder);
                // Giving a folder away needs privileges. A failure sets m_skip, so the test skips
                // instead of running with folders this user still owns.
                if (::chown(QFile::encodeName(path(folder)).constData(), 65534, 65534) != 0)
                    m_skip = true;
            }
            return {{QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("foreign-runtime"))},
                    {QStringLiteral("TMPDIR"), path(QStringLiteral("foreign-tmp"))}};
        }
        // Reached only for a value outside the enumeration.
        return {};
    }

    void ownerOnlyFolder(const QString& relative) const
    {
        ASSERT_TRUE(QDir().mkpath(path(relative)));
        ASSERT_TRUE(QFile::setPermissions(path(relative),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    bool m_skip = false;
};

TEST_P(UnreachableWindowTest, ALaunchWithoutASocketToTheWindowOnItsLibrarySaysItIsInAnotherSessionAndEndsWithOne)
{
    const UnreachableCase& unreachable = GetParam();
    // Both environments are built before the skip check, because only environment() discovers
    // whether chown failed.
    const QList<QPair<QString, QString>> windowEnvironment = environment(unreachable.window);
    const QList<QPair<QString, QString>> launchEnvironment = environment(unreachable.launch);
    if (m_skip)
        GTEST_SKIP() << "only the super-user can give a folder to another user";
    QProcess first;
    startWindow(first, windowEnvironment);
    launchBesideAHolder(inAnotherSession, launchEnvironment);
    // The launch that gave up left the holder running.
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    first.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(
    RuntimeFolders, UnreachableWindowTest,
    ::testing::Values(UnreachableCase{"anotherRuntimeFolder", Runtime::own, Runtime::another},
                      UnreachableCase{"aFileForTheRuntimeFolder", Runtime::aFile, Runtime::aFile},
                      UnreachableCase{"aRuntimeFolderOfAnotherUser", Runtime::anotherUsers, Runtime::anotherUsers}),
    [](const ::testing::TestParamInfo<UnreachableCase>& param) { return std::string(param.param.name); });

// Each case pairs a way of spoiling the lock file with the text the alert prints after the file's
// name and how many launches race on it.
struct BrokenLockCase {
    const char* name;
    UnusableLockFile::Kind kind;
    // What the alert says after the lock file's name.
    QByteArray said;
    // How many launches start at once.
    int launches;
};

class BrokenLockFileTest : public StartupProcessTest, public ::testing::WithParamInterface<BrokenLockCase> {
protected:
    // The folder itself and each entry in it with its kind and mode, links not followed.
    static QStringList state(const QString& folder)
    {
        // Starts with "." so the folder's own mode is recorded too.
        QStringList entries{QStringLiteral(".")};
        entries += QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (QString& entry : entries) {
            struct stat status {};
            ::lstat(QFile::encodeName(QDir(folder).filePath(entry)).constData(), &status);
            // lstat records a link as a link, not as its target. A folder with mode 0700, for
            // example, is recorded as "40700".
            entry += QLatin1Char(' ') + QString::number(status.st_mode, 8);
        }
        return entries;
    }
};

TEST_P(BrokenLockFileTest, LaunchesAtOnceAllEndWithTheAlertAndLeaveTheLibraryFolderAsItWas)
{
    const QString folder = path(QStringLiteral("data/Morrowlark"));
    // An owner-only library folder, created before the lock file is spoiled.
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // Spoils the lock file's path in the case's way. holds() false means it could not, which the
    // skip message puts down to the super-user.
    const UnusableLockFile spoiled(lockFile(), GetParam().kind);
    if (!spoiled.holds())
        GTEST_SKIP() << "nothing keeps the super-user out here: no immutable flag can be set";
    // Taken after spoiling, so the comparison below sees any change the launches make.
    const QStringList before = state(folder);

    // Without the lock nothing tells one launch from another, so none of them may open the library.
    std::vector<std::unique_ptr<QProcess>> processes;
    // All launches are started before any is waited on, so they overlap; the dangling link case
    // races twenty of them.
    for (int launch = 0; launch < GetParam().launches; ++launch) {
        processes.push_back(std::make_unique<QProcess>());
        start(*processes.back(), {}, true, exitAfterFirstPaint());
    }
    const QByteArray alert = "Morrowlark couldn\xE2\x80\x99t open your library. The library\xE2\x80\x99s lock file "
                             "\xE2\x80\x9C" +
                             QFile::encodeName(lockFile()) + "\xE2\x80\x9D " + GetParam().said;
    // Every launch must end with the alert and code 1; none may paint a window.
    for (const auto& process : processes)
        expectAlertInsteadOfAWindow(finished(*process), alert);
    // Same entries with the same modes: no launch created, removed or changed anything in the
    // library folder.
    EXPECT_EQ(state(folder), before);
}

INSTANTIATE_TEST_SUITE_P(
    States, BrokenLockFileTest,
    ::testing::Values(
        BrokenLockCase{"danglingLink", UnusableLockFile::Kind::danglingLink, "is a symbolic link.\n", 20},
        BrokenLockCase{"linkToAFile", UnusableLockFile::Kind::linkToAFile, "is a symbolic link.\n", 2},
        BrokenLockCase{"folder", UnusableLockFile::Kind::folder, "is a folder.\n", 2},
        BrokenLockCase{"noPermissions", UnusableLockFile::Kind::noPermissions, "can\xE2\x80\x99t be opened: ", 2},
        BrokenLockCase{"readOnlyFolder", UnusableLockFile::Kind::readOnlyFolder, "can\xE2\x80\x99t be created: ", 2}),
    [](const ::testing::TestParamInfo<BrokenLockCase>& param) { return std::string(param.param.name); });

TEST_F(StartupProcessTest, TheLaunchCacheWipeKeepsAPrivateCopyAnotherProcessIsUsing)
{
    // Another library's process shares the cache folder and is importing from its private copy.
    const QString inUse = QStringLiteral("cache/Morrowlark/Morrowlark/MorrowlarkMessagesImport-1");
    // The copy another process is using; the folder is locked below.
    write(inUse + QStringLiteral("/chat.db"), "copy");
    // A copy nothing holds, which the launch's cache wipe should remove.
    write(QStringLiteral("cache/Morrowlark/Morrowlark/MorrowlarkMessagesImport-2/chat.db"), "left over");
    const int lock = FolderLock::tryLock(path(inUse));
    // tryLock returns a descriptor of at least 0 when it took the lock. Closing it after the run
    // releases the lock.
    ASSERT_GE(lock, 0);
    const ProcessRun result = run({}, true, exitAfterFirstPaint());
    ::close(lock);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    // The locked copy survives the wipe while the unlocked one is removed.
    EXPECT_TRUE(QFileInfo::exists(path(inUse + QStringLiteral("/chat.db"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("cache/Morrowlark/Morrowlark/MorrowlarkMessagesImport-2"))));
}

} // namespace
