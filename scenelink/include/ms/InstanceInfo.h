// A record of a scene's instance list: two texts and the instances' transform matrices.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "mu/CopyOnWriteArray.h"
#include "mu/Vector.h"

namespace ms {

// Records come from their pool; going back, both texts are emptied and the matrices dropped
// (own storage is kept for reuse, a borrowed view is let go). hash is never serialised.
class InstanceInfo {
public:
    static std::shared_ptr<InstanceInfo> create();
    // A record from the pool, read from is.
    static std::shared_ptr<InstanceInfo> create(std::istream& is);

    std::uint64_t getHash() const { return hash; }

    void serialize(std::ostream& os) const;
    void deserialize(std::istream& is);

    std::uint64_t hash = 0;
    std::string text0;
    std::string text1;
    mu::CopyOnWriteArray<mu::Matrix4x4> matrices;
};

void resetForPool(InstanceInfo& record);

}  // namespace ms
