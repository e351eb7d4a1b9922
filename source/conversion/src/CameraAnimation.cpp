// The camera animation: the selected cameras sampled frame by frame over the document's time
// range, each from its first key to its last.
#include <unordered_set>
#include <vector>

#include "host/Plugins.h"
#include "host/TextConvert.h"
#include "orvel/conversion/Cameras.h"
#include "orvel/conversion/DocumentWalk.h"
#include "orvel/conversion/MaterialConversion.h"
#include "orvel/conversion/ResourceIds.h"

namespace orvel::conversion {
namespace {

using connector::OBJECT_CAMERA_ANIMATION;

// Gathered over every keyed curve of a camera and its direct children. keyCount totals their keys,
// start is the earliest curve start and end is the latest curve end. keyRange seeds start with the
// document's maximum time and end with a default time, so the first keyed curve replaces both.
struct KeyRange {
    std::int32_t keyCount = 0;
    host::BaseTime start;
    host::BaseTime end;
};

// One selected camera to sample. The name stays empty until every selected camera has passed the
// key check. start and end bound the times at which this camera is given keys.
struct SampledCamera {
    std::u16string name;
    host::BaseTime start;
    host::BaseTime end;
    host::BaseObject* camera = nullptr;
};

// Walks only this object's own tracks, from its first track through its siblings. Children are
// widened by the caller, one call each.
void widenRange(KeyRange& range, const host::BaseObject& op) {
    for (host::CTrack* track : host::Siblings<host::CTrack>(op.GetFirstCTrack())) {
        const host::CCurve* curve = track->GetCurve();
        // A keyless curve reads its start as 0, which would pull the first key time to 0.
        if (curve == nullptr || curve->GetKeyCount() == 0)
            continue;
        range.keyCount += curve->GetKeyCount();
        if (curve->GetStartTime() < range.start)
            range.start = curve->GetStartTime();
        if (curve->GetEndTime() > range.end)
            range.end = curve->GetEndTime();
    }
}

// The keys of the camera and of its direct children.
KeyRange keyRange(const host::BaseObject& camera, const host::BaseTime& maxTime) {
    KeyRange range{0, maxTime, host::BaseTime()};
    widenRange(range, camera);
    // Only direct children count: the loop follows GetNext from the first child and never descends
    // further.
    for (host::BaseObject* child = camera.GetDown(); child != nullptr; child = child->GetNext())
        widenRange(range, *child);
    return range;
}

// Two selected cameras of one name would share one record: later ones get " (2)", " (3)", ...
std::u16string uniqueName(const host::String& name, std::unordered_set<std::u16string>& taken) {
    // insert fails while the candidate is taken, so n climbs until a free name turns up. For
    // example, three cameras named "Cam" become "Cam", "Cam (2)" and "Cam (3)".
    const std::u16string base = host::ToWString(name);
    std::u16string candidate = base;
    for (int n = 2; !taken.insert(candidate).second; ++n)
        candidate = base + u" (" + host::ToWString(host::StringFromInt(n)) + u")";
    return candidate;
}

// A key value with the flat tangents the renderer expects.
void putKey(double* group, double value) {
    // A group is five doubles. The callers' arrays hold three groups for a vector or one group for
    // a scalar.
    group[0] = value;
    group[1] = group[2] = group[3] = group[4] = 1.0;
}

void addKeyFrame(PluginConnector* conn, const SampledCamera& sampled, double keyTime,
                 double unitScale) {
    // The global matrix as evaluated for the time the caller last set and executed.
    const host::Matrix global = sampled.camera->GetMg();
    const host::Vector hpb = host::MatrixToHPB(global, host::ROTATIONORDER_HPB);
    // The record's axes come in z, x, y order, scaled to centimetres. Rotation takes pitch first,
    // negated heading second and bank third.
    double position[15];
    putKey(&position[0], global.off.z * unitScale);
    putKey(&position[5], global.off.x * unitScale);
    putKey(&position[10], global.off.y * unitScale);
    double rotation[15];
    putKey(&rotation[0], hpb.y);
    putKey(&rotation[5], -hpb.x);
    putKey(&rotation[10], hpb.z);
    double fov[5];
    putKey(fov, CameraFieldOfView(*sampled.camera));

    const char16_t* name = sampled.name.c_str();
    // The index returned for the new key is the one all three value sets below are written to.
    const std::int32_t index =
        PluginConnector::addKeyFrame(conn, OBJECT_CAMERA_ANIMATION, name, keyTime);
    PluginConnector::setKeyFrameValues(conn, OBJECT_CAMERA_ANIMATION, name, u"Position", index,
                                       position, 3);
    PluginConnector::setKeyFrameValues(conn, OBJECT_CAMERA_ANIMATION, name, u"Rotation", index,
                                       rotation, 3);
    PluginConnector::setKeyFrameValue(conn, OBJECT_CAMERA_ANIMATION, name, u"FOV", index, fov);
}

}  // namespace

// Sets up one record: its path, its frame rate and the screen size. CurveType, ProjectionMode and
// IsFovHorizontal take the same fixed values for every camera.
void AddCameraAnimationRecord(ConverterSession& session, const std::u16string& name, double fps,
                              std::int32_t width, std::int32_t height) {
    PluginConnector* conn = session.connector.get();
    const char16_t* record = name.c_str();
    PluginConnector::addCameraAnimation(conn, record);
    PluginConnector::setStringProperty(conn, OBJECT_CAMERA_ANIMATION, record, u"Path",
                                       (u"C4D/AnimCamera/" + name).c_str());
    connector::setFloatProperty(conn, OBJECT_CAMERA_ANIMATION, record, u"Fps", ToRecordFloat(fps));
    const std::pair<const char16_t*, std::int32_t> ints[] = {
        {u"ScreenWidth", width}, {u"ScreenHeight", height}, {u"CurveType", 2},
        {u"ProjectionMode", 0},  {u"IsFovHorizontal", 1},
    };
    for (const auto& [key, value] : ints)
        connector::setIntProperty(conn, OBJECT_CAMERA_ANIMATION, record, key, value);
}

// Returns the number of cameras sampled. It returns 0 and sends nothing when there is no document,
// the frame rate is not positive, nothing is selected, or any selected camera has no keys.
std::int32_t SyncCameraAnimation(ConverterSession& session) {
    host::BaseDocument* doc = session.document;
    if (doc == nullptr)
        return 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Without active render data the screen size goes out as 0 by 0.
    if (const host::RenderData* rd = doc->GetActiveRenderData()) {
        width = rd->GetParameterData(host::RDATA_XRES).GetInt32();
        height = rd->GetParameterData(host::RDATA_YRES).GetInt32();
    }
    const host::BaseTime now = doc->GetTime();
    const host::Int32 fps = doc->GetFps();
    const host::BaseTime minTime = doc->GetMinTime();
    const host::BaseTime maxTime = doc->GetMaxTime();
    if (fps <= 0) {
        host::DiagnosticOutput(
            "Frame rate " + host::StringFromInt(fps) + ": the camera animation cannot be sampled",
            __FILE_NAME__, __LINE__);
        return 0;
    }
    const std::vector<host::BaseObject*> selected =
        doc->GetActiveObjects(host::GETACTIVEOBJECTFLAGS_NONE);
    if (selected.empty())
        return 0;

    // Every camera's keys are checked before any record is made: a refusal must leave nothing
    // in the connector for a later send to carry.
    std::vector<SampledCamera> cameras;
    for (host::BaseObject* op : selected) {
        if (!IsCameraObject(*op))
            continue;
        const KeyRange range = keyRange(*op, maxTime);
        // One keyless camera stops the whole run, even when the other selected cameras have keys.
        if (range.keyCount == 0) {
            host::MessageDialog(host::GeLoadString(IDS_CAMERA_WITHOUT_KEYS));
            return 0;
        }
        cameras.push_back({{}, range.start, range.end, op});
    }
    std::unordered_set<std::u16string> taken;
    // Names are handed out in selection order, so the first camera of a repeated name keeps the
    // plain name.
    for (SampledCamera& sampled : cameras) {
        sampled.name = uniqueName(sampled.camera->GetName(), taken);
        AddCameraAnimationRecord(session, sampled.name, fps, width, height);
    }

    PluginConnector* conn = session.connector.get();
    const double unitScale = UnitScaleToCentimetres(doc);
    // Frames count from the minimum time, so every step advances whatever the time's size.
    for (host::Int64 frame = 0;; ++frame) {
        // For example, at 25 fps with a minimum time of 1 s, frame 0 is 1 s and frame 25 is 2 s.
        // The loop stops at the first time past the maximum, so the maximum itself is sampled when
        // it falls on a frame.
        const host::BaseTime t = minTime + host::BaseTime::FromFrame(frame, fps);
        if (!(t <= maxTime))
            break;
        // Setting the time and then executing the passes makes GetMg return the animated placement
        // at t.
        doc->SetTime(t);
        doc->ExecutePasses();
        for (const SampledCamera& sampled : cameras) {
            // Key times count from the camera's own first key. A camera keyed from 2 s to 4 s gets
            // keys at 0 s to 2 s.
            if (sampled.start <= t && sampled.end >= t)
                addKeyFrame(conn, sampled, (t - sampled.start).Get(), unitScale);
        }
    }
    // Puts the document back at the time the user had before sampling.
    doc->SetTime(now);
    doc->ExecutePasses();
    PluginConnector::sendCameraAnimations(conn);
    return static_cast<std::int32_t>(cameras.size());
}

}  // namespace orvel::conversion
