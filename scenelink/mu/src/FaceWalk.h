// The one walk over a face list that checkTopology reports on and every mesh helper follows.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>

namespace mu::detail {

// Calls visit(face, firstCorner, count) for every face whose points all lie in [0, pointCount)
// and skip(face) for every other, in face order, until a negative count or a face running past
// the indices; returns the number of faces walked. Counts and positions fit in int.
template <class Visit, class Skip>
int walkFaces(std::span<const int> counts, std::span<const int> indices, std::size_t pointCount,
              Visit&& visit, Skip&& skip) {
    // An index array of int cannot name more than INT_MAX + 1 points; the clamp lets a negative
    // index, seen as unsigned, fail the same single compare.
    const std::uint32_t limit = pointCount > std::size_t{INT_MAX} + 1
                                    ? std::uint32_t{INT_MAX} + 1
                                    : static_cast<std::uint32_t>(pointCount);
    const int* idx = indices.data();
    const std::size_t cornerCount = indices.size();
    const int faceCount = static_cast<int>(counts.size());
    std::size_t cursor = 0;
    for (int f = 0; f < faceCount; ++f) {
        const int c = counts[f];
        if (c < 0 || static_cast<std::size_t>(c) > cornerCount - cursor)
            return f;
        const int* face = idx + cursor;
        bool inside = true;
        for (int i = 0; i < c; ++i)
            inside &= static_cast<std::uint32_t>(face[i]) < limit;
        if (inside) {
            visit(f, static_cast<int>(cursor), c);
        } else {
            skip(f);
        }
        cursor += static_cast<std::size_t>(c);
    }
    return faceCount;
}

template <class Visit>
int walkFaces(std::span<const int> counts, std::span<const int> indices, std::size_t pointCount,
              Visit&& visit) {
    return walkFaces(counts, indices, pointCount, visit, [](int) {});
}

}  // namespace mu::detail
