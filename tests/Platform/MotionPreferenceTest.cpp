/*
 * Serves a minimal settings portal on a private session bus and checks what MotionPreference
 * concludes from its answer. The portal returns the test's current value, wrapped twice, for every
 * Read whatever the key. Reduced motion is reported only for a real boolean false. With no portal
 * on the bus, the preference keeps not reduced and emits nothing. The test is skipped when no
 * private bus can be started.
 */
#include "Platform/MotionPreference.h"
#include "support/TestSupport.h"

#include "support/TestSessionBus.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <memory>

namespace {

// Stands for the desktop's settings portal on the test's bus.
class TestSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // The value every Read returns. It is set before each MotionPreference is built, so each one
    // reads the case's own answer.
    QVariant answer;

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        Q_UNUSED(nameSpace);
        Q_UNUSED(key);
        // Older portals wrap the value twice.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(answer)));
    }
};

} // namespace

TEST(MotionPreferenceTest, FollowsThePortalsEnableAnimations)
{
    TestSessionBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << bus.unavailableReason().toStdString();
    QDBusConnection portalSide = QDBusConnection::connectToBus(bus.address(), QStringLiteral("portal"));
    TestSettingsPortal portal;
    // Registered at the portal's usual object path and, below, under its well-known name, so the
    // client's calls arrive at this object.
    ASSERT_TRUE(portalSide.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                          QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portalSide.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    const QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("motion-client"));

    const struct {
        QVariant answer;
        bool reduced;
    } cases[] = {{false, true}, {true, false}, {QStringLiteral("false"), false}};
    for (const auto& entry : cases) {
        portal.answer = entry.answer;
        // Each case builds a fresh preference, so its reading comes from the portal's answer of
        // that moment and not from an earlier case.
        MotionPreference preference(client);
        QSignalSpy changed(&preference, &MotionPreference::changed);
        // Only a reduced answer changes the default and is waited for; the others get time to be misread.
        changed.wait(entry.reduced ? TestSupport::hangGuardMilliseconds : 500);
        EXPECT_EQ(preference.reduceMotion(), entry.reduced) << entry.answer.toString().toStdString();
    }
    // With the name gone, nothing answers the next preference. Within 300 ms it must neither
    // signal nor move off its default.
    portalSide.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    MotionPreference withoutPortal(client);
    QSignalSpy changed(&withoutPortal, &MotionPreference::changed);
    EXPECT_FALSE(changed.wait(300));
    EXPECT_FALSE(withoutPortal.reduceMotion());
    // Named connections stay registered in Qt until they are dropped by name, so both are removed
    // before the test ends.
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    QDBusConnection::disconnectFromBus(QStringLiteral("motion-client"));
}

#include "MotionPreferenceTest.moc"
