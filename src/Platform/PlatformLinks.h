#pragma once

// Links into the desktop's settings. This desktop has no privacy panes for full disk access or contacts, so
// the buttons that would open them are hidden and opening them does nothing.
class PlatformLinks {
public:
    static bool canOpenFullDiskAccessSettings();
    static void openFullDiskAccessSettings();

    static bool canOpenContactsPrivacySettings();
    static void openContactsPrivacySettings();
};
