#pragma once

#include <QString>
#include <optional>

class QSettings;

// Where the Messages folder is: a remembered folder, else "Library/Messages" in the home folder.
struct MessagesStoreAutoDetectionResult {
    enum class Kind { ready, messagesFolderMissing };

    Kind kind = Kind::messagesFolderMissing;
    QString folder;

    static MessagesStoreAutoDetectionResult ready(const QString& folder) { return {Kind::ready, folder}; }
    static MessagesStoreAutoDetectionResult messagesFolderMissing(const QString& folder)
    {
        return {Kind::messagesFolderMissing, folder};
    }

    friend bool operator==(const MessagesStoreAutoDetectionResult&, const MessagesStoreAutoDetectionResult&) = default;
};

// Finds, remembers and forgets the Messages folder. The remembered folder is kept as its absolute path,
// which stands in for a security-scoped bookmark on this platform.
class MessagesStoreLocationResolver {
public:
    static constexpr const char* bookmarkKey = "morrowlark.messagesFolderBookmark";

    // settings must outlive the resolver.
    MessagesStoreLocationResolver(QString homeDirectory, QSettings& settings);

    MessagesStoreAutoDetectionResult autoDetectionResult() const;
    void rememberMessagesFolderAccess(const QString& path) const;
    bool hasSavedMessagesFolderAccess() const;
    void forgetMessagesFolderAccess() const;

    const QString& homeDirectory() const { return m_homeDirectory; }

private:
    std::optional<QString> restoredMessagesFolderURL() const;
    static void log(const QString& text);

    QString m_homeDirectory;
    QSettings* m_settings;
};
