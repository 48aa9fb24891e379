#pragma once

#include <QString>
#include <optional>

// The application's own cache folder, emptied at every launch and quit. The wipe touches only a folder that
// is certainly ours: a named application's CacheLocation strictly inside the user's cache folder, reached
// without links.
class AppCacheFolder {
public:
    // The running application: its name and QStandardPaths' CacheLocation and GenericCacheLocation.
    AppCacheFolder();
    AppCacheFolder(QString applicationName, QString cacheLocation, QString genericCacheLocation);

    // The folder the wipe removes; absent when the rules above do not hold.
    std::optional<QString> path() const;

    // Removes the folder with everything in it, except a folder inside whose lock another process holds (a private
    // Messages copy in use). A link is removed as a link, never followed, whether it is the folder itself or anything
    // inside. True when something was removed; failures are otherwise ignored.
    bool clear() const;

private:
    QString m_applicationName;
    QString m_cacheLocation;
    QString m_genericCacheLocation;
};
