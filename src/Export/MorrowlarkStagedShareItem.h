#pragma once

#include <QString>

// A file staged for sharing and the folder made to hold it.
struct MorrowlarkStagedShareItem {
    QString itemPath;
    QString containerPath;

    bool operator==(const MorrowlarkStagedShareItem&) const = default;
};
