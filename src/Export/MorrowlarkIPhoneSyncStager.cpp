/*
 * Deletes a staged share's folder and everything under it.
 */
#include "Export/MorrowlarkIPhoneSyncStager.h"

#include <QDir>

void MorrowlarkIPhoneSyncStager::cleanup(const MorrowlarkStagedShareItem& item) const
{
    // An empty QDir path names the current directory, so it is skipped.
    if (item.containerPath.isEmpty())
        return;
    QDir(item.containerPath).removeRecursively();
}
