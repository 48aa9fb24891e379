#pragma once

#include <QDBusConnection>
#include <optional>

// Whether the user asked the desktop for less motion, read from the settings portal's
// org.gnome.desktop.interface enable-animations; without a portal motion stays on.
namespace MotionPreference {

// Read once per process from the session bus.
bool reduceMotion();
// The portal's enable-animations on the given bus; nothing when no portal answers with a Boolean.
std::optional<bool> readEnableAnimations(const QDBusConnection& bus);

} // namespace MotionPreference
