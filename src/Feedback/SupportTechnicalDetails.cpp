#include "Feedback/SupportTechnicalDetails.h"

#include "BuildConfig.h"

#include <QSysInfo>
#include <sys/utsname.h>

namespace {

QString textOrUnknown(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("unknown") : text;
}

} // namespace

SupportTechnicalDetails SupportTechnicalDetails::current()
{
    utsname names{};
    const QByteArrayView machine =
        ::uname(&names) == 0 ? QByteArrayView(names.machine, sizeof names.machine) : QByteArrayView("unknown");
    return gathered(QString::fromUtf8(BuildConfig::version), QString::fromUtf8(BuildConfig::buildNumber),
                    QSysInfo::prettyProductName(), machine);
}

SupportTechnicalDetails SupportTechnicalDetails::gathered(const QString& appVersion, const QString& buildNumber,
                                                          const QString& systemName, QByteArrayView machineField)
{
    const qsizetype end = machineField.indexOf('\0');
    const QByteArrayView machine = end < 0 ? machineField : machineField.first(end);
    return {.appVersion = textOrUnknown(appVersion),
            .buildNumber = textOrUnknown(buildNumber),
            .macosVersion = systemName,
            .architecture = QString::fromUtf8(machine)};
}

QList<SupportTechnicalDetails::Row> SupportTechnicalDetails::displayRows() const
{
    return {{QStringLiteral("Morrowlark version"), appVersion},
            {QStringLiteral("Build number"), buildNumber},
            {QStringLiteral("macOS version"), macosVersion},
            {QStringLiteral("Mac architecture"), architecture}};
}
