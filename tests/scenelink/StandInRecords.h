// Pointing a sender at the sync-server stand-in and reading what it recorded: the kinds of the
// requests in order, the scene of a set message, and the bytes an object writes, to compare with
// what the stand-in decoded.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ms/Message.h"
#include "ms/SceneSender.h"
#include "orvel/peers/SyncServerStandIn.h"

namespace orvel::testing {

// Posts the sender's runs to the stand-in, each request allowed 5 seconds.
inline void pointAt(ms::AsyncSceneSender& sender, const peers::SyncServerStandIn& server) {
    sender.clientSettings.server = "127.0.0.1";
    sender.clientSettings.port = server.port();
    sender.clientSettings.timeoutMs = 5000;
}

// Every request recorded so far, each expected to have been accepted.
inline std::vector<peers::SyncRequestRecord> acceptedRecords(
    const peers::SyncServerStandIn& server) {
    auto records = server.records();
    for (const auto& record : records)
        EXPECT_EQ(record.problem, "") << describe(record);
    return records;
}

// "check", "fence 1", "set", "delete", "fence 2", ... per request.
inline std::vector<std::string> kinds(const std::vector<peers::SyncRequestRecord>& records) {
    std::vector<std::string> found;
    for (const auto& record : records)
        found.push_back(kindOf(record));
    return found;
}

inline const ms::Scene& sceneOf(const peers::SyncRequestRecord& record) {
    return *dynamic_cast<const ms::SetMessage&>(*record.message).scene;
}

template <class T>
std::string bytesOf(const T& object) {
    std::ostringstream out;
    object.serialize(out);
    return out.str();
}

}  // namespace orvel::testing
