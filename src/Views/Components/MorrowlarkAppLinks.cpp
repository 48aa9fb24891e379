/*
 * Builds the companion app's download address once, on the first call, from the build's website
 * host.
 */
#include "Views/Components/MorrowlarkAppLinks.h"

#include "BuildConfig.h"

const QUrl& MorrowlarkAppLinks::iPhoneAppURL()
{
    static const QUrl url(QStringLiteral("https://") + QString::fromUtf8(BuildConfig::websiteHost) +
                          QStringLiteral("/iphone"));
    return url;
}
