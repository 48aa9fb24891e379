#pragma once

#include <QString>

// The private session bus of a test: the one the test script started (MORROWLARK_TEST_BUS_ADDRESS), else a
// dbus-daemon of its own, stopped by its PID when this object goes. Never the user's own session bus.
class TestSessionBus {
public:
    TestSessionBus();
    ~TestSessionBus();
    TestSessionBus(const TestSessionBus&) = delete;
    TestSessionBus& operator=(const TestSessionBus&) = delete;

    // Empty when no bus could be had; unavailableReason() then says why.
    const QString& address() const { return m_address; }
    const QString& unavailableReason() const { return m_unavailableReason; }

private:
    QString m_address;
    QString m_unavailableReason;
    qint64 m_ownDaemonPid = 0;
};
