#include "Database/SnapshotFileName.h"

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

}  // namespace

namespace SnapshotFileName {

QString baseName(const QString& archiveID)
{
    if (isSafeFileName(archiveID))
        return archiveID;
    return storeSlugified(archiveID).left(120) + u'-' + storeFnv1a64Hex(archiveID);
}

QString fileName(const QString& archiveID, ImportSourceKind kind)
{
    return baseName(archiveID) + (kind == ImportSourceKind::messagesPDF ? u".pdf"_qs : u".json"_qs);
}

QString storeSlugified(const QString& text)
{
    QString folded = text.toLower();
    folded.remove(u'\'');
    folded.replace(u'&', QStringLiteral(" and "));
    folded = folded.normalized(QString::NormalizationForm_KD);
    QString withoutMarks;
    withoutMarks.reserve(folded.size());
    for (const QChar character : folded) {
        if (character.category() != QChar::Mark_NonSpacing)
            withoutMarks.append(character);
    }
    QStringList pieces;
    QString piece;
    for (const QChar character : withoutMarks) {
        if (character.isLetterOrNumber() || character.isMark() || character == u'-') {
            piece.append(character);
        } else if (!piece.isEmpty()) {
            pieces.append(piece);
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    const QString slug = pieces.join(u'-');
    return slug.isEmpty() ? QStringLiteral("thread") : slug;
}

QString storeFnv1a64Hex(const QString& text)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : text.toUtf8()) {
        hash ^= static_cast<quint8>(byte);
        hash *= 0x100000001b3ULL;
    }
    return QString::number(hash, 16);
}

}  // namespace SnapshotFileName
