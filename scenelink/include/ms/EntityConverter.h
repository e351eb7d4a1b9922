// Coordinate converters: each re-expresses scene objects in place in another convention (length
// unit, handedness, up axis). A list built from the scene settings is applied to an object by
// calling every converter's convertEntity in list order. Converters hold no state beyond their
// construction values, so one instance serves any number of objects and threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ms/Animation.h"
#include "ms/Camera.h"
#include "ms/Curve.h"
#include "ms/Entity.h"
#include "ms/Light.h"
#include "ms/Mesh.h"
#include "ms/Points.h"
#include "ms/Scene.h"

namespace ms {

// Arrays change only through their mutable access, so memory borrowed from a stream buffer is
// copied out before it is written. Every kind's conversion starts with the converter's own
// convertTransform on the same object.
class EntityConverter {
public:
    virtual ~EntityConverter() = default;

    // convertAnimationCurve on every curve, in order.
    virtual void convertAnimation(Animation& animation);
    // convertAnimation on every animation, in order.
    virtual void convertAnimationClip(AnimationClip& clip);
    // By type code, 1 to 6; any other kind is left untouched.
    virtual void convertEntity(Entity& entity);
    virtual void convertTransform(Transform& transform) = 0;
    virtual void convertCamera(Camera& camera) = 0;
    virtual void convertLight(Light& light) = 0;
    virtual void convertMesh(Mesh& mesh) = 0;
    virtual void convertPoints(Points& points) = 0;
    virtual void convertCurve(Curve& curve) = 0;
    // Leaves the curve as it is.
    virtual void convertAnimationCurve(AnimationCurve& curve);
};

// Multiplies lengths by scale: positions, vertex and spline points, translations, and curves
// flagged as lengths. Rotations, directions and scale factors stay.
class ScaleConverter : public EntityConverter {
public:
    explicit ScaleConverter(float factor) : scale(factor) {}

    void convertTransform(Transform& transform) override;
    void convertCamera(Camera& camera) override;
    void convertLight(Light& light) override;
    void convertMesh(Mesh& mesh) override;
    void convertPoints(Points& points) override;
    void convertCurve(Curve& curve) override;
    void convertAnimationCurve(AnimationCurve& curve) override;

    float scale;
};

// Mirrors the x axis. Face winding is not reversed.
class FlipX_HandednessCorrector : public EntityConverter {
public:
    void convertTransform(Transform& transform) override;
    void convertCamera(Camera& camera) override;
    void convertLight(Light& light) override;
    void convertMesh(Mesh& mesh) override;
    void convertPoints(Points& points) override;
    void convertCurve(Curve& curve) override;
    void convertAnimationCurve(AnimationCurve& curve) override;
};

// Turns by -90 degrees about x by a change of basis of every object at every depth; cameras and
// lights then turn their own rotation to keep looking down their axis.
class FlipYZ_ZUpCorrector : public EntityConverter {
public:
    // Its own walk: the rotation curve of a camera or light animation takes the extra turn.
    // convertAnimationCurve alone does nothing.
    void convertAnimation(Animation& animation) override;
    void convertTransform(Transform& transform) override;
    void convertCamera(Camera& camera) override;
    void convertLight(Light& light) override;
    void convertMesh(Mesh& mesh) override;
    void convertPoints(Points& points) override;
    void convertCurve(Curve& curve) override;
};

// Turns by -90 degrees about x by rotating only the top-level objects; nested objects and all
// vertex, matrix and spline data stay.
class RotateX_ZUpCorrector : public EntityConverter {
public:
    // Only animations of top-level objects.
    void convertAnimation(Animation& animation) override;
    void convertTransform(Transform& transform) override;
    void convertCamera(Camera& camera) override;
    void convertLight(Light& light) override;
    void convertMesh(Mesh& mesh) override;
    void convertPoints(Points& points) override;
    void convertCurve(Curve& curve) override;
    void convertAnimationCurve(AnimationCurve& curve) override;
};

struct ConverterOptions {
    // Carried for the peer; the list builder reads only zUpCorrection.
    std::int32_t value1 = 0;
    std::int32_t value2 = -1;
    std::int32_t value3 = 4;
    // 0: FlipYZ_ZUpCorrector, 1: RotateX_ZUpCorrector, other values: no up-axis converter.
    std::int32_t zUpCorrection = 0;
};

using EntityConverterList = std::vector<std::shared_ptr<EntityConverter>>;

// Scale (unless the scale is 1 or NaN; backward by its inverse), then handedness, then the up
// axis in quarter turns: three FlipYZ or seven RotateX forward, one of either backward.
EntityConverterList createEntityConverters(const ConverterOptions& options,
                                           const SceneSettings& settings, bool forward);

}  // namespace ms
