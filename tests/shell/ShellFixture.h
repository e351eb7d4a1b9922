// Fixtures for tests of the shell's panel and dialogs: the three usage channels pointed at one
// endpoint stand-in for the whole test process (the analytics kit and the hit sender are set up
// once per process, as the module does), a scripted conversion behind the panel, and a clean
// host with the module's resources, a converter session and an active document.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host/BaseDocument.h"
#include "host/Plugins.h"
#include "host/TextConvert.h"
#include "host/standin/Documents.h"
#include "host/standin/Plugins.h"
#include "orvel/conversion/ExportSessionScope.h"
#include "orvel/peers/HttpEndpointStandIn.h"
#include "orvel/platform/Settings.h"
#include "orvel/shell/AnalyticsHitSender.h"
#include "orvel/shell/ConversionCalls.h"
#include "orvel/testing/GaEndpoint.h"
#include "orvel/testing/TestEnvironment.h"
#include "orvel/testing/UsageRecords.h"
#include "orvel/utility/Analytics.h"
#include "orvel/utility/GAManager.h"
#include "orvel/utility/ShellSettings.h"

namespace orvel::testing {

// GA, Sensors and Universal Analytics of this process, all at one endpoint stand-in.
class UsageEndpoint {
public:
    static constexpr const char* TrackingId = "UA-7654321-1";

    static UsageEndpoint& instance() {
        static UsageEndpoint endpoint;
        return endpoint;
    }

    // Tests leave nothing under way (ShellTest settles at its end): a hit posted while the
    // process exits could meet the HTTP library's statics already destroyed.
    ~UsageEndpoint() {
        shell::AnalyticsHitSender::instance().stop();
        GaEndpoint::settle();
        utility::GAManager::clear();
    }

    // GA events in arrival order, companions left out; each request passed the stand-in's check.
    std::vector<UsageEvent> ga() {
        GaEndpoint::settle();
        return gaEventsAt(endpoint_);
    }
    std::vector<std::string> gaNames() { return namesOf(ga()); }

    // Sensors events in arrival order (each upload ends before the reporting call returns).
    std::vector<UsageEvent> sensors() { return sensorsEventsAt(endpoint_); }
    std::vector<std::string> sensorsNames() { return namesOf(sensors()); }

    // Hits in the order they were queued, once every hit queued so far has been sent.
    std::vector<UsageHit> hits() {
        settleHits();
        return hitsAt(endpoint_);
    }

    // Forgets everything that arrived, once what is under way has arrived.
    void clear() {
        GaEndpoint::settle();
        settleHits();
        endpoint_.clearRequests();
    }

private:
    UsageEndpoint() : endpoint_(config()) {
        EXPECT_TRUE(endpoint_.start());
        const std::string url = endpoint_.baseUrl();
        settings_.emplace_back(utility::setting::kGaUrl, url);
        settings_.emplace_back("ORVEL_GA_EDITION_3_MEASUREMENT_ID", GaEndpoint::MeasurementId);
        settings_.emplace_back("ORVEL_GA_EDITION_3_API_SECRET", GaEndpoint::ApiSecret);
        settings_.emplace_back(utility::setting::kUaUrl, url);
        settings_.emplace_back(utility::setting::kUaTrackingId, TrackingId);
        settings_.emplace_back(utility::setting::kSensorsUrl, url);
        // As the module starts its channels: GA and Sensors of edition 3, then the hit sender.
        utility::AnalyticsInitGA(3, u"Cinema 4D");
        utility::AnalyticsInit(3, GaEndpoint::ClientId, {});
        shell::AnalyticsHitSender::instance().start("S26", "3.0.0.0020");
        clear();
    }

    static peers::HttpEndpointConfig config() {
        peers::HttpEndpointConfig config;
        config.gaMeasurementId = GaEndpoint::MeasurementId;
        config.gaApiSecret = GaEndpoint::ApiSecret;
        config.uaTrackingId = TrackingId;
        return config;
    }

    // Hits go out one after another: once a marker queued now has arrived, so has every hit
    // queued before it.
    void settleHits() {
        const std::string marker = "marker" + std::to_string(++markers_);
        if (shell::AnalyticsHitSender::instance().sendEvent("test", marker) != shell::HitQueued)
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& request : endpoint_.requests()) {
                if (request.body.find("ea=" + marker) != std::string::npos)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "hits still under way";
    }

    peers::HttpEndpointStandIn endpoint_;
    std::list<platform::ScopedSetting> settings_;
    int markers_ = 0;
};

// The conversion behind the panel, scripted: the results of each call, what the calls did, and
// a file at the scene's path so that size reports have something to measure.
class ScriptedConversion : public shell::ConversionCalls {
public:
    bool beginResult = true;
    bool modelsResult = true;
    bool viewCameraResult = true;
    std::int32_t sceneCameras = 2;
    std::int32_t lights = 3;
    std::int32_t cameraAnimations = 1;
    conversion::RendererVersionNumber rendererVersion = 2000700000000;
    std::string rendererVersionText = "2.7.0.0";
    std::string sceneLabel = "scene";

    bool exportResult = true;
    // The file the user chose in the save dialog, and the archive's size when one is written.
    std::filesystem::path exportTarget;
    std::optional<std::size_t> archiveBytes;
    // Runs while the export has the session, as the main thread would serve a job meanwhile.
    std::function<void()> duringExport;

    // The calls in order: "beginSync", "endSync", "syncModels", "syncViewCamera",
    // "syncSceneCameras", "syncLights", "syncCameraAnimation", "export" or "exportSelected".
    std::vector<std::string> calls;

    explicit ScriptedConversion(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::size_t count(const std::string& call) const {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }

    bool beginSync(conversion::ConverterSession& session, host::BaseDocument* document,
                   utility::TextParams& properties) override {
        calls.push_back("beginSync");
        session.document = document;
        session.rendererVersion = rendererVersion;
        session.rendererVersionText = rendererVersionText;
        session.sceneLabel = sceneLabel;
        const auto file = folder_ / (sceneLabel + ".c4d");
        writeFile(file, std::string(3 * 1024, 'x'));
        session.sceneFilePath = wide(file);
        properties["dcc_file_size"] = "3";
        return beginResult;
    }
    void endSync(conversion::ConverterSession& /*session*/) override { calls.push_back("endSync"); }
    bool syncModels(conversion::ConverterSession& /*session*/) override {
        calls.push_back("syncModels");
        return modelsResult;
    }
    bool syncViewCamera(conversion::ConverterSession& /*session*/) override {
        calls.push_back("syncViewCamera");
        return viewCameraResult;
    }
    std::int32_t syncSceneCameras(conversion::ConverterSession& /*session*/) override {
        calls.push_back("syncSceneCameras");
        return sceneCameras;
    }
    std::int32_t syncLights(conversion::ConverterSession& /*session*/) override {
        calls.push_back("syncLights");
        return lights;
    }
    std::int32_t syncCameraAnimation(conversion::ConverterSession& /*session*/) override {
        calls.push_back("syncCameraAnimation");
        return cameraAnimations;
    }
    bool exportArchive(conversion::ConverterSession& session, bool selectedOnly,
                       host::Filename& target) override {
        calls.push_back(selectedOnly ? "exportSelected" : "export");
        // As the export does: live actions are refused while it runs.
        const conversion::ExportRunMark running(session);
        if (duringExport)
            duringExport();
        if (target.IsEmpty())
            target = host::Filename(exportTarget);
        if (archiveBytes)
            writeFile(exportTarget, std::string(*archiveBytes, 'z'));
        return exportResult;
    }

private:
    std::filesystem::path folder_;
};

// A clean host with the module's resources, a converter session and an active document with
// a few objects; the usage channels emptied.
class ShellTest : public ::testing::Test {
protected:
    ShellTest() : folder_(makeTempFolder("shell")), scripted(folder_) {
        host::ResetHostState();
        EXPECT_TRUE(host::LoadResource(host::Filename(ORVEL_MODULE_RESOURCES)));
        session = conversion::CreateConverterSession();
        // Sizes are reported once per scene for the life of the process.
        scripted.sceneLabel = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        host::SetActiveDocument(&document);
        usage().clear();
    }
    ~ShellTest() override {
        usage().clear();
        host::SetActiveDocument(nullptr);
        conversion::DestroyConverterSession();
        host::ResetHostState();
    }

    static UsageEndpoint& usage() { return UsageEndpoint::instance(); }
    const std::filesystem::path& folder() const { return folder_; }

    // The host's diagnostic lines, as texts.
    static std::vector<std::string> diagnostics() {
        std::vector<std::string> lines;
        for (const auto& line : host::RecordedDiagnostics())
            lines.push_back(line.text.ToUtf8());
        return lines;
    }

private:
    std::filesystem::path folder_;

protected:
    ScriptedConversion scripted;
    host::BaseDocument document;
    conversion::ConverterSession* session = nullptr;
};

}  // namespace orvel::testing
