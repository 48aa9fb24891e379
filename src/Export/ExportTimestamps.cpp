#include "Export/ExportTimestamps.h"

QString ExportTimestamps::isoSeconds(const QDateTime& instant)
{
    return instant.toUTC().toString(Qt::ISODate);
}

QString ExportTimestamps::isoMilliseconds(const QDateTime& instant)
{
    return instant.toUTC().toString(Qt::ISODateWithMs);
}
