// Setting the live sync aside for the length of an export.
#include "orvel/conversion/ExportSessionScope.h"

#include <utility>

namespace orvel::conversion {

ExportSessionScope::ExportSessionScope(ConverterSession& session, host::BaseDocument* document)
    : session_(session),
      running_(session),
      connector_(std::move(session.connector)),
      materialVersion_(session.materialVersion),
      unitScale_(session.unitScale),
      document_(session.document),
      documentFolder_(session.documentFolder) {
    exchange();
    session.beginExport(document);
}

ExportSessionScope::~ExportSessionScope() {
    session_.endRun();
    exchange();
    session_.connector = std::move(connector_);
    // The live sync keeps sending the generation its renderer takes, and its next model sync
    // still sees the unit scale it last applied.
    session_.materialVersion = materialVersion_;
    session_.unitScale = unitScale_;
    session_.document = document_;
    session_.documentFolder = documentFolder_;
}

void ExportSessionScope::exchange() {
    std::swap(cacheFolder_, session_.cacheFolder);
    std::swap(ownsCacheFolder_, session_.ownsCacheFolder_);
    std::swap(exportedTextures_, session_.exportedTextures);
    std::swap(materials_, session_.materials);
    std::swap(instanceRegistry_, session_.instanceRegistry);
    std::swap(meshRegistry_, session_.meshRegistry);
}

}  // namespace orvel::conversion
