#include "Database/SnapshotFileName.h"

#include "Utilities/StableHash.h"
#include "Utilities/StringHelpers.h"

#include <QStringList>

namespace {

bool isSafeFileName(const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u".." || name.size() > 200)
        return false;
    for (const QChar character : name) {
        const char16_t unit = character.unicode();
        const bool allowed = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
                             (unit >= u'0' && unit <= u'9') || unit == u'.' || unit == u'_' || unit == u'-';
        if (!allowed)
            return false;
    }
    return true;
}

} // namespace

namespace SnapshotFileName {

QString baseName(const QString& archiveID)
{
    if (isSafeFileName(archiveID))
        return archiveID;
    return slugified(archiveID).left(120) + u'-' + StableHash::fnv1a64Hex(archiveID);
}

QString fileName(const QString& archiveID, ImportSourceKind kind)
{
    return baseName(archiveID) + (kind == ImportSourceKind::messagesPDF ? u".pdf"_qs : u".json"_qs);
}

} // namespace SnapshotFileName
