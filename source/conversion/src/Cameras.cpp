// The view camera and the scene cameras.
#include "orvel/conversion/Cameras.h"

#include <cmath>
#include <new>
#include <numbers>

#include "host/Plugins.h"
#include "host/TextConvert.h"
#include "orvel/conversion/DocumentWalk.h"
#include "orvel/conversion/MaterialConversion.h"

namespace orvel::conversion {
namespace {

// 180 divided by pi.
constexpr double DegreesPerRadian = 57.29577951308232;
// Used when the view's scene camera is missing or is not a camera object.
constexpr double DefaultViewFieldOfView = 36.0;
// A view pitched this close to straight up or down looks exactly along the vertical axis.
constexpr double PitchSnapTolerance = 0.017453292519943295;

// Writes the record's z, x, y axis order. It serves the position and the two direction vectors
// alike.
void putZxy(float* out, const host::Vector& v, double scale) {
    out[0] = ToRecordFloat(v.z * scale);
    out[1] = ToRecordFloat(v.x * scale);
    out[2] = ToRecordFloat(v.y * scale);
}

// The renderer's view direction flips near the poles unless the host's pitch says which pole.
// The pole is the one the camera faces: below the horizon when sin(pitch) is negative, so 270
// degrees looks down like -90 (the remainder's sign alone would send it up).
void snapPitch(CameraPlacement& placement, double pitch) {
    // fmod keeps the sign of the pitch. For example, 3π/2 gives π/2 and -π/2 gives -π/2, and both
    // pass the tolerance test. Only the sine then picks the pole.
    const double v = std::fmod(pitch, std::numbers::pi);
    if (std::abs(std::abs(v) - std::numbers::pi / 2) > PitchSnapTolerance)
        return;
    placement[3] = 0.0f;
    placement[4] = 0.0f;
    placement[5] = std::sin(pitch) < 0.0 ? -1.0f : 1.0f;
}

}  // namespace

bool IsCameraObject(const host::BaseObject& op) {
    return op.GetType() == host::Ocamera || op.GetType() == host::Orscamera;
}

// byParameters reads aperture and focus from the parameters. Otherwise a plain camera uses the
// camera object's own getters. For example, an aperture of 36 with a focus of 36 gives 2·atan(0.5)
// ≈ 53.13 degrees.
double CameraFieldOfView(const host::BaseObject& camera, bool byParameters) {
    double aperture = camera.GetParameterData(host::CAMERAOBJECT_APERTURE).GetFloat();
    double focus = camera.GetParameterData(host::CAMERA_FOCUS).GetFloat();
    if (!byParameters && camera.GetType() == host::Ocamera) {
        if (const auto* own = dynamic_cast<const host::CameraObject*>(&camera)) {
            aperture = own->GetAperture();
            focus = own->GetFocus();
        }
    }
    return 2.0 * std::atan(0.5 * aperture / focus) * DegreesPerRadian;
}

// Nine floats in all: position at 0, the matrix's v3 axis at 3 and its v2 axis at 6.
CameraPlacement MakeCameraPlacement(const host::Matrix& global, double unitScale) {
    CameraPlacement placement{};
    putZxy(&placement[0], global.off, unitScale);
    putZxy(&placement[3], global.v3, unitScale);
    putZxy(&placement[6], global.v2, unitScale);
    return placement;
}

bool SyncViewCamera(ConverterSession& session) {
    host::BaseDocument* doc = session.document;
    const host::BaseDraw* view = doc != nullptr ? doc->GetActiveBaseDraw() : nullptr;
    // With no document or no active view nothing is sent and the result is false.
    if (view == nullptr)
        return false;
    const host::BaseObject* camera = view->GetSceneCamera(doc);
    double fov = DefaultViewFieldOfView;
    CameraPlacement placement{};
    // Without a scene camera the zero placement and the default field of view are still sent.
    if (camera != nullptr) {
        if (IsCameraObject(*camera))
            fov = CameraFieldOfView(*camera, true);
        placement = MakeCameraPlacement(camera->GetMg(), UnitScaleToCentimetres(doc));
        snapPitch(placement, camera->GetRelRot().y);
    }
    PluginConnector::sendViewCamera(session.connector.get(), placement.data(), ToRecordFloat(fov));
    return true;
}

std::int32_t SyncSceneCameras(ConverterSession& session) {
    host::BaseDocument* doc = session.document;
    if (doc == nullptr)
        return 0;
    ObjectList cameras;
    // The list is gathered first. An allocation failure during the walk sends no scene cameras at
    // all.
    try {
        WalkBreadthFirst(doc->GetFirstObject(), [&](host::BaseObject* op) {
            if (IsCameraObject(*op))
                cameras.push_back(op);
        });
    } catch (const std::bad_alloc&) {
        host::DiagnosticOutput("Out of memory: the scene cameras are not sent", __FILE_NAME__,
                               __LINE__);
        return 0;
    }
    PluginConnector* conn = session.connector.get();
    const double unitScale = UnitScaleToCentimetres(doc);
    for (const host::BaseObject* camera : cameras) {
        const CameraPlacement placement = MakeCameraPlacement(camera->GetMg(), unitScale);
        // Each camera is keyed by the hexadecimal form of its GUID.
        PluginConnector::addSceneCamera(conn, host::PointerToHexId(camera->GetGUID()).c_str(),
                                        host::ToWString(camera->GetName()).c_str(),
                                        placement.data(),
                                        ToRecordFloat(CameraFieldOfView(*camera)));
    }
    // All scene cameras go out in one send, tagged with the scene file path.
    PluginConnector::sendSceneCameras(conn, session.sceneFilePath.c_str());
    return static_cast<std::int32_t>(cameras.size());
}

}  // namespace orvel::conversion
