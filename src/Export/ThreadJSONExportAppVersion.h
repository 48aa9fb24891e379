#pragma once

#include <QString>

// The version written into JSON exports.
class ThreadJSONExportAppVersion {
public:
    ThreadJSONExportAppVersion() = delete;

    // The build's short version, or "1.0" when the build gives none.
    static QString current();
    static QString fromBuildVersion(const QString& buildVersion);
};
