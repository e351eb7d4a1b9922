// The renderer stand-in's scene-block decoder on arbitrary blocks: the input names a phase and a
// count (as the socket would), the rest is the block. No crash, and what it accepts is exactly
// what the link's writers make of the decoded records; one byte less is refused.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "LinkBytes.h"
#include "orvel/connector/ValueReader.h"
#include "orvel/peers/SceneExchangeReader.h"

namespace {

using orvel::connector::MemoryReader;
using namespace orvel::peers;

enum class Phase : std::uint8_t { Materials, Instances, Floats, Indices, InstancePaths, Count };

// What one phase decoded, written back with the link's writers.
struct Decoded {
    std::vector<ReceivedMaterial> materials;
    std::vector<ReceivedInstance> instances;
    std::vector<float> floats;
    std::vector<std::int32_t> indices;
    std::u16string paths;

    std::string encode(Phase phase) const {
        LinkBytes out;
        switch (phase) {
            case Phase::Materials:
                for (const auto& material : materials) {
                    out.text(material.name);
                    out.text(material.xml);
                }
                break;
            case Phase::Instances:
                for (const auto& instance : instances) {
                    out.text(instance.mesh);
                    out.text(instance.material);
                    out.raw(instance.matrix.data(), instance.matrix.size());
                }
                break;
            case Phase::Floats:
                out.raw(floats.data(), floats.size());
                break;
            case Phase::Indices:
                out.raw(indices.data(), indices.size());
                break;
            case Phase::InstancePaths:
                out.text(paths);
                break;
            case Phase::Count:
                break;
        }
        return out.bytes();
    }
};

// Decodes block as the exchange would at phase with count; false when it refused the block.
bool decode(Phase phase, std::int32_t count, std::string_view bytes, Decoded& decoded) {
    MemoryReader block(bytes);
    bool read = false;
    switch (phase) {
        case Phase::Materials:
            read = readMaterialRecords(block, count, decoded.materials);
            break;
        case Phase::Instances:
            read = readInstanceRecords(block, count, decoded.instances);
            break;
        case Phase::Floats:
            read = block.readElements(decoded.floats, static_cast<std::size_t>(count), "floats");
            break;
        case Phase::Indices:
            read = block.readElements(decoded.indices, static_cast<std::size_t>(count), "indices");
            break;
        case Phase::InstancePaths:
            if (auto paths = block.readText("instance-path JSON")) {
                decoded.paths = std::move(*paths);
                read = true;
            }
            break;
        case Phase::Count:
            break;
    }
    check(read == block.ok());
    return read;
}

std::size_t records(Phase phase, const Decoded& decoded) {
    switch (phase) {
        case Phase::Materials:
            return decoded.materials.size();
        case Phase::Instances:
            return decoded.instances.size();
        case Phase::Floats:
            return decoded.floats.size();
        case Phase::Indices:
            return decoded.indices.size();
        case Phase::InstancePaths:
        case Phase::Count:
            break;
    }
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int32_t count = 0;
    if (size < 1 + sizeof count)
        return 0;
    const auto phase = static_cast<Phase>(data[0] % static_cast<std::uint8_t>(Phase::Count));
    std::memcpy(&count, data + 1, sizeof count);
    if (count < 0)
        return 0;  // the exchange refuses a negative count before it reads the block
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1 + sizeof count,
                                 size - 1 - sizeof count);
    Decoded decoded;
    if (!decode(phase, count, bytes, decoded))
        return 0;
    if (phase != Phase::InstancePaths)
        check(records(phase, decoded) == static_cast<std::size_t>(count));

    const std::string encoded = decoded.encode(phase);
    check(bytes.starts_with(encoded));
    Decoded again;
    check(decode(phase, count, encoded, again));
    check(again.encode(phase) == encoded);
    if (!encoded.empty()) {
        Decoded cut;
        check(!decode(phase, count, std::string_view(encoded).substr(0, encoded.size() - 1), cut));
    }
    return 0;
}
