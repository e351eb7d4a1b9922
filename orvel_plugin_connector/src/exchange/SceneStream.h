// The scene stream writers: the material, instance and mesh records in the link's encodings
// (Wire.h), the whole stream of a scene ("1.orvelmesh"), and the scene block size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/ByteSink.h"
#include "orvel/connector/Wire.h"
#include "scene/SceneRegistry.h"

namespace orvel::connector {

// Name text, XML text.
void writeMaterial(const IOrvelMaterial& material, const ByteSink& sink);
// Mesh name text, material name text, the 16 matrix floats (64 bytes).
void writeInstance(const Instance& instance, const ByteSink& sink);
// Name, positions, normals, uvs, extra bytes, indices.
void writeMesh(const Mesh& mesh, const ByteSink& sink);

// The triangles all instances place: per instance its mesh's index count / 3.
std::uint64_t sceneTriangleCount(const SceneRegistry& registry);

// Per instance in registry order: its name, "/", its material's name (UTF-8).
std::vector<std::string> instancePathTexts(const SceneRegistry& registry);
// {"instance_paths": [...]} serialised compactly, as UTF-16.
std::u16string instancePathsJson(const SceneRegistry& registry);

// The records of the exchange's block phases, each written from the block's start: every
// material record; every instance record; one mesh array as its raw elements (its count goes on
// the socket); the instance-path JSON as a text.
void writeMaterialPhase(const SceneRegistry& registry, const ByteSink& sink);
void writeInstancePhase(const SceneRegistry& registry, const ByteSink& sink);
template <typename Array>
void writeArrayPhase(const Array& values, const ByteSink& sink) {
    const std::span elements(values);
    sink(elements.data(), elements.size_bytes());
}
void writeInstancePathPhase(std::u16string_view instancePathsJson, const ByteSink& sink);

// The whole stream: version, the scene-info JSON text (made by the session, carrying
// sceneTriangleCount), the materials, the instances and every registered mesh, used or not.
void writeScene(const SceneRegistry& registry, std::u16string_view sceneInfoJson,
                const ByteSink& sink);

// Bytes the scene block needs: the largest phase, as the phase writers above count it through a
// counting sink (materials, instances, each array of every registered mesh, used or not, and the
// instance paths when the send carries them).
std::size_t streamBlockSize(const SceneRegistry& registry,
                            std::optional<std::u16string_view> instancePathsJson);

// The block size as the 32-bit size field of the scene block; nullopt when it does not fit,
// since a cut size would make the block too small for the phase it must hold.
std::optional<std::uint32_t> blockSizeField(std::size_t blockSize);

}  // namespace orvel::connector
