#pragma once

#include <QString>
#include <functional>
#include <optional>

// The user's consent to read their contacts, asked once and kept in the settings. Status numbers are the
// ones the diagnostics print.
class ContactsAuthorization {
public:
    enum class Status : int { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, limited = 4 };

    // Shows the consent dialog with the usage text and returns whether the user allowed access.
    using AccessPrompt = std::function<bool(const QString& usageDescription)>;

    // Not determined until the user answered; restricted when the contacts folder exists but cannot be read.
    static Status authorizationStatus();

    // The usage text of the build configuration; absent when the build declares none.
    static std::optional<QString> usageDescription();

    // The application installs the dialog; without one nothing is ever shown.
    static void setAccessPrompt(AccessPrompt prompt);
    static bool hasAccessPrompt();

    // Asks the user when the answer is still open and keeps the answer. Restricted or answered: the current
    // answer without asking. Absent when the answer is open and no prompt is installed.
    static std::optional<bool> requestAccess();

    // The settings key of the user's answer.
    static QString consentSettingsKey();
};
