#include "support/TestSessionBus.h"

#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <sys/types.h>

TestSessionBus::TestSessionBus()
{
    m_address = qEnvironmentVariable("MORROWLARK_TEST_BUS_ADDRESS");
    if (!m_address.isEmpty())
        return;
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_unavailableReason = QStringLiteral("dbus-daemon is not installed (package dbus)");
        return;
    }
    QProcess process;
    process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-pid"),
                           QStringLiteral("--print-address")});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_unavailableReason = QStringLiteral("dbus-daemon did not start: ") + QString::fromUtf8(process.readAll());
        return;
    }
    // The forked daemon prints its address and then its PID, one a line.
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QByteArray text = line.trimmed();
        bool isNumber = false;
        const qint64 pid = text.toLongLong(&isNumber);
        if (isNumber && pid > 0)
            m_ownDaemonPid = pid;
        else if (!text.isEmpty() && m_address.isEmpty())
            m_address = QString::fromUtf8(text);
    }
    if (m_address.isEmpty())
        m_unavailableReason = QStringLiteral("dbus-daemon printed no address");
}

TestSessionBus::~TestSessionBus()
{
    if (m_ownDaemonPid > 0)
        ::kill(static_cast<pid_t>(m_ownDaemonPid), SIGTERM);
}
