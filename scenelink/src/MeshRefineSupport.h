// What the refinement steps share (MeshRefine.cpp, MeshReshape.cpp): the walk over a mesh's
// faces, with an empty counts read as a triangle list, and the warning channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "ms/Mesh.h"

namespace ms::refine_support {

// Calls f(firstCorner, cornerCount) for every face in order: the faces of counts, or without
// counts the triples of the first cornerCount indices. Refinement checks the topology first, so
// the faces lie within the indices and name only existing points.
template <class F>
void forEachFace(const mu::CopyOnWriteArray<std::int32_t>& counts, std::size_t cornerCount, F&& f) {
    std::size_t first = 0;
    if (counts.empty()) {
        for (; first + 3 <= cornerCount; first += 3)
            f(first, std::size_t{3});
        return;
    }
    for (const std::int32_t c : counts) {
        f(first, static_cast<std::size_t>(c));
        first += static_cast<std::size_t>(c);
    }
}

template <class F>
void forEachFace(const Mesh& mesh, F&& f) {
    forEachFace(mesh.counts, mesh.indices.size(), f);
}

// out[i] = array[map[i]] for every entry of the map, which names only elements of the array.
template <class T>
void gather(mu::CopyOnWriteArray<T>& array, const int* map, std::size_t count) {
    mu::CopyOnWriteArray<T> out;
    out.resizeDiscard(count);
    T* o = out.data();
    const T* a = array.cdata();
    for (std::size_t i = 0; i < count; ++i)
        o[i] = a[map[i]];
    array = std::move(out);
}

inline std::size_t faceCount(const Mesh& mesh) {
    return mesh.counts.empty() ? mesh.indices.size() / 3 : mesh.counts.size();
}

// Formats into 1024 bytes (a longer text is cut to 1023) and hands the text to the platform's
// debug output.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ms::refine_support
