// An archive export borrowing the converter session without disturbing a live sync.
#pragma once

#include "orvel/conversion/ConverterSession.h"

namespace orvel::conversion {

// Marks the session as exporting for its lifetime, so that live actions from outside the export
// are refused; nests (the mark that was there before comes back at its end).
class ExportRunMark {
public:
    explicit ExportRunMark(ConverterSession& session)
        : session_(session), before_(session.exportRunning_.exchange(true)) {}
    ~ExportRunMark() { session_.exportRunning_ = before_; }
    ExportRunMark(const ExportRunMark&) = delete;
    ExportRunMark& operator=(const ExportRunMark&) = delete;

private:
    ConverterSession& session_;
    bool before_;
};

// Sets the live sync's connector, cache folder, records, registries, document, material
// generation and unit scale aside, prepares the session for the export, and at its end ends
// the export and puts everything back. Lights and light groups are emptied.
class ExportSessionScope {
public:
    ExportSessionScope(ConverterSession& session, host::BaseDocument* document);
    ~ExportSessionScope();
    ExportSessionScope(const ExportSessionScope&) = delete;
    ExportSessionScope& operator=(const ExportSessionScope&) = delete;

private:
    // Swaps the set-aside cache folder and containers with the session's.
    void exchange();

    ConverterSession& session_;
    ExportRunMark running_;
    ConnectorPtr connector_;
    host::Filename cacheFolder_;
    bool ownsCacheFolder_ = false;
    decltype(ConverterSession::exportedTextures) exportedTextures_;
    decltype(ConverterSession::materials) materials_;
    decltype(ConverterSession::instanceRegistry) instanceRegistry_;
    decltype(ConverterSession::meshRegistry) meshRegistry_;
    std::uint32_t materialVersion_;
    double unitScale_;
    host::BaseDocument* document_;
    host::Filename documentFolder_;
};

}  // namespace orvel::conversion
