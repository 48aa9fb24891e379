#pragma once

#include <QDBusConnection>
#include <QObject>

// Whether the user asked the desktop for less motion, read from the settings portal's
// org.gnome.desktop.interface enable-animations. The answer arrives asynchronously; until then, and without a
// portal, motion stays on.
class MotionPreference : public QObject {
    Q_OBJECT

public:
    // The session bus's, created on first use on the main thread.
    static MotionPreference& shared();

    explicit MotionPreference(const QDBusConnection& bus, QObject* parent = nullptr);

    bool reduceMotion() const { return m_reduceMotion; }

signals:
    void changed(bool reduceMotion);

private:
    bool m_reduceMotion = false;
};
