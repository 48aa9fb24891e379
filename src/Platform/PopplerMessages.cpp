#include "Platform/PopplerMessages.h"

#include <poppler-qt6.h>

#include <QLoggingCategory>
#include <mutex>

namespace {

Q_LOGGING_CATEGORY(popplerLog, "com.morrowlark.app.poppler", QtWarningMsg)

void routePopplerMessage(const QString& message, const QVariant&)
{
    qCDebug(popplerLog, "%s", qUtf8Printable(message));
}

} // namespace

namespace PopplerMessages {

void routeOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction(routePopplerMessage, QVariant()); });
}

} // namespace PopplerMessages
