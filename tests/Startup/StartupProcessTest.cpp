#include "Platform/FolderLock.h"
#include "Platform/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Polls the process's state in /proc until the kernel has stopped it.
bool waitUntilStopped(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        if (!status.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = status.readAll();
        status.close();
        // The state follows the command name, which is in parentheses and may itself hold any character.
        const qsizetype end = line.lastIndexOf(')');
        if (end >= 0 && line.mid(end + 2, 1) == "T")
            return true;
        QThread::msleep(10);
    }
    return false;
}

struct ProcessRun {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray standardOutput;
    QByteArray standardError;
};

// A private home for each run, so the child never sees the user's settings, library, contacts or caches.
class StartupProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // The runtime folder holds the lock of each library; the runtime folder must be owner-only.
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("runtime"))));
        ASSERT_TRUE(QFile::setPermissions(path(QStringLiteral("runtime")),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    QString path(const QString& relative) const { return m_home.filePath(relative); }

    void write(const QString& relative, const QByteArray& bytes) const
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(relative)).absolutePath()));
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void grantContactsAccess() const
    {
        write(QStringLiteral("config/Morrowlark/Morrowlark.conf"),
              "[General]\nmorrowlark.contacts.accessGranted=true\n");
    }

    void addTwoContactCards() const
    {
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
        if (!process.waitForFinished(120000))
            process.kill();
        return finished(process);
    }

    static ProcessRun finished(QProcess& process)
    {
        process.waitForFinished(120000);
        return {process.exitCode(), process.exitStatus(), process.readAllStandardOutput(),
                process.readAllStandardError()};
    }

    void start(QProcess& process, const QStringList& arguments, bool display,
               const QList<QPair<QString, QString>>& extra = {}) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "MORROWLARK_EXIT_AFTER_FIRST_PAINT",
                                 "DBUS_SESSION_BUS_ADDRESS"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        if (display)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const auto& [name, value] : extra)
            environment.insert(name, value);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(MORROWLARK_EXECUTABLE), arguments);
        process.closeWriteChannel();
    }

    // Starts the application on this home's library and waits until it answers later launches.
    void startWindow(QProcess& process) const
    {
        start(process, {}, true);
        ASSERT_TRUE(process.waitForStarted());
        const QString socket =
            SingleInstance::socketPath(path(QStringLiteral("data/Morrowlark")), path(QStringLiteral("runtime")));
        for (int waited = 0; waited < 120000 && !QFileInfo::exists(socket); waited += 50)
            QThread::msleep(50);
        ASSERT_TRUE(QFileInfo::exists(socket)) << process.readAllStandardError().toStdString();
    }

    static QList<QPair<QString, QString>> exitAfterFirstPaint()
    {
        return {{QStringLiteral("MORROWLARK_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1")}};
    }

    QString lockFile() const
    {
        return SingleInstance::lockFilePath(path(QStringLiteral("data/Morrowlark")), path(QStringLiteral("runtime")));
    }

    // A launch while the library's lock is held by a live process that never answers it: the alert, status 1.
    void launchBesideAnUnansweringHolder() const
    {
        const ProcessRun result = run({}, true, exitAfterFirstPaint());
        EXPECT_EQ(result.exitStatus, QProcess::NormalExit) << result.standardError.toStdString();
        EXPECT_EQ(result.exitCode, 1) << result.standardError.toStdString();
        // The alert, not a window, was painted.
        EXPECT_EQ(result.standardOutput, "first paint\n");
        EXPECT_TRUE(result.standardError.contains(
            "Morrowlark is already open on this library but isn\xE2\x80\x99t answering. Wait for it to respond, or "
            "quit it, then open Morrowlark again.\n"))
            << result.standardError.toStdString();
    }

    QTemporaryDir m_home;
};

struct DiagnosticCase {
    const char* name;
    QStringList arguments;
    bool accessGranted;
    QByteArray output;
};

class DiagnosticsTest : public StartupProcessTest, public ::testing::WithParamInterface<DiagnosticCase> {};

TEST_P(DiagnosticsTest, PrintsItsLinesWithoutADisplayAndEndsWithZero)
{
    const DiagnosticCase& diagnostic = GetParam();
    addTwoContactCards();
    if (diagnostic.accessGranted)
        grantContactsAccess();
    const ProcessRun result = run(diagnostic.arguments, false);
    EXPECT_EQ(result.exitStatus, QProcess::NormalExit) << result.standardError.toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(result.standardOutput.toStdString(), diagnostic.output.toStdString());
}

const QByteArray auditReport = "suffix10-audit: threads audited: 0\n"
                               "suffix10-audit: phone handles audited: 0\n"
                               "suffix10-audit: handles whose resolution depended on the removed suffix-10 "
                               "fallback: 0\n"
                               "suffix10-audit: threads affected: 0\n";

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

TEST_F(StartupProcessTest, ALibraryThatCannotBeOpenedEndsWithTheAlertAndStatusOne)
{
    // A file where the library folder belongs.
    write(QStringLiteral("data/Morrowlark"), "not a folder");
    const ProcessRun result = run({}, true, exitAfterFirstPaint());
    EXPECT_EQ(result.exitStatus, QProcess::NormalExit) << result.standardError.toStdString();
    EXPECT_EQ(result.exitCode, 1) << result.standardError.toStdString();
    // The alert, not the window, was the first thing painted.
    EXPECT_EQ(result.standardOutput, "first paint\n");
    const QByteArray logLine =
        "ArchiveStore init failed: Could not create the folder `" + path(QStringLiteral("data/Morrowlark")).toUtf8();
    EXPECT_TRUE(result.standardError.contains(logLine)) << result.standardError.toStdString();
}

TEST_F(StartupProcessTest, ANormalStartPaintsTheWelcomeScreenAndEmptiesTheCacheFolder)
{
    write(QStringLiteral("cache/Morrowlark/Morrowlark/thumbnails/old.png"), "stale");
    // An argument that only begins like a switch starts the application normally.
    const ProcessRun result = run({QStringLiteral("--contacts-status=1")}, true, exitAfterFirstPaint());
    EXPECT_EQ(result.exitStatus, QProcess::NormalExit) << result.standardError.toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(result.standardOutput, "first paint\n");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("cache/Morrowlark/Morrowlark"))));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("data/Morrowlark/morrowlark.sqlite"))).isFile());
}

TEST_F(StartupProcessTest, ASecondLaunchOnTheSameLibraryBringsTheFirstForwardAndEndsWithZero)
{
    QProcess first;
    startWindow(first);
    // Were a second window opened, its first paint would print and end it.
    const ProcessRun second = run({}, true, exitAfterFirstPaint());
    EXPECT_EQ(second.exitStatus, QProcess::NormalExit) << second.standardError.toStdString();
    EXPECT_EQ(second.exitCode, 0) << second.standardError.toStdString();
    EXPECT_EQ(second.standardOutput, QByteArray());
    EXPECT_EQ(first.state(), QProcess::Running);

    // The diagnostics never hand over, and a library elsewhere opens a window of its own.
    const ProcessRun diagnostic = run({QStringLiteral("--contacts-status")}, false);
    EXPECT_EQ(diagnostic.exitCode, 0) << diagnostic.standardError.toStdString();
    EXPECT_TRUE(diagnostic.standardOutput.startsWith("contacts-status: ")) << diagnostic.standardOutput.toStdString();
    QList<QPair<QString, QString>> otherLibrary = exitAfterFirstPaint();
    otherLibrary.append({QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("other-data"))});
    const ProcessRun elsewhere = run({}, true, otherLibrary);
    EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.standardError.toStdString();
    EXPECT_EQ(elsewhere.standardOutput, "first paint\n");

    first.terminate();
    const ProcessRun firstRun = finished(first);
    EXPECT_TRUE(firstRun.standardError.contains("Another launch on this library asked for this window"))
        << firstRun.standardError.toStdString();
}

TEST_F(StartupProcessTest, ALockThatNoLiveProcessHoldsIsTakenOver)
{
    QProcess crashed;
    startWindow(crashed);
    crashed.kill();
    crashed.waitForFinished();
    ASSERT_TRUE(QFileInfo::exists(lockFile()));
    const ProcessRun afterCrash = run({}, true, exitAfterFirstPaint());
    EXPECT_EQ(afterCrash.exitCode, 0) << afterCrash.standardError.toStdString();
    EXPECT_EQ(afterCrash.standardOutput, "first paint\n");

    // A process that died while taking the lock leaves it empty, naming no holder.
    QFile empty(lockFile());
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const ProcessRun afterEmptyLock = run({}, true, exitAfterFirstPaint());
    EXPECT_EQ(afterEmptyLock.exitCode, 0) << afterEmptyLock.standardError.toStdString();
    EXPECT_EQ(afterEmptyLock.standardOutput, "first paint\n");
    EXPECT_FALSE(QFileInfo::exists(lockFile()));
}

TEST_F(StartupProcessTest, ALaunchBesideAStoppedWindowEndsWithStatusOneAndLeavesTheLibraryAlone)
{
    QProcess first;
    startWindow(first);
    const auto pid = static_cast<pid_t>(first.processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(waitUntilStopped(pid));
    // A snapshot the window wrote aside and has yet to rename, which opening the library would remove.
    const QString snapshot = QStringLiteral("data/Morrowlark/ImportedArchives/writing.json");
    write(snapshot, "{}");

    launchBesideAnUnansweringHolder();
    EXPECT_TRUE(QFileInfo::exists(path(snapshot)));
    // The diagnostics never wait for the window.
    const ProcessRun diagnostic = run({QStringLiteral("--contacts-status")}, false);
    EXPECT_EQ(diagnostic.exitCode, 0) << diagnostic.standardError.toStdString();

    first.kill();
    first.waitForFinished();
}

TEST_F(StartupProcessTest, ALaunchWhileAnotherProcessHoldsTheLockWithoutListeningNeverOpensTheLibrary)
{
    QLockFile held(lockFile());
    ASSERT_TRUE(held.tryLock(0));
    launchBesideAnUnansweringHolder();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("data/Morrowlark"))));
    // Not taken over: a launch that took the lock would have removed it when it ended.
    EXPECT_TRUE(QFileInfo::exists(lockFile()));
}

TEST_F(StartupProcessTest, TheLaunchCacheWipeKeepsAPrivateCopyAnotherProcessIsUsing)
{
    // Another library's process shares the cache folder and is importing from its private copy.
    const QString inUse = QStringLiteral("cache/Morrowlark/Morrowlark/MorrowlarkMessagesImport-1");
    write(inUse + QStringLiteral("/chat.db"), "copy");
    write(QStringLiteral("cache/Morrowlark/Morrowlark/MorrowlarkMessagesImport-2/chat.db"), "left over");
    const int lock = FolderLock::tryLock(path(inUse));
    ASSERT_GE(lock, 0);
    const ProcessRun result = run({}, true, exitAfterFirstPaint());
    ::close(lock);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path(inUse + QStringLiteral("/chat.db"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("cache/Morrowlark/Morrowlark/MorrowlarkMessagesImport-2"))));
}

} // namespace
