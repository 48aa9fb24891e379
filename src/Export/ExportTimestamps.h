#pragma once

#include <QDateTime>
#include <QString>

// ISO 8601 texts of an instant in UTC. Sub-second digits that a format leaves out are dropped, never rounded.
namespace ExportTimestamps {

// "2024-03-05T14:07:09Z"
QString isoSeconds(const QDateTime& instant);
// "2024-03-05T14:07:09.250Z"
QString isoMilliseconds(const QDateTime& instant);

} // namespace ExportTimestamps
