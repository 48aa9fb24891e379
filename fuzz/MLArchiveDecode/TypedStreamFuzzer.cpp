#include "MLArchiveDecode/MLTryUnarchive.h"
#include "MLArchiveDecode/Utf8Validator.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const MLArchivedObject object = MLTryUnarchive(data, size);
    if (object.utf8Text == nullptr)
        return 0;
    // The text must lie inside the input and be valid UTF-8, or callers would read garbage.
    const auto* text = reinterpret_cast<const std::uint8_t*>(object.utf8Text);
    if (text < data || object.utf8Length > size || text + object.utf8Length > data + size ||
        !Utf8Validator::isValid(text, object.utf8Length))
        std::abort();
    return 0;
}
