#pragma once

#include <QString>
#include <functional>
#include <optional>

// The user's consent to read their contacts, asked once and kept in the settings. Status numbers are the
// ones the diagnostics print.
class ContactsAuthorization {
public:
    enum class Status : int { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, limited = 4 };

    // Called once on the main thread: true for Allow, false for Don't Allow, absent when the question could not be
    // put to the user now (the library is locked).
    using Answer = std::function<void(std::optional<bool> allowed)>;
    // Puts the consent question with the usage text to the user and reports through `answer`, now or later.
    using AccessPrompt = std::function<void(const QString& usageDescription, Answer answer)>;

    // Not determined until the user answered; restricted when the contacts folder exists but cannot be read.
    static Status authorizationStatus();

    // The usage text of the build configuration; absent when the build declares none.
    static std::optional<QString> usageDescription();

    // The application installs the question; without one nothing is ever shown.
    static void setAccessPrompt(AccessPrompt prompt);
    static bool hasAccessPrompt();

    // Main thread. Asks the user when the answer is still open and keeps a real answer. Restricted or answered: the
    // current answer without asking. Absent when the answer is open and nothing could be asked.
    static void requestAccess(Answer done);

    // Drops a refusal, so that the next request asks again; an allowed or open answer stays as it is.
    static void forgetRefusal();

    // The settings key of the user's answer.
    static QString consentSettingsKey();
};
