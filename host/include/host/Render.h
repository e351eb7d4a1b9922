// What a shader is rendered with: the volume data of a render (or of a camera outside
// rendering), the record a shader is initialised with, and the channel data of one sample.
#pragma once

#include <memory>
#include <thread>

#include "host/BaseTime.h"
#include "host/Filename.h"
#include "host/GeData.h"

namespace host {

class BaseObject;

// Settings of volume data attached outside rendering: the worker thread that samples with it
// and how many worker threads there are.
constexpr Int32 VOLUMEDATA_THREAD_INDEX = 440000177;
constexpr Int32 VOLUMEDATA_THREAD_COUNT = 440000176;

// The state of one render (or of one sampling thread outside rendering). Samplers on different
// threads write theirs for every sample, so each lies on cache lines of its own (a pair, as
// processors fetch lines in adjacent pairs), never beside another's.
class alignas(128) VolumeData {
public:
    static std::unique_ptr<VolumeData> Alloc() { return std::make_unique<VolumeData>(); }

    // Attaches the volume data to a camera outside rendering with the settings above; false
    // for a missing camera or when the host refuses.
    bool AttachVolumeDataFake(BaseObject* camera, const BaseContainer& settings);
    BaseObject* GetCamera() const { return camera_; }
    Int32 GetThreadIndex() const { return threadIndex_; }
    Int32 GetThreadCount() const { return threadCount_; }

    Vector uvw;     // texture coordinates of the sample
    Vector p;       // hit point
    Vector back_p;  // hit point seen from behind

private:
    BaseObject* camera_ = nullptr;
    Int32 threadIndex_ = 0;
    Int32 threadCount_ = 0;
};

// A shader's render initialisation; any value but OK is a failure.
enum class INITRENDERRESULT : Int32 {
    OK = 0,
    OUTOFMEMORY = -100,
    ASSETMISSING = -101,
    UNKNOWNERROR = -102,
    USERBREAK = -103,
};

// What a shader is initialised with.
struct InitRenderStruct {
    VolumeData* vd = nullptr;
    BaseTime time;
    Filename docpath;
    Int32 fps = 30;
    std::thread::id thread;
};

// One sample: its position, the filter size around it and the volume data it runs in.
struct ChannelData {
    Vector p;
    Vector d;
    VolumeData* vd = nullptr;
};

}  // namespace host
