// Shader baking: one sampling context per worker thread, a column-parallel pass over the bitmap.
#include "orvel/conversion/ShaderBaker.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "ColumnChunks.h"
#include "host/Plugins.h"
#include "host/Render.h"
#include "host/Threads.h"

namespace orvel::conversion {

std::atomic<std::int32_t> BakeResolution{1024};

namespace {

using host::Int32;

constexpr double ByteScale = 255.99;

// Written for every pixel, so no two workers' contexts may share a cache line: each takes a pair
// of lines of its own, as the processor fetches lines in adjacent pairs.
constexpr std::size_t WorkerLinePair = 128;

// What one worker thread samples with.
struct alignas(WorkerLinePair) SamplingContext {
    host::ChannelData cd;
    std::unique_ptr<host::VolumeData> vd = host::VolumeData::Alloc();
};

// Volume data attached to the camera outside rendering, as the calling thread of n samples.
bool attach(host::VolumeData& vd, host::BaseObject* camera, Int32 threadCount) {
    host::BaseContainer settings;
    settings.SetInt32(host::VOLUMEDATA_THREAD_INDEX, host::GetCurrentWorkerIndex());
    settings.SetInt32(host::VOLUMEDATA_THREAD_COUNT, threadCount);
    return vd.AttachVolumeDataFake(camera, settings);
}

host::UInt8 toByte(double component) {
    if (!(component > 0.0))  // also NaN
        return 0;
    return static_cast<host::UInt8>(std::min(component, 1.0) * ByteScale);
}

// Frees the shader's render state when the scope ends, once InitRender was called.
class RenderStateGuard {
public:
    explicit RenderStateGuard(host::BaseShader& shader) : shader_(shader) {}
    ~RenderStateGuard() {
        if (initialised_)
            shader_.FreeRender();
    }
    RenderStateGuard(const RenderStateGuard&) = delete;
    RenderStateGuard& operator=(const RenderStateGuard&) = delete;

    bool Init(const host::InitRenderStruct& irs) {
        initialised_ = true;
        return shader_.InitRender(irs) == host::INITRENDERRESULT::OK;
    }

private:
    host::BaseShader& shader_;
    bool initialised_ = false;
};

}  // namespace

bool ShaderBaker(host::BaseDocument* doc, host::BaseShader& shader, host::BaseBitmap& bitmap) {
    const Int32 threadCount = host::GetWorkerThreadCount();
    host::CameraObject fallback;
    host::BaseObject* camera = nullptr;
    if (doc != nullptr && doc->GetActiveBaseDraw() != nullptr)
        camera = doc->GetActiveBaseDraw()->GetSceneCamera(doc);
    if (camera == nullptr)
        camera = &fallback;

    const auto vd = host::VolumeData::Alloc();
    if (!attach(*vd, camera, threadCount))
        return false;
    bool baked = false;
    {
        RenderStateGuard render(shader);
        host::InitRenderStruct irs;
        irs.vd = vd.get();
        irs.time = doc != nullptr ? doc->GetTime() : host::BaseTime();
        irs.docpath = doc != nullptr ? doc->GetDocumentPath() : host::Filename();
        irs.fps = 30;
        irs.thread = std::this_thread::get_id();
        if (!render.Init(irs))
            return false;

        std::vector<SamplingContext> contexts(static_cast<std::size_t>(threadCount));
        for (SamplingContext& context : contexts) {
            if (!attach(*context.vd, camera, threadCount))
                return false;
            context.cd.vd = context.vd.get();
            context.cd.d = host::Vector(1.0);
        }

        const Int32 width = bitmap.GetBw();
        const Int32 height = bitmap.GetBh();
        detail::ForEachColumnChunk(width, [&](Int32 first, Int32 end, Int32 worker) {
            if (worker < 0 || worker >= threadCount)
                return;
            SamplingContext& context = contexts[static_cast<std::size_t>(worker)];
            const Int32 count = end - first;
            double u[detail::ColumnChunk];  // the columns' u, divided once per chunk
            for (Int32 i = 0; i < count; ++i)
                u[i] = static_cast<double>(first + i) / width;
            host::UInt8 band[detail::BandRows][detail::ColumnChunk * 3];
            detail::ForEachBand(height, first, [&](Int32 top, Int32 rows) {
                for (Int32 r = 0; r < rows; ++r) {
                    const double v = static_cast<double>(top + r) / height;
                    host::UInt8* out = band[r];
                    for (Int32 i = 0; i < count; ++i, out += 3) {
                        const host::Vector at(u[i], v, 0.0);
                        context.cd.p = at;
                        context.vd->uvw = at;
                        context.vd->p = at;
                        context.vd->back_p = at;
                        const host::Vector colour = shader.Sample(&context.cd);
                        out[0] = toByte(colour.x);
                        out[1] = toByte(colour.y);
                        out[2] = toByte(colour.z);
                    }
                }
                for (Int32 r = 0; r < rows; ++r)
                    bitmap.SetPixelCnt(first, top + r, count, band[r]);
            });
        });
        baked = true;
    }
    host::EventAdd();
    return baked;
}

}  // namespace orvel::conversion
