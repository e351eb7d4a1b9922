// JSON of camera animations and their key frames.
#include "scene/OrvelAnimation.h"

#include <cstring>
#include <utility>

#include "files/FileUtils.h"

namespace orvel::connector {
namespace {

// Values per key in a double parameter: value, left tangent time and value, right tangent
// time and value.
constexpr std::size_t kKeyGroupSize = 5;

}  // namespace

// The IJsonable base is copied and the OrvelEntity base is moved. The source's parameters_ is then
// cleared explicitly, so the moved-from frame ends with no parameters whatever the move left
// behind.
OrvelAnimationKeyFrame::OrvelAnimationKeyFrame(OrvelAnimationKeyFrame&& other) noexcept
    : IJsonable(other), OrvelEntity(std::move(other)), time(other.time) {
    other.parameters_.clear();
}

// Only parameters_ and time are taken over. The self-check matters: without it, the clear that
// follows would empty this frame's own parameters.
OrvelAnimationKeyFrame& OrvelAnimationKeyFrame::operator=(OrvelAnimationKeyFrame&& other) noexcept {
    if (this != &other) {
        parameters_ = std::move(other.parameters_);
        other.parameters_.clear();
        time = other.time;
    }
    return *this;
}

nlohmann::json OrvelAnimationKeyFrame::toJson() const {
    nlohmann::json json = {{"T", time}};
    for (const auto& [key, parameter] : parameters_) {
        if (parameter.kind != DoubleParameter)
            continue;
        // Values that do not fill a whole group of five are dropped. For example, 12 values give 2
        // key objects and the last 2 values are ignored.
        const std::size_t groups = parameter.count() / kKeyGroupSize;
        if (groups == 0)
            continue;
        nlohmann::json keys = nlohmann::json::array();
        for (std::size_t g = 0; g < groups; ++g) {
            double v[kKeyGroupSize];
            // Each group is copied out with memcpy rather than read through a cast pointer. The
            // group starts g * sizeof(v) into data.
            std::memcpy(v, parameter.data.data() + g * sizeof(v), sizeof(v));
            keys.push_back({{"V", v[0]}, {"LT", v[1]}, {"LV", v[2]}, {"RT", v[3]}, {"RV", v[4]}});
        }
        json[wideToUtf8(parameter.name)] = std::move(keys);
    }
    return json;
}

nlohmann::json OrvelAnimationEntity::toJson() const {
    nlohmann::json json;
    addParameterMembers(json);
    nlohmann::json frames = nlohmann::json::array();
    for (const auto& frame : keyFrames)
        frames.push_back(frame.toJson());
    // "FrameData" is assigned after the parameter members, so a parameter member with that name
    // would be replaced.
    json["FrameData"] = std::move(frames);
    return json;
}

}  // namespace orvel::connector
