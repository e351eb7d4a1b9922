// The coordinate converters and the list builder.
#include "ms/EntityConverter.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "mu/ArrayOps.h"

namespace ms {

namespace {

// s = sqrt(1/2) to the bit, and the rotation by -90 degrees about x, (-s, 0, 0, s).
const float kS = std::bit_cast<float>(0x3F3504F3u);
// FlipYZ_ZUpCorrector multiplies it on the right of camera and light rotations, while
// RotateX_ZUpCorrector multiplies it on the left of every root rotation.
const mu::Quaternion kQX{-kS, 0.0f, 0.0f, kS};

// FlipYZ_ZUpCorrector::convertAnimation compares curve names against this to find the rotation
// curve of a camera or light.
constexpr std::string_view kRotationCurveName = "Transform.rotation";

// Hamilton product a * b, not normalised.
mu::Quaternion multiply(const mu::Quaternion& a, const mu::Quaternion& b) {
    // The product is not commutative: q * r applies r first, then q. So multiply(q, kQX) and
    // multiply(kQX, q) give different rotations.
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Every element through the array's mutable access; an empty array is not touched.
template <class T, class F>
void forEach(mu::CopyOnWriteArray<T>& array, F&& f) {
    if (array.empty())
        return;
    T* p = array.data();
    for (std::size_t i = 0; i < array.size(); ++i)
        f(p[i]);
}

void scaleAll(mu::CopyOnWriteArray<mu::float3>& array, float s) {
    if (!array.empty())
        mu::scaleArray(array.data(), s, array.size());
}

template <class T>
void negateXAll(mu::CopyOnWriteArray<T>& array) {
    if (!array.empty())
        mu::negateX(array.data(), array.size());
}

// Only elements 12 to 14, the translation slots also read by assignMatrix, are scaled. The 3x3
// part is left as is.
void scaleTranslation(mu::Matrix4x4& m, float s) {
    m.m[12] *= s;
    m.m[13] *= s;
    m.m[14] *= s;
}

// Handedness: x mirrored.
void mirrorRotation(mu::Quaternion& q) {
    // A rotation about x keeps its sense, while rotations about y and z reverse. For example, a
    // turn of t about y, (0, sin t/2, 0, cos t/2), becomes a turn of -t.
    q.y = -q.y;
    q.z = -q.z;
}

// S M S with S = diag(-1, 1, 1, 1).
void mirrorMatrix(mu::Matrix4x4& m) {
    // Indices 1 to 3 are the rest of the first group of four, and 4, 8 and 12 are the first
    // element of each other group. Element 0 would be negated twice, so it is left out, and
    // diagonal matrices come through unchanged.
    for (int i : {1, 2, 3, 4, 8, 12})
        m.m[i] = -m.m[i];
}

// Up axis: (x, y, z) becomes (x, z, -y).
template <class V>
void swapAxes(V& v) {
    // This serves float3, float4 and quaternions; any w component is untouched. For example, (1,
    // 2, 3) becomes (1, 3, -2).
    const float y = v.y;
    v.y = v.z;
    v.z = -y;
}

// Magnitudes take no sign here: (1, 2, 3) becomes (1, 3, 2).
void swapScaleLike(mu::float3& v) {
    std::swap(v.y, v.z);
}

// P M P-transposed: columns P(c0), P(c2), -P(c1), P(c3) with P(a, b, c, d) = (a, c, -b, d).
void swapMatrix(mu::Matrix4x4& m) {
    // The copy is needed because columns 1 and 2 are read after being overwritten. Traced on the
    // identity, put(1, 2) yields (0, 1, 0, 0) and put(2, 1, -1) yields (0, 0, 1, 0), so the
    // identity stays the identity.
    const mu::Matrix4x4 src = m;
    auto put = [&](int to, int from, float sign) {
        const float* c = src.m + from * 4;
        float* out = m.m + to * 4;
        out[0] = sign * c[0];
        out[1] = sign * c[2];
        out[2] = sign * -c[1];
        out[3] = sign * c[3];
    };
    put(0, 0, 1.0f);
    put(1, 2, 1.0f);
    put(2, 1, -1.0f);
    put(3, 3, 1.0f);
}

template <class F>
void forEachSplineArray(Curve& curve, F&& f) {
    for (const auto& spline : curve.splines) {
        f(spline->points1);
        f(spline->points2);
        f(spline->points3);
    }
}

// Every key value of the curve as N floats, written back through keyAt.
template <std::size_t N, class F>
void forEachKeyValue(AnimationCurve& curve, F&& f) {
    // Each key's value starts one float past the pointer keyAt returns. It is copied into a local
    // array, handed to f, and always copied back, even when f changed nothing.
    const KeyOperations& keys = keyOperations(curve.keyType);
    const std::size_t count = keys.keyCount(curve);
    for (std::size_t i = 0; i < count; ++i) {
        char* value = static_cast<char*>(keys.keyAt(curve, i)) + sizeof(float);
        std::array<float, N> v;
        std::memcpy(v.data(), value, sizeof v);
        f(v);
        std::memcpy(value, v.data(), sizeof v);
    }
}

template <class F>
void forEachQuaternionKey(AnimationCurve& curve, F&& f) {
    // Quaternion keys are stored in x, y, z, w order.
    forEachKeyValue<4>(curve, [&f](std::array<float, 4>& v) {
        mu::Quaternion q{v[0], v[1], v[2], v[3]};
        f(q);
        v = {q.x, q.y, q.z, q.w};
    });
}

bool hasFlag(const AnimationCurve& curve, std::int32_t flag) {
    return (curve.curveFlags & flag) != 0;
}

// The up-axis swap of spatial float3 and float4 keys, shared by both up-axis converters.
// Returns false for the key types it does not handle.
bool swapVectorKeys(AnimationCurve& curve) {
    // Scale-like curves swap y and z without a sign; other curves get the same (y, z) to (z, -y)
    // swap as swapAxes. The callers use a true return to skip their quaternion handling.
    const bool scaleLike = hasFlag(curve, AnimationCurve::ScaleLike);
    auto swap = [scaleLike](auto& v) {
        if (scaleLike) {
            std::swap(v[1], v[2]);
        } else {
            const float y = v[1];
            v[1] = v[2];
            v[2] = -y;
        }
    };
    switch (curve.keyType) {
        case AnimationCurve::Float3Keys:
            forEachKeyValue<3>(curve, swap);
            return true;
        case AnimationCurve::Float4Keys:
            forEachKeyValue<4>(curve, swap);
            return true;
        default:
            return false;
    }
}

}  // namespace

// EntityConverter

void EntityConverter::convertAnimation(Animation& animation) {
    for (const auto& curve : animation.curves)
        convertAnimationCurve(*curve);
}

void EntityConverter::convertAnimationClip(AnimationClip& clip) {
    for (const auto& animation : clip.animations)
        convertAnimation(*animation);
}

// The static casts rely on getType matching the object's class. EntityType and unknown codes are
// left unconverted.
void EntityConverter::convertEntity(Entity& entity) {
    switch (entity.getType()) {
        case Entity::TransformType:
            convertTransform(static_cast<Transform&>(entity));
            break;
        case Entity::CameraType:
            convertCamera(static_cast<Camera&>(entity));
            break;
        case Entity::LightType:
            convertLight(static_cast<Light&>(entity));
            break;
        case Entity::MeshType:
            convertMesh(static_cast<Mesh&>(entity));
            break;
        case Entity::PointsType:
            convertPoints(static_cast<Points&>(entity));
            break;
        case Entity::CurveType:
            convertCurve(static_cast<Curve&>(entity));
            break;
        default:
            break;
    }
}

void EntityConverter::convertAnimationCurve(AnimationCurve&) {}

// ScaleConverter

void ScaleConverter::convertTransform(Transform& transform) {
    // Only position is scaled; rotation and scale are unitless and stay as they are.
    transform.position.x *= scale;
    transform.position.y *= scale;
    transform.position.z *= scale;
}

// For the camera matrices, only the translation is scaled.
void ScaleConverter::convertCamera(Camera& camera) {
    convertTransform(camera);
    camera.value2 *= scale;
    camera.value3 *= scale;
    scaleTranslation(camera.matrix1, scale);
    scaleTranslation(camera.matrix2, scale);
}

void ScaleConverter::convertLight(Light& light) {
    convertTransform(light);
    light.value2 *= scale;
}

void ScaleConverter::convertMesh(Mesh& mesh) {
    convertTransform(mesh);
    scaleAll(mesh.points, scale);
    for (const auto& bone : mesh.bones)
        scaleTranslation(bone->bindpose, scale);
    for (const auto& shape : mesh.blendshapes) {
        for (const auto& frame : shape->frames)
            scaleAll(frame->points, scale);
    }
}

void ScaleConverter::convertPoints(Points& points) {
    convertTransform(points);
    scaleAll(points.points, scale);
}

void ScaleConverter::convertCurve(Curve& curve) {
    convertTransform(curve);
    forEachSplineArray(curve, [this](auto& array) { scaleAll(array, scale); });
}

// Only curves flagged Lengths are scaled, and only float key types. Quaternion and other keys are
// skipped.
void ScaleConverter::convertAnimationCurve(AnimationCurve& curve) {
    if (!hasFlag(curve, AnimationCurve::Lengths))
        return;
    auto multiply = [this](auto& v) {
        for (float& component : v)
            component *= scale;
    };
    switch (curve.keyType) {
        case AnimationCurve::FloatKeys:
            forEachKeyValue<1>(curve, multiply);
            break;
        case AnimationCurve::Float2Keys:
            forEachKeyValue<2>(curve, multiply);
            break;
        case AnimationCurve::Float3Keys:
            forEachKeyValue<3>(curve, multiply);
            break;
        case AnimationCurve::Float4Keys:
            forEachKeyValue<4>(curve, multiply);
            break;
        default:
            break;
    }
}

// FlipX_HandednessCorrector

void FlipX_HandednessCorrector::convertTransform(Transform& transform) {
    // Scale is left as is, matching convertAnimationCurve, which skips scale-like curves.
    transform.position.x = -transform.position.x;
    mirrorRotation(transform.rotation);
}

void FlipX_HandednessCorrector::convertCamera(Camera& camera) {
    convertTransform(camera);
    mirrorMatrix(camera.matrix1);
    mirrorMatrix(camera.matrix2);
}

void FlipX_HandednessCorrector::convertLight(Light& light) {
    convertTransform(light);
}

// normals and tangents get the same x negation as the points, and bind poses get the full matrix
// mirror.
void FlipX_HandednessCorrector::convertMesh(Mesh& mesh) {
    convertTransform(mesh);
    negateXAll(mesh.points);
    negateXAll(mesh.normals);
    negateXAll(mesh.velocities);
    negateXAll(mesh.tangents);
    for (const auto& bone : mesh.bones)
        mirrorMatrix(bone->bindpose);
    for (const auto& shape : mesh.blendshapes) {
        for (const auto& frame : shape->frames) {
            negateXAll(frame->points);
            negateXAll(frame->normals);
            negateXAll(frame->tangents);
        }
    }
}

void FlipX_HandednessCorrector::convertPoints(Points& points) {
    convertTransform(points);
    negateXAll(points.points);
    negateXAll(points.vectors1);
    forEach(points.rotations, mirrorRotation);
}

void FlipX_HandednessCorrector::convertCurve(Curve& curve) {
    convertTransform(curve);
    forEachSplineArray(curve, [](auto& array) { negateXAll(array); });
}

// Non-spatial and scale-like curves are skipped. Vector keys lose their x sign, and quaternion
// keys get the same mirror as transform rotations.
void FlipX_HandednessCorrector::convertAnimationCurve(AnimationCurve& curve) {
    if (!hasFlag(curve, AnimationCurve::Spatial) || hasFlag(curve, AnimationCurve::ScaleLike))
        return;
    switch (curve.keyType) {
        case AnimationCurve::Float3Keys:
            forEachKeyValue<3>(curve, [](auto& v) { v[0] = -v[0]; });
            break;
        case AnimationCurve::Float4Keys:
            forEachKeyValue<4>(curve, [](auto& v) { v[0] = -v[0]; });
            break;
        case AnimationCurve::QuaternionKeys:
            forEachQuaternionKey(curve, mirrorRotation);
            break;
        default:
            break;
    }
}

// FlipYZ_ZUpCorrector

void FlipYZ_ZUpCorrector::convertAnimation(Animation& animation) {
    // This override bypasses convertAnimationCurve. Because of the || order, swapVectorKeys runs
    // only on spatial curves, and a true return skips the quaternion branch.
    const bool turnsItsView =
        animation.entityType == Entity::CameraType || animation.entityType == Entity::LightType;
    for (const auto& curve : animation.curves) {
        if (!hasFlag(*curve, AnimationCurve::Spatial) || swapVectorKeys(*curve) ||
            curve->keyType != AnimationCurve::QuaternionKeys)
            continue;
        // Only the rotation curve of a camera or light is right-multiplied by kQX, the same turn
        // convertTransform gives those entities.
        const bool turn = turnsItsView && curve->name == kRotationCurveName;
        forEachQuaternionKey(*curve, [turn](mu::Quaternion& q) {
            swapAxes(q);
            if (turn)
                q = multiply(q, kQX);
        });
    }
}

void FlipYZ_ZUpCorrector::convertTransform(Transform& transform) {
    swapAxes(transform.position);
    swapAxes(transform.rotation);
    swapScaleLike(transform.scale);
    // Cameras and lights reach here through convertCamera and convertLight but still report their
    // own type, so they get the extra turn.
    const Entity::Type type = transform.getType();
    if (type == Entity::CameraType || type == Entity::LightType)
        transform.rotation = multiply(transform.rotation, kQX);
}

void FlipYZ_ZUpCorrector::convertCamera(Camera& camera) {
    convertTransform(camera);
    swapMatrix(camera.matrix1);
    swapMatrix(camera.matrix2);
}

void FlipYZ_ZUpCorrector::convertLight(Light& light) {
    convertTransform(light);
}

void FlipYZ_ZUpCorrector::convertMesh(Mesh& mesh) {
    convertTransform(mesh);
    // Mesh tangents are swapped as float4, keeping w. Blendshape frame tangents are swapped as
    // float3.
    forEach(mesh.points, swapAxes<mu::float3>);
    forEach(mesh.normals, swapAxes<mu::float3>);
    forEach(mesh.velocities, swapAxes<mu::float3>);
    forEach(mesh.tangents, swapAxes<mu::float4>);
    for (const auto& bone : mesh.bones)
        swapMatrix(bone->bindpose);
    for (const auto& shape : mesh.blendshapes) {
        for (const auto& frame : shape->frames) {
            forEach(frame->points, swapAxes<mu::float3>);
            forEach(frame->normals, swapAxes<mu::float3>);
            forEach(frame->tangents, swapAxes<mu::float3>);
        }
    }
}

void FlipYZ_ZUpCorrector::convertPoints(Points& points) {
    convertTransform(points);
    forEach(points.points, swapAxes<mu::float3>);
    forEach(points.rotations, swapAxes<mu::Quaternion>);
    // vectors1 is swapped like a scale, without a sign.
    forEach(points.vectors1, swapScaleLike);
}

void FlipYZ_ZUpCorrector::convertCurve(Curve& curve) {
    convertTransform(curve);
    forEachSplineArray(curve, [](auto& array) { forEach(array, swapAxes<mu::float3>); });
}

// RotateX_ZUpCorrector

void RotateX_ZUpCorrector::convertAnimation(Animation& animation) {
    // Like convertTransform, only animations on a root path are converted; all others are left
    // untouched.
    if (isRootPath(animation.path))
        EntityConverter::convertAnimation(animation);
}

void RotateX_ZUpCorrector::convertTransform(Transform& transform) {
    if (!transform.isRoot())
        return;
    swapAxes(transform.position);
    // Here kQX is multiplied on the left of the existing rotation, instead of the rotation's axes
    // being swapped as FlipYZ does.
    transform.rotation = multiply(kQX, transform.rotation);
    swapScaleLike(transform.scale);
}

// Only the root transform is turned; points, matrices and other geometry are not touched.
void RotateX_ZUpCorrector::convertCamera(Camera& camera) {
    convertTransform(camera);
}

void RotateX_ZUpCorrector::convertLight(Light& light) {
    convertTransform(light);
}

void RotateX_ZUpCorrector::convertMesh(Mesh& mesh) {
    convertTransform(mesh);
}

void RotateX_ZUpCorrector::convertPoints(Points& points) {
    convertTransform(points);
}

void RotateX_ZUpCorrector::convertCurve(Curve& curve) {
    convertTransform(curve);
}

// The same dispatch as FlipYZ: spatial vector keys are swapped, and quaternion keys are
// left-multiplied by kQX.
void RotateX_ZUpCorrector::convertAnimationCurve(AnimationCurve& curve) {
    if (!hasFlag(curve, AnimationCurve::Spatial) || swapVectorKeys(curve) ||
        curve.keyType != AnimationCurve::QuaternionKeys)
        return;
    forEachQuaternionKey(curve, [](mu::Quaternion& q) { q = multiply(kQX, q); });
}

// The list

EntityConverterList createEntityConverters(const ConverterOptions& options,
                                           const SceneSettings& settings, bool forward) {
    // Converters are pushed in a fixed order: scale, then handedness, then up axis.
    EntityConverterList list;
    // A NaN scale compares unequal to 1 but asks for no scaling either.
    if (settings.scale < 1.0f || settings.scale > 1.0f)
        list.push_back(
            std::make_shared<ScaleConverter>(forward ? settings.scale : 1.0f / settings.scale));
    // FlipHandednessAndZUp turns on both corrections.
    const bool handedness = settings.mode == SceneSettings::FlipHandedness ||
                            settings.mode == SceneSettings::FlipHandednessAndZUp;
    const bool upAxis =
        settings.mode == SceneSettings::ZUp || settings.mode == SceneSettings::FlipHandednessAndZUp;
    if (handedness)
        list.push_back(std::make_shared<FlipX_HandednessCorrector>());
    if (upAxis) {
        // Quarter turns of -90 degrees: forward undoes one. RotateX multiplies rotations, and
        // seven products give qX's inverse with qX's sign convention, where three would negate
        // all four components.
        if (options.zUpCorrection == 0) {
            // For example, three swaps take (x, y, z) to (x, z, -y), then (x, -y, -z), then (x,
            // -z, y). Applying that triple to (x, z, -y), the output of one swap, gives back (x,
            // y, z).
            for (int i = forward ? 3 : 1; i > 0; --i)
                list.push_back(std::make_shared<FlipYZ_ZUpCorrector>());
        } else if (options.zUpCorrection == 1) {
            // Any zUpCorrection other than 0 or 1 adds no up-axis converter.
            for (int i = forward ? 7 : 1; i > 0; --i)
                list.push_back(std::make_shared<RotateX_ZUpCorrector>());
        }
    }
    return list;
}

}  // namespace ms
