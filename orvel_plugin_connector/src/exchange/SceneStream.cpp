// Field-by-field serialisation of the scene into a byte sink.
#include "exchange/SceneStream.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "files/FileUtils.h"

namespace orvel::connector {

namespace {

// Counts go on the stream as 32-bit ints through writeInt.
void writeCount(std::size_t count, const ByteSink& sink) {
    writeInt(static_cast<std::int32_t>(count), sink);
}

}  // namespace

void writeMaterial(const IOrvelMaterial& material, const ByteSink& sink) {
    writeText(material.name(), sink);
    writeText(material.xml(), sink);
}

void writeInstance(const Instance& instance, const ByteSink& sink) {
    // Each instance is written as its mesh name, then its material name, then the matrix's raw
    // bytes in native layout with no length before them.
    writeText(instance.mesh->name, sink);
    writeText(instance.material->name(), sink);
    sink(instance.matrix.data(), sizeof instance.matrix);
}

// writeScene writes the fields in this order. The exchange sends the same arrays as separate
// phases and sends a zero count in place of the extra bytes.
void writeMesh(const Mesh& mesh, const ByteSink& sink) {
    writeText(mesh.name, sink);
    writeFloats(mesh.positions, sink);
    writeFloats(mesh.normals, sink);
    writeFloats(mesh.uvs, sink);
    writeBytes(mesh.extraBytes, sink);
    writeInts(mesh.indices, sink);
}

std::uint64_t sceneTriangleCount(const SceneRegistry& registry) {
    std::uint64_t triangles = 0;
    for (const auto& instance : registry.instances())
        triangles += instance->mesh->indices.size() / 3;
    return triangles;
}

std::vector<std::string> instancePathTexts(const SceneRegistry& registry) {
    std::vector<std::string> paths;
    paths.reserve(registry.instances().size());
    for (const auto& instance : registry.instances()) {
        // Each path is "instanceName/materialName", one per instance in registry order.
        paths.push_back(wideToUtf8(instance->name + u"/" + instance->material->name()));
    }
    return paths;
}

std::u16string instancePathsJson(const SceneRegistry& registry) {
    // This gives an object with one member, "instance_paths", holding the array. It is dumped as
    // UTF-8 and widened back to UTF-16.
    const nlohmann::json paths = {{"instance_paths", instancePathTexts(registry)}};
    return utf8ToWide(paths.dump());
}

void writeScene(const SceneRegistry& registry, std::u16string_view sceneInfoJson,
                const ByteSink& sink) {
    writeInt(registry.version(), sink);
    writeText(sceneInfoJson, sink);
    writeCount(registry.materials().size(), sink);
    writeMaterialPhase(registry, sink);
    writeCount(registry.instances().size(), sink);
    writeInstancePhase(registry, sink);
    // The whole scene goes into one stream, with every mesh in registry.meshes() written as a full
    // record, extra bytes included.
    writeCount(registry.meshes().size(), sink);
    for (const auto& [name, mesh] : registry.meshes())
        writeMesh(*mesh, sink);
}

void writeMaterialPhase(const SceneRegistry& registry, const ByteSink& sink) {
    for (const auto& [name, material] : registry.materials())
        writeMaterial(*material, sink);
}

void writeInstancePhase(const SceneRegistry& registry, const ByteSink& sink) {
    for (const auto& instance : registry.instances())
        writeInstance(*instance, sink);
}

void writeInstancePathPhase(std::u16string_view instancePathsJson, const ByteSink& sink) {
    writeText(instancePathsJson, sink);
}

std::size_t streamBlockSize(const SceneRegistry& registry,
                            std::optional<std::u16string_view> instancePathsJson) {
    std::size_t largest = 0;
    // Each phase is measured by running its own writer into a counter. Only the largest phase
    // counts, because the cursor rewinds to the block's start for every phase.
    const auto count = [&](const auto& writePhase) {
        std::size_t bytes = 0;
        writePhase(toCounter(bytes));
        largest = std::max(largest, bytes);
    };
    count([&](const ByteSink& sink) { writeMaterialPhase(registry, sink); });
    count([&](const ByteSink& sink) { writeInstancePhase(registry, sink); });
    for (const auto& entry : registry.meshes()) {
        const Mesh& mesh = *entry.second;
        for (const auto* floats : {&mesh.positions, &mesh.normals, &mesh.uvs}) {
            count([&](const ByteSink& sink) { writeArrayPhase(*floats, sink); });
        }
        count([&](const ByteSink& sink) { writeArrayPhase(mesh.indices, sink); });
    }
    if (instancePathsJson)
        count([&](const ByteSink& sink) { writeInstancePathPhase(*instancePathsJson, sink); });
    return largest;
}

std::optional<std::uint32_t> blockSizeField(std::size_t blockSize) {
    // Sizes above 4294967295 give nullopt, so 4294967296 bytes is refused and 4294967295 is
    // accepted.
    if (blockSize > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(blockSize);
}

}  // namespace orvel::connector
