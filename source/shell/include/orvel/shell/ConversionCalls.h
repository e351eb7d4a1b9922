// The conversion's work as the panel asks for it: one narrow interface, so that the panel runs
// on the real conversion in the module and on a scripted conversion in its tests.
#pragma once

#include <cstdint>

#include "host/BaseDocument.h"
#include "host/Filename.h"
#include "orvel/conversion/ConverterSession.h"

namespace orvel::shell {

using conversion::ConverterSession;

class ConversionCalls {
public:
    virtual ~ConversionCalls() = default;

    // Starts a live sync of the document, filling properties; true when the renderer is ready.
    virtual bool beginSync(ConverterSession& session, host::BaseDocument* document,
                           utility::TextParams& properties) = 0;
    // Ends whatever sync runs.
    virtual void endSync(ConverterSession& session) = 0;
    // Sends the document's models; true when the scene reached the renderer.
    virtual bool syncModels(ConverterSession& session) = 0;
    // Sends the view camera; false when nothing could be sent.
    virtual bool syncViewCamera(ConverterSession& session) = 0;
    // Send the scene cameras, the lights, the selected cameras' animation: how many.
    virtual std::int32_t syncSceneCameras(ConverterSession& session) = 0;
    virtual std::int32_t syncLights(ConverterSession& session) = 0;
    virtual std::int32_t syncCameraAnimation(ConverterSession& session) = 0;
    // Exports the scene (or the selection) as an archive under a progress dialog; an empty
    // target is asked for and written back. True when the export ran to its end.
    virtual bool exportArchive(ConverterSession& session, bool selectedOnly,
                               host::Filename& target) = 0;
};

// The calls bound to the conversion's own functions.
ConversionCalls& ConversionFunctions();

}  // namespace orvel::shell
