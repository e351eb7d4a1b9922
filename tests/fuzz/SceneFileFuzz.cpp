// The host's JSON scene reader on arbitrary text: a document or a reason, never a crash, an
// undefined conversion or a run-away; a document read back from its own text reads the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "host/SceneFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto doc = host::DocumentFromText(text, &error);
    check((doc != nullptr) == error.empty());
    if (doc) {
        const std::string saved = host::DocumentToText(*doc);
        const auto again = host::DocumentFromText(saved, &error);
        check(again != nullptr);
        check(host::DocumentToText(*again) == saved);
    }
    return 0;
}
