// Fuzz target: lists of typed values, property records and instance records, read from a memory
// stream (borrowing, at every alignment) and from a plain stream (copying). Both kinds must agree,
// refuse input only with the stream-ended error, and whatever they read must write, read back and
// write again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ms/InstanceInfo.h"
#include "ms/PropertyInfo.h"
#include "ms/Serialization.h"
#include "ms/Variant.h"
#include "mu/MemoryStream.h"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// The list's serialisation, or nothing when the reader refused the input.
template <class List>
std::optional<std::string> readThenWrite(std::istream& in) {
    List list;
    try {
        ms::readList(in, list);
    } catch (const std::runtime_error& e) {
        check(std::string_view(e.what()) == ms::kStreamEndedEarly);
        return std::nullopt;
    }
    // One output stream for every run: constructing a stream costs more than most inputs.
    static std::ostringstream out;
    out.str(std::string());
    ms::writeList(out, list);
    return out.str();
}

template <class List>
void roundTrip(const char* bytes, std::size_t size, std::size_t misalignment) {
    // An exact-size copy at the chosen distance from an aligned start, so that any read past
    // the end is caught and both the borrowing and the copying paths of the readers are taken.
    std::vector<char> buffer(misalignment + size);
    if (size != 0)
        std::memcpy(buffer.data() + misalignment, bytes, size);
    mu::MemoryStream memory(buffer.data() + misalignment, size);
    const std::optional<std::string> fromMemory = readThenWrite<List>(memory);

    std::istringstream plain(std::string(bytes, size));
    const std::optional<std::string> fromPlain = readThenWrite<List>(plain);
    check(fromMemory == fromPlain);
    if (!fromMemory)
        return;

    mu::MemoryStream again(fromMemory->data(), fromMemory->size());
    const std::optional<std::string> rewritten = readThenWrite<List>(again);
    check(rewritten == fromMemory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // First byte: which reader, and how far the buffer lies from an aligned address.
    const unsigned family = data[0] % 3;
    const std::size_t misalignment = (data[0] / 3) % 4;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t n = size - 1;
    switch (family) {
        case 0:
            roundTrip<std::vector<ms::Variant>>(bytes, n, misalignment);
            break;
        case 1:
            roundTrip<std::vector<std::shared_ptr<ms::PropertyInfo>>>(bytes, n, misalignment);
            break;
        default:
            roundTrip<std::vector<std::shared_ptr<ms::InstanceInfo>>>(bytes, n, misalignment);
            break;
    }
    return 0;
}
