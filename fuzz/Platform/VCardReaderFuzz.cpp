#include "Platform/VCardReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

qsizetype keptCharacters(const VCardContact& contact)
{
    qsizetype characters = 0;
    for (const QString* text : {&contact.identifier, &contact.formattedName, &contact.familyName, &contact.givenName,
                                &contact.additionalNames, &contact.honorificPrefixes, &contact.honorificSuffixes,
                                &contact.nickname, &contact.organizationName})
        characters += text->size();
    for (const QList<QString>* list : {&contact.phoneNumbers, &contact.emailAddresses}) {
        for (const QString& text : *list)
            characters += text.size();
    }
    return characters;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const VCardReader::Limits& limits : {VCardReader::Limits(), smallVCardLimits}) {
        const VCardReader::Result result = VCardReader::read(bytes, QStringLiteral("fuzz.vcf"), limits);
        // What a read holds stays within its limits; past a limit of the load it stops, and its caller drops it.
        const bool overflowed = result.overflow != VCardReader::Result::Overflow::none;
        if (result.problems.size() > limits.problems || result.contacts.size() > limits.cards ||
            (!overflowed && (result.cards > limits.cards || result.properties > limits.properties ||
                             result.textCharacters > limits.textCharacters)))
            std::abort();
        qsizetype textCharacters = 0;
        qsizetype listedValues = 0;
        qsizetype photoBytes = 0;
        for (const VCardContact& contact : result.contacts) {
            (void)contact.fullName();
            if (contact.phoneNumbers.size() + contact.emailAddresses.size() > limits.cardProperties ||
                contact.imageData.size() > VCardReader::maximumPhotoBytes)
                std::abort();
            textCharacters += keptCharacters(contact);
            listedValues += contact.phoneNumbers.size() + contact.emailAddresses.size();
            photoBytes += contact.imageData.size();
        }
        // Each number and address kept is a property counted against the load, and the photos are counted as held,
        // never more than the bytes read: a folder's byte budget counts on it.
        if (listedValues > result.properties || photoBytes > result.photoBytes || result.photoBytes > bytes.size())
            std::abort();
        // Every text value kept is counted against the load; a read that passed a limit also counted the card it
        // stopped in.
        if (!overflowed && textCharacters != result.textCharacters)
            std::abort();
    }
    return 0;
}
