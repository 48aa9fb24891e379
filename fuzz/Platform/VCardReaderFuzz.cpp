#include "Platform/VCardReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const VCardReader::Limits& limits : {VCardReader::Limits(), smallVCardLimits}) {
        const VCardReader::Result result = VCardReader::read(bytes, QStringLiteral("fuzz.vcf"), limits);
        // What a read holds stays within its limits; past a limit of the load it stops, and its caller drops it.
        const bool overflowed = result.overflow != VCardReader::Result::Overflow::none;
        if (result.problems.size() > limits.problems || result.contacts.size() > limits.cards ||
            (!overflowed && (result.cards > limits.cards || result.properties > limits.properties)))
            std::abort();
        for (const VCardContact& contact : result.contacts) {
            (void)contact.fullName();
            if (contact.phoneNumbers.size() + contact.emailAddresses.size() > limits.cardProperties ||
                contact.imageData.size() > VCardReader::maximumPhotoBytes)
                std::abort();
        }
    }
    return 0;
}
