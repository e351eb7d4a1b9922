// Camera data for the renderer: the view camera, the document's scene cameras and the sampled
// animation of the selected cameras, all in centimetres and degrees.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/BaseObject.h"
#include "orvel/conversion/ConverterSession.h"

namespace orvel::conversion {

// Position, view direction and up direction, each as (z, x, y) in centimetres.
using CameraPlacement = std::array<float, 9>;

// The host's camera object and the other camera type the renderer takes.
bool IsCameraObject(const host::BaseObject& op);

// Horizontal field of view in degrees from the camera's aperture and focal length; the host's
// own cameras are read through their accessors unless byParameters is set.
double CameraFieldOfView(const host::BaseObject& camera, bool byParameters = false);

CameraPlacement MakeCameraPlacement(const host::Matrix& global, double unitScale);

// Sends the active view's camera; false (nothing sent) without an active view.
bool SyncViewCamera(ConverterSession& session);

// Sends every camera object of the document, breadth first; the number sent.
std::int32_t SyncSceneCameras(ConverterSession& session);

// The animation record of one camera: name, path, frame rate, screen size and curve kinds.
void AddCameraAnimationRecord(ConverterSession& session, const std::u16string& name, double fps,
                              std::int32_t width, std::int32_t height);

// Samples the selected cameras frame by frame over the document's time range and sends their
// animation; the number of selected cameras. 0 and nothing sent when a selected camera has no
// keys (with a message) or the frame rate is not positive.
std::int32_t SyncCameraAnimation(ConverterSession& session);

}  // namespace orvel::conversion
