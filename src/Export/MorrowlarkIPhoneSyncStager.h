#pragma once

#include "Export/MorrowlarkStagedShareItem.h"

// Removes what was staged for a share.
class MorrowlarkIPhoneSyncStager {
public:
    // Removes the item's folder with everything in it; a failure is ignored.
    void cleanup(const MorrowlarkStagedShareItem& item) const;
};
