// Volume data outside rendering, and the stand-in's control that makes attaching it fail.
#include "host/Render.h"

#include <mutex>

#include "host/BaseObject.h"
#include "host/standin/Shaders.h"

namespace host {
namespace {

// Attaches left before they fail; -1: none fail.
struct AttachFailures {
    std::mutex lock;
    Int32 successesLeft = -1;
};

AttachFailures& attachFailures() {
    static AttachFailures failures;
    return failures;
}

// A negative count lets every attach through. A positive count lets that many through, counting
// down, and zero refuses every attach after that. With 2, the first two attaches pass and the
// third fails.
bool attachAllowed() {
    auto& f = attachFailures();
    std::lock_guard guard(f.lock);
    if (f.successesLeft < 0)
        return true;
    if (f.successesLeft == 0)
        return false;
    --f.successesLeft;
    return true;
}

}  // namespace

// A null camera or a refused attach gives false and leaves the previous camera and thread settings
// unchanged.
bool VolumeData::AttachVolumeDataFake(BaseObject* camera, const BaseContainer& settings) {
    if (camera == nullptr || !attachAllowed())
        return false;
    camera_ = camera;
    threadIndex_ = settings.GetInt32(VOLUMEDATA_THREAD_INDEX);
    threadCount_ = settings.GetInt32(VOLUMEDATA_THREAD_COUNT);
    return true;
}

// A negative count is treated as 0, so every attach fails.
standin::VolumeAttachFailure::VolumeAttachFailure(Int32 successesFirst) {
    auto& f = attachFailures();
    std::lock_guard guard(f.lock);
    f.successesLeft = successesFirst < 0 ? 0 : successesFirst;
}

// Destruction turns failures off entirely, even when another instance is still alive.
standin::VolumeAttachFailure::~VolumeAttachFailure() {
    auto& f = attachFailures();
    std::lock_guard guard(f.lock);
    f.successesLeft = -1;
}

standin::FixtureShader::FixtureShader(Function function, Int32 type)
    : BaseShader(type), function_(std::move(function)) {}

// Every call is counted and its settings kept. The shader becomes active only when the configured
// result is OK.
INITRENDERRESULT standin::FixtureShader::InitRender(const InitRenderStruct& irs) {
    ++initCount_;
    lastInit_ = irs;
    if (initResult_ == INITRENDERRESULT::OK)
        active_ = true;
    return initResult_;
}

Vector standin::FixtureShader::Sample(ChannelData* cd) {
    // The counter is a relaxed atomic so that render threads sampling at the same time can all
    // count.
    samples_.fetch_add(1, std::memory_order_relaxed);
    // With no function set, every sample gives the zero vector.
    return function_ ? function_(*cd) : Vector();
}

// Every call is counted, even one that follows a failed InitRender.
void standin::FixtureShader::FreeRender() {
    ++freeCount_;
    active_ = false;
}

}  // namespace host
