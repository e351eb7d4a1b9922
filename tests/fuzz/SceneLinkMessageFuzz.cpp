// Fuzz target: protocol messages of every kind, from both stream kinds, under the round-trip
// rule. The first input byte picks the kind and the buffer's distance from an aligned address.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>

#include "SceneLinkRoundTrip.h"
#include "ms/Message.h"
#include "ms/Scene.h"
#include "ms/Serialization.h"

namespace {

// Each error text a message reader may throw; any other runtime_error makes readThenWrite's check
// fail. This list also allows the version and scene-hash mismatches.
bool isReaderError(std::string_view what) {
    return what == ms::kStreamEndedEarly || what == ms::kProtocolVersionMismatch ||
           what == ms::kSceneHashMismatch || what == "Entity::create() failed" ||
           what == "Asset::create() failed" || what == "Constraint::create() failed";
}

template <class M>
void roundTrip(const char* bytes, std::size_t size, std::size_t misalignment) {
    // The bytes the round trip returns are not used here.
    scenelink_fuzz::roundTrip(
        bytes, size, misalignment,
        [](std::istream& in) {
            // A fresh message is made for every read, so the memory, plain and re-read passes
            // never share state.
            auto message = std::make_shared<M>();
            message->deserialize(in);
            return message;
        },
        [](const std::shared_ptr<M>& message, std::ostream& out) { message->serialize(out); },
        isReaderError);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The alignment comes from data[0] / 5, independent of the kind from data[0] % 5: for 37, the
    // kind is 2 (FenceMessage) and the misalignment is 7 % 4 = 3.
    const std::size_t misalignment = (data[0] / 5) % 4;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t n = size - 1;
    switch (data[0] % 5) {
        case 0:
            roundTrip<ms::SetMessage>(bytes, n, misalignment);
            break;
        case 1:
            roundTrip<ms::DeleteMessage>(bytes, n, misalignment);
            break;
        case 2:
            roundTrip<ms::FenceMessage>(bytes, n, misalignment);
            break;
        case 3:
            roundTrip<ms::QueryMessage>(bytes, n, misalignment);
            break;
        // Remainder 4 is the only value left for default.
        default:
            roundTrip<ms::ResponseMessage>(bytes, n, misalignment);
            break;
    }
    return 0;
}
