#pragma once

#include "MLArchiveDecode/DecodedArchivedObject.h"

#include <QByteArrayView>

// Reads keyed archives stored as binary property lists ("bplist00"): resolves "$top"/"root" through
// "$objects" by class name and extracts strings only; it never creates the classes the archive names.
class KeyedArchiveDecoder {
public:
    static DecodedArchivedObject decode(QByteArrayView bytes);
};
