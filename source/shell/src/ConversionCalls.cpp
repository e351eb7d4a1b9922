// The panel's conversion calls bound to the conversion's own functions.
#include "orvel/shell/ConversionCalls.h"

#include "orvel/conversion/Cameras.h"
#include "orvel/conversion/Lights.h"
#include "orvel/conversion/ModelSync.h"
#include "orvel/conversion/OrvelAExporter.h"

namespace orvel::shell {
namespace {

// Forwards each ConversionCalls method unchanged to the session or to a conversion free function.
// It holds no state, so a single shared instance serves every caller.
class RealConversion final : public ConversionCalls {
public:
    bool beginSync(ConverterSession& session, host::BaseDocument* document,
                   utility::TextParams& properties) override {
        return session.beginSync(document, properties);
    }
    void endSync(ConverterSession& session) override { session.endSync(); }
    bool syncModels(ConverterSession& session) override { return conversion::SyncModels(session); }
    bool syncViewCamera(ConverterSession& session) override {
        return conversion::SyncViewCamera(session);
    }
    std::int32_t syncSceneCameras(ConverterSession& session) override {
        return conversion::SyncSceneCameras(session);
    }
    std::int32_t syncLights(ConverterSession& session) override {
        return conversion::SyncLights(session);
    }
    std::int32_t syncCameraAnimation(ConverterSession& session) override {
        return conversion::SyncCameraAnimation(session);
    }
    bool exportArchive(ConverterSession& session, bool selectedOnly,
                       host::Filename& target) override {
        // target is passed by reference for the export to fill. Export reads it afterwards to tell
        // a save from a cancel.
        return conversion::ExportArchiveWithProgress(session, selectedOnly, target);
    }
};

}  // namespace

// A function-local static, built on first use. PanelConversion falls back to it when no other
// calls are bound.
ConversionCalls& ConversionFunctions() {
    static RealConversion calls;
    return calls;
}

}  // namespace orvel::shell
