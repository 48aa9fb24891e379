/*
 * Takes the version for JSON exports from the build configuration, or "1.0" when that is empty.
 */
#include "Export/ThreadJSONExportAppVersion.h"

#include "BuildConfig.h"

QString ThreadJSONExportAppVersion::current()
{
    return fromBuildVersion(QString::fromUtf8(BuildConfig::version));
}

QString ThreadJSONExportAppVersion::fromBuildVersion(const QString& buildVersion)
{
    return buildVersion.isEmpty() ? QStringLiteral("1.0") : buildVersion;
}
