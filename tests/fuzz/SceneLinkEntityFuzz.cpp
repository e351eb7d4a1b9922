// Fuzz target: single entities through ms::Entity::create, from both stream kinds, under the
// round-trip rule. What was read must also pass the scene hash check when a scene carries it:
// the hash covers exactly what a receiver keeps.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "SceneLinkRoundTrip.h"
#include "ms/Entity.h"
#include "ms/Scene.h"
#include "ms/Serialization.h"
#include "mu/MemoryStream.h"

namespace {

bool isReaderError(std::string_view what) {
    return what == ms::kStreamEndedEarly || what == "Entity::create() failed";
}

void checkInsideAScene(const std::shared_ptr<ms::Entity>& entity) {
    const auto scene = ms::Scene::create();
    scene->entities = {entity};
    std::stringstream bytes;
    scene->serialize(bytes);
    const auto back = ms::Scene::create();
    try {
        back->deserialize(bytes);
    } catch (const std::runtime_error&) {
        check(false);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // First byte: how far the buffer lies from an aligned address.
    const std::size_t misalignment = data[0] % 4;
    const auto read = [](std::istream& in) { return ms::Entity::create(in); };
    const auto write = [](const std::shared_ptr<ms::Entity>& entity, std::ostream& out) {
        entity->serialize(out);
    };
    const std::optional<std::string> bytes =
        scenelink_fuzz::roundTrip(reinterpret_cast<const char*>(data + 1), size - 1, misalignment,
                                  read, write, isReaderError);
    if (bytes) {
        mu::MemoryStream in(bytes->data(), bytes->size());
        checkInsideAScene(ms::Entity::create(in));
    }
    return 0;
}
