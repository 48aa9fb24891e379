#include "MLArchiveDecode/MLTryUnarchive.h"
#include "Utilities/Utf8Validator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Byte 14 is the low byte of the system version; changing it takes the decoder off its path for the
// usual leading bytes, and both paths must agree.
constexpr std::size_t kSystemVersionByte = 14;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const MLArchivedObject object = MLTryUnarchive(data, size);
    if (object.utf8Text != nullptr) {
        // The text must lie inside the input and be valid UTF-8, or callers would read garbage.
        const auto* text = reinterpret_cast<const std::uint8_t*>(object.utf8Text);
        if (text < data || object.utf8Length > size || text + object.utf8Length > data + size ||
            !Utf8Validator::isValid(text, object.utf8Length))
            std::abort();
    }
    if (size > kSystemVersionByte && data[kSystemVersionByte] == 0xE8) {
        std::vector<std::uint8_t> copy(data, data + size);
        copy[kSystemVersionByte] = 0xE9;
        const MLArchivedObject general = MLTryUnarchive(copy.data(), copy.size());
        if (general.kind != object.kind || general.utf8Length != object.utf8Length ||
            (object.utf8Text && std::memcmp(general.utf8Text, object.utf8Text, object.utf8Length) != 0))
            std::abort();
    }
    return 0;
}
