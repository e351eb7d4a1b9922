// The analytics-kit stand-in: records staged in memory, uploaded through the blocking client.
#include "orvel/platform/AnalyticsKit.h"

#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "orvel/platform/HttpClient.h"

namespace orvel::platform::kit {
namespace {

using nlohmann::json;

struct Record {
    std::uint64_t sequence = 0;
    std::string text;  // the record as compact JSON
};

struct Kit {
    std::string serverUrl;
    std::string distinctId;
    Identities identities;
    std::mutex mutex;  // guards what follows
    Properties superProperties;
    std::deque<Record> staged;
    std::uint64_t nextSequence = 0;
    std::mutex flushMutex;  // one upload at a time, so no record goes out twice
};

std::mutex& instanceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<Kit>& instanceSlot() {
    static std::unique_ptr<Kit> kit;
    return kit;
}

// Made once and never destroyed before process exit, so the pointer stays valid.
Kit* instance() {
    std::lock_guard lock(instanceMutex());
    return instanceSlot().get();
}

json toJson(const PropertyValue& value) {
    return std::visit([](const auto& v) { return json(v); }, value);
}

std::string compactText(const json& value) {
    // Texts from the host are converted, but one that is not UTF-8 must not stop the upload.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

bool init(std::string_view /*stagingPath*/, const std::string& serverUrl,
          const std::string& distinctId, const Identities& identities) {
    std::lock_guard lock(instanceMutex());
    auto& slot = instanceSlot();
    if (slot)
        return true;
    if (distinctId.empty() || distinctId.size() > MaxDistinctIdLength)
        return false;
    slot = std::make_unique<Kit>();
    slot->serverUrl = serverUrl;
    slot->distinctId = distinctId;
    slot->identities = identities;
    return true;
}

void registerSuperProperties(const Properties& properties) {
    Kit* kit = instance();
    if (kit == nullptr)
        return;
    std::lock_guard lock(kit->mutex);
    for (const auto& [key, value] : properties)
        kit->superProperties.insert_or_assign(key, value);
}

void track(const std::string& event, const Properties& properties) {
    Kit* kit = instance();
    if (kit == nullptr)
        return;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    std::lock_guard lock(kit->mutex);
    json merged = json::object();
    for (const auto& [key, value] : kit->superProperties)
        merged[key] = toJson(value);
    for (const auto& [key, value] : properties)
        merged[key] = toJson(value);
    const json record = {{"distinct_id", kit->distinctId},
                         {"event", event},
                         {"identities", kit->identities},
                         {"properties", std::move(merged)},
                         {"time", now.count()}};
    if (kit->staged.size() == MaxStagedRecords)
        kit->staged.pop_front();
    kit->staged.push_back({kit->nextSequence++, compactText(record)});
}

bool flush(std::chrono::milliseconds timeout) {
    Kit* kit = instance();
    if (kit == nullptr)
        return false;
    std::lock_guard flushing(kit->flushMutex);
    for (;;) {
        HttpRequest request{kit->serverUrl, {{"content-type", "application/json"}}, "[", timeout};
        std::uint64_t last = 0;
        {
            std::lock_guard lock(kit->mutex);
            if (kit->staged.empty())
                return true;
            const std::size_t count = std::min(kit->staged.size(), RecordsPerUpload);
            for (std::size_t i = 0; i < count; ++i) {
                if (i > 0)
                    request.body += ',';
                request.body += kit->staged[i].text;
            }
            last = kit->staged[count - 1].sequence;
        }
        request.body += ']';
        const HttpResponse response = httpPost(request);
        if (!response.completed || response.status < 200 || response.status > 299)
            return false;
        // Tracking goes on during the upload and may have dropped some of the sent records.
        std::lock_guard lock(kit->mutex);
        while (!kit->staged.empty() && kit->staged.front().sequence <= last)
            kit->staged.pop_front();
    }
}

}  // namespace orvel::platform::kit
