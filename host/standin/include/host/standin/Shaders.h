// Test controls of the host's shaders: a shader that runs a test's function and counts its
// samples and render calls, and a failing attach of volume data.
#pragma once

#include <atomic>
#include <functional>

#include "host/BaseMaterial.h"

namespace host::standin {

// A type id no host shader has: the bakers treat it as "any other shader".
constexpr Int32 FixtureShaderType = 1099001;

class FixtureShader : public BaseShader {
public:
    using Function = std::function<Vector(const ChannelData&)>;
    explicit FixtureShader(Function function, Int32 type = FixtureShaderType);

    INITRENDERRESULT InitRender(const InitRenderStruct& irs) override;
    Vector Sample(ChannelData* cd) override;
    void FreeRender() override;

    // Makes the next InitRender calls give this result.
    void SetInitResult(INITRENDERRESULT result) { initResult_ = result; }
    Int64 SampleCount() const { return samples_.load(); }
    Int32 InitCount() const { return initCount_; }
    Int32 FreeCount() const { return freeCount_; }
    // Initialised and not freed since.
    bool RenderActive() const { return active_; }
    const InitRenderStruct& LastInit() const { return lastInit_; }

private:
    Function function_;
    INITRENDERRESULT initResult_ = INITRENDERRESULT::OK;
    std::atomic<Int64> samples_{0};
    Int32 initCount_ = 0;
    Int32 freeCount_ = 0;
    bool active_ = false;
    InitRenderStruct lastInit_;
};

// While one lives, attaching volume data to a camera fails after the given number of attaches
// have succeeded.
class VolumeAttachFailure {
public:
    explicit VolumeAttachFailure(Int32 successesFirst = 0);
    ~VolumeAttachFailure();
    VolumeAttachFailure(const VolumeAttachFailure&) = delete;
    VolumeAttachFailure& operator=(const VolumeAttachFailure&) = delete;
};

}  // namespace host::standin
