// Fuzz target: whole scenes of every entity and asset kind, read from a memory stream (borrowing,
// at every alignment) and from a plain stream (copying). Both kinds must agree on whether the
// input is a scene, refuse it only with the readers' own errors, survive the delta operations and
// checksums on what they read, and whatever they read must write, read back and write again to
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ms/Scene.h"
#include "ms/Serialization.h"
#include "mu/MemoryStream.h"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

bool isReaderError(std::string_view what) {
    return what == ms::kStreamEndedEarly || what == ms::kSceneHashMismatch ||
           what == "Entity::create() failed" || what == "Asset::create() failed" ||
           what == "Constraint::create() failed";
}

// What receivers do with entities and assets they read must hold up on anything a stream can
// carry; it runs on copies, so the scene itself stays as read.
void exercise(const ms::Scene& scene) {
    for (const auto* list : {&scene.entities, &scene.secondaryEntities}) {
        for (const auto& entity : *list) {
            const auto copy = entity->clone(true);
            copy->updateDataFlags();
            copy->updateBounds();
            volatile std::uint64_t sums = copy->hash() + copy->checksumTransform() +
                                          copy->checksumGeometry() + copy->vertexCount();
            (void)sums;
            copy->diff(*entity, *copy);
            copy->lerp(*entity, *copy, 0.5f);
            copy->strip(*entity);
            copy->merge(*entity);
        }
    }
    for (const auto& asset : scene.assets) {
        volatile std::uint64_t sums = asset->hash() + asset->checksum();
        (void)sums;
    }
}

// The scene's serialisation, or nothing when the reader refused the input. A refused scene
// must hold no empty entry in any list.
std::optional<std::string> readThenWrite(std::istream& in) {
    const auto scene = ms::Scene::create();
    try {
        scene->deserialize(in);
    } catch (const std::runtime_error& e) {
        check(isReaderError(e.what()));
        const auto noEmpty = [](const auto& list) {
            for (const auto& item : list)
                check(item != nullptr);
        };
        noEmpty(scene->assets);
        noEmpty(scene->entities);
        noEmpty(scene->constraints);
        noEmpty(scene->instanceInfos);
        noEmpty(scene->properties);
        noEmpty(scene->secondaryEntities);
        return std::nullopt;
    }
    exercise(*scene);
    // One output stream for every run: constructing a stream costs more than most inputs.
    static std::ostringstream out;
    out.str(std::string());
    scene->serialize(out);
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // First byte: how far the buffer lies from an aligned address.
    const std::size_t misalignment = data[0] % 4;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t n = size - 1;

    // An exact-size copy, so that any read past the end is caught.
    std::vector<char> buffer(misalignment + n);
    if (n != 0)
        std::memcpy(buffer.data() + misalignment, bytes, n);
    mu::MemoryStream memory(buffer.data() + misalignment, n);
    const std::optional<std::string> fromMemory = readThenWrite(memory);

    std::istringstream plain(std::string(bytes, n));
    const std::optional<std::string> fromPlain = readThenWrite(plain);
    check(fromMemory.has_value() == fromPlain.has_value());
    if (!fromMemory)
        return 0;
    check(fromMemory == fromPlain);

    mu::MemoryStream again(fromMemory->data(), fromMemory->size());
    const std::optional<std::string> rewritten = readThenWrite(again);
    check(rewritten == fromMemory);
    return 0;
}
