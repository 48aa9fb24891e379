#include "Platform/VCardReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const VCardReader::Result result = VCardReader::read(bytes, QStringLiteral("fuzz.vcf"));
    for (const VCardContact& contact : result.contacts)
        (void)contact.fullName();
    return 0;
}
