#pragma once

// The legacy (typedstream) unarchiver behind a plain C interface: it reads strings only, never creates
// the objects the bytes name, and never lets an exception escape.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum MLArchivedObjectKind {
    MLArchivedObjectNothing = 0,
    MLArchivedObjectAttributedString = 1,
    MLArchivedObjectPlainString = 2,
    MLArchivedObjectOther = 3
} MLArchivedObjectKind;

// utf8Text points into the bytes given to MLTryUnarchive and is valid UTF-8; it is null for Nothing and Other.
typedef struct MLArchivedObject {
    MLArchivedObjectKind kind;
    const char* utf8Text;
    size_t utf8Length;
} MLArchivedObject;

MLArchivedObject MLTryUnarchive(const void* bytes, size_t length);

#ifdef __cplusplus
}
#endif
