// Camera-animation records: an animation entity and its key frames, written as the JSON the
// renderer reads.
#pragma once

#include <vector>

#include "entity/IJsonable.h"
#include "entity/OrvelEntity.h"

namespace orvel::connector {

// One key frame at a time in seconds. Each double parameter holds groups of five values: the
// value, the left tangent's time and value, the right tangent's time and value.
class OrvelAnimationKeyFrame : public IJsonable, public OrvelEntity {
public:
    explicit OrvelAnimationKeyFrame(double keyTime = 0.0) : time(keyTime) {}
    OrvelAnimationKeyFrame(const OrvelAnimationKeyFrame&) = default;
    OrvelAnimationKeyFrame& operator=(const OrvelAnimationKeyFrame&) = default;
    // Takes over the parameters; the moved-from key frame is left with none.
    OrvelAnimationKeyFrame(OrvelAnimationKeyFrame&& other) noexcept;
    OrvelAnimationKeyFrame& operator=(OrvelAnimationKeyFrame&& other) noexcept;

    // {"T": time} and, per double parameter, an array of {"V","LT","LV","RT","RV"} objects,
    // one per complete group of five; other kinds are not written.
    nlohmann::json toJson() const override;

    double time = 0.0;
};

// One camera animation: its parameters and its key frames in the order they were added.
class OrvelAnimationEntity : public IJsonable, public OrvelEntity {
public:
    // The parameter members and "FrameData", the array of the key frames (empty when none).
    nlohmann::json toJson() const override;

    std::vector<OrvelAnimationKeyFrame> keyFrames;
};

}  // namespace orvel::connector
