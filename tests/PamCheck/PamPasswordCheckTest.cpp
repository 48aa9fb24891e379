/*
 * Tests the PAM password check end to end by running an external probe program under pam_wrapper,
 * preloaded so that it reads service files from a temporary folder. Each test's SetUp creates that
 * folder with an empty pam.d and a pam_matrix password file. The file gives the current user the
 * password "secret" for the service morrowlark. A test then writes the morrowlark stack with
 * writeService and calls runProbe, which feeds a password on standard input and returns the
 * probe's trimmed output, one result name. The last test uses PamPasswordCheck directly.
 */
#include "Platform/PamPasswordCheck.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

QString userName()
{
    const passwd* entry = getpwuid(getuid());
    // getpwuid can return null; the name is then empty and SetUp stops the test at once.
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

bool writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    // Succeeds only if every UTF-8 byte is written. Truncation lets a test replace the password
    // file that SetUp wrote.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) == text.toUtf8().size();
}

struct ProbeRun {
    std::string output;
    std::string errors;
};

// Each run gets its own service folder: pam_wrapper copies the folder once, when it is loaded.
class PamPasswordCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("pam.d")));
        ASSERT_FALSE(userName().isEmpty());
        // Each line is user:password:service, and the third field names the service the account
        // may use, as the later account test relies on.
        ASSERT_TRUE(writeFile(passdbPath(), userName() + QStringLiteral(":secret:morrowlark\n")));
    }

    QString serviceDirectory() const { return m_folder.filePath(QStringLiteral("pam.d")); }
    QString passdbPath() const { return m_folder.filePath(QStringLiteral("passdb")); }

    // Module lines with MATRIX standing for pam_matrix with our password file, PERMIT for pam_permit and DENY
    // for pam_deny.
    void writeService(QString lines) const
    {
        const QString matrix =
            QStringLiteral(MORROWLARK_PAM_WRAPPER_MODULE_DIR "/pam_matrix.so passdb=") + passdbPath();
        lines.replace(QStringLiteral("MATRIX"), matrix);
        lines.replace(QStringLiteral("PERMIT"), QStringLiteral(MORROWLARK_PAM_PERMIT_MODULE));
        lines.replace(QStringLiteral("DENY"), QStringLiteral(MORROWLARK_PAM_DENY_MODULE));
        ASSERT_TRUE(writeFile(QDir(serviceDirectory()).filePath(QStringLiteral("morrowlark")), lines));
    }

    ProbeRun runProbe(const QByteArray& password) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // These variables go to the probe process only, not to this test process.
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(MORROWLARK_PAM_WRAPPER_LIBRARY));
        environment.insert(QStringLiteral("PAM_WRAPPER"), QStringLiteral("1"));
        environment.insert(QStringLiteral("PAM_WRAPPER_SERVICE_DIR"), serviceDirectory());
        if (MORROWLARK_SANITIZED) {
            // The wrapper's deep binding and its place before the sanitizer runtime would stop both from working.
            environment.insert(QStringLiteral("PAM_WRAPPER_DISABLE_DEEPBIND"), QStringLiteral("1"));
            // pam_wrapper 1.1.4 (Debian 12) reads its deep-binding switch under uid_wrapper's name.
            environment.insert(QStringLiteral("UID_WRAPPER_DISABLE_DEEPBIND"), QStringLiteral("1"));
            const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
            // Appends to any existing sanitizer options, with a colon separator, instead of
            // replacing them.
            environment.insert(QStringLiteral("ASAN_OPTIONS"), asan +
                                                                   (asan.isEmpty() ? QString() : QStringLiteral(":")) +
                                                                   QStringLiteral("verify_asan_link_order=0"));
        }
        QProcess probe;
        probe.setProcessEnvironment(environment);
        // The service folder goes as the only argument and the password over standard input.
        // Closing the write channel gives the probe end of input, so it does not wait for more.
        probe.start(QStringLiteral(MORROWLARK_PAM_PROBE), {serviceDirectory()});
        probe.write(password);
        probe.closeWriteChannel();
        // Waits up to 60 seconds. The result travels on standard output, so a timeout, a crash or
        // a nonzero exit is a failure of its own, reported with the probe's standard error.
        const bool finished = probe.waitForFinished(60000);
        ProbeRun run{probe.readAllStandardOutput().trimmed().toStdString(), probe.readAllStandardError().toStdString()};
        EXPECT_TRUE(finished && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) << run.errors;
        return run;
    }

private:
    // QTemporaryDir removes the folder when the fixture is destroyed, so every test starts from a
    // fresh one.
    QTemporaryDir m_folder;
};

} // namespace

TEST_F(PamPasswordCheckTest, ResultsFollowWhatPamSaysAndTheConversationAllows)
{
    struct Case {
        const char* name;
        QString service;
        QByteArray password;
        std::string expected;
    };
    // Cases without an account line of their own share this one, so the account step passes for
    // the current user.
    const QString account = QStringLiteral("account required MATRIX\n");
    const Case cases[] = {
        {"right password", QStringLiteral("auth required MATRIX\n") + account, "secret", "authenticated"},
        {"wrong password", QStringLiteral("auth required MATRIX\n") + account, "secreT", "wrongPassword"},
        {"visible prompt", QStringLiteral("auth required MATRIX echo\n") + account, "secret", "failed"},
        // PAM itself succeeds here, because the refused prompt belongs to an optional module.
        {"visible prompt before the answered one",
         QStringLiteral("auth optional MATRIX echo\nauth required MATRIX\n") + account, "secret", "failed"},
        {"empty password to a stack that lets anyone in", QStringLiteral("auth required PERMIT\n") + account, "",
         "failed"},
        {"any password to a stack that lets anyone in", QStringLiteral("auth required PERMIT\n") + account, "x",
         "authenticated"},
        // An expired or locked account keeps its password; the account check after it says no.
        {"right password to an account the policy refuses",
         QStringLiteral("auth required MATRIX\naccount required DENY\n"), "secret", "accountRefused"},
        {"wrong password to an account the policy refuses",
         QStringLiteral("auth required MATRIX\naccount required DENY\n"), "secreT", "wrongPassword"},
        // Without an account stack of its own the service would fall back on "other", which this folder lacks.
        {"no account stack", QStringLiteral("auth required MATRIX\n"), "secret", "accountRefused"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The service file is rewritten for every case, and each probe is a new process, so
        // pam_wrapper copies the new stack each time.
        writeService(testCase.service);
        EXPECT_EQ(runProbe(testCase.password).output, testCase.expected);
    }
}

TEST_F(PamPasswordCheckTest, AnAccountPamDoesNotKnowCannotUnlock)
{
    // Overwrites SetUp's file so that the only account belongs to someone else. The test only
    // rules out authenticated, whichever failure is reported.
    ASSERT_TRUE(writeFile(passdbPath(), QStringLiteral("someone-else:secret:morrowlark\n")));
    writeService(QStringLiteral("auth required MATRIX\naccount required MATRIX\n"));
    EXPECT_NE(runProbe("secret").output, "authenticated");
}

TEST_F(PamPasswordCheckTest, AnAccountPamMayNotServeNowCannotUnlockWithItsPassword)
{
    // pam_matrix's account check lets a user use only the service named beside the password.
    ASSERT_TRUE(writeFile(passdbPath(), userName() + QStringLiteral(":secret:elsewhere\n")));
    writeService(QStringLiteral("auth required MATRIX\naccount required MATRIX\n"));
    EXPECT_EQ(runProbe("secret").output, "accountRefused");
}

TEST_F(PamPasswordCheckTest, WithoutTheServiceFileNothingIsAskedAndTheCheckIsNotInstalled)
{
    // "other" would answer for a missing service; here it would let anyone in.
    ASSERT_TRUE(writeFile(QDir(serviceDirectory()).filePath(QStringLiteral("other")),
                          QStringLiteral("auth required " MORROWLARK_PAM_PERMIT_MODULE "\n")));
    // No morrowlark file exists here, only an "other" that permits everyone. A notInstalled result
    // therefore shows that the check does not fall back on it.
    const ProbeRun run = runProbe("secret");
    EXPECT_EQ(run.output, "notInstalled");
    // Standard error must name the missing service file and must never contain the password.
    EXPECT_NE(run.errors.find(QDir(serviceDirectory()).filePath(QStringLiteral("morrowlark")).toStdString()),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(run.errors.find("secret"), std::string::npos);
}

TEST(PamPasswordCheck, ThePasswordIsWipedWhenTheCheckEnds)
{
    QTemporaryDir emptyServiceFolder;
    ASSERT_TRUE(emptyServiceFolder.isValid());
    // An empty folder has no morrowlark service, so the check reports notInstalled without asking
    // anything.
    const PamPasswordCheck check(emptyServiceFolder.path());
    QByteArray password("secret");
    EXPECT_EQ(check.check(password), PamPasswordCheck::Result::notInstalled);
    // The check clears the caller's buffer even on this early result.
    EXPECT_TRUE(password.isEmpty());
    // A default-constructed check reads the system folder.
    EXPECT_EQ(PamPasswordCheck().serviceDirectory(), QStringLiteral("/etc/pam.d"));
}
