// The GA channel of the analytics facade pointed at an endpoint stand-in for one test: the
// edition's identifiers, the collection server, and the events that arrived there. Tests that
// include it link orvel_common_utils and orvel_http_peer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "orvel/peers/HttpEndpointStandIn.h"
#include "orvel/platform/Settings.h"
#include "orvel/utility/GAManager.h"
#include "orvel/utility/ShellSettings.h"

namespace orvel::testing {

class GaEndpoint {
public:
    static constexpr const char* MeasurementId = "G-TEST012345";
    static constexpr const char* ApiSecret = "Ab3-De6_Gh9Jk2Mn5Pq8St";
    static constexpr const char* ClientId = "0123456789ABCDEF0123456789ABCDEF";

    // Edition's identifiers as settings; with setUpReporter the reporter is set up for them as
    // the facade's GA set-up would (without first-visit events).
    explicit GaEndpoint(int edition = 3, bool setUpReporter = true)
        : endpoint_(std::make_unique<peers::HttpEndpointStandIn>(config())) {
        EXPECT_TRUE(endpoint_->start());
        settings_.emplace_back(utility::setting::kGaUrl, endpoint_->baseUrl());
        const std::string prefix = "ORVEL_GA_EDITION_" + std::to_string(edition);
        settings_.emplace_back(prefix + "_MEASUREMENT_ID", MeasurementId);
        settings_.emplace_back(prefix + "_API_SECRET", ApiSecret);
        if (setUpReporter)
            utility::GAManager::instance(ApiSecret, MeasurementId, ClientId);
    }
    ~GaEndpoint() {
        settle();
        utility::GAManager::clear();
    }
    GaEndpoint(const GaEndpoint&) = delete;
    GaEndpoint& operator=(const GaEndpoint&) = delete;

    peers::HttpEndpointStandIn& endpoint() { return *endpoint_; }

    // Waits until every post submitted so far has finished.
    static void settle() {
        auto& pending = utility::GAPendingRequests::instance();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (pending.prune(); pending.size() != 0; pending.prune()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "GA posts still running";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The names of the events that arrived, in arrival order, their companions
    // ("...any_except_launch") left out; every request must have passed the stand-in's check.
    std::vector<std::string> events() {
        settle();
        std::vector<std::string> names;
        for (const auto& request : endpoint_->requests()) {
            EXPECT_EQ(request.problem, "") << request.body;
            const auto body = nlohmann::json::parse(request.body, nullptr, false);
            if (!body.is_object() || !body.contains("events"))
                continue;
            for (const auto& event : body["events"]) {
                const std::string name = event.value("name", "");
                if (!name.ends_with("any_except_launch"))
                    names.push_back(name);
            }
        }
        return names;
    }

    void clear() {
        settle();
        endpoint_->clearRequests();
    }

private:
    static peers::HttpEndpointConfig config() {
        peers::HttpEndpointConfig config;
        config.gaMeasurementId = MeasurementId;
        config.gaApiSecret = ApiSecret;
        return config;
    }

    std::unique_ptr<peers::HttpEndpointStandIn> endpoint_;
    std::list<platform::ScopedSetting> settings_;
};

}  // namespace orvel::testing
