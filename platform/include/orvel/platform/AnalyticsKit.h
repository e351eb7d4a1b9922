// Stand-in for the analytics kit of the Sensors channel: one process-wide instance that stages
// events with their properties and uploads them to the collection server as JSON arrays.
// Every call is safe from any thread; without an instance, calls do nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvel::platform::kit {

// The kinds of property a record carries.
using PropertyValue =
    std::variant<std::string, std::int64_t, double, bool, std::vector<std::string>>;
using Properties = std::map<std::string, PropertyValue>;
using Identities = std::map<std::string, std::string>;

inline constexpr std::size_t MaxDistinctIdLength = 255;
// Beyond this many staged records the oldest is dropped for each new one.
inline constexpr std::size_t MaxStagedRecords = 1000;
// Records per upload.
inline constexpr std::size_t RecordsPerUpload = 50;

// Makes the instance once per process: true when it exists afterwards (a second call changes
// nothing); false for an empty distinct id or one longer than MaxDistinctIdLength. Records are
// staged in memory; the staging path (the facade passes none) is not used.
bool init(std::string_view stagingPath, const std::string& serverUrl, const std::string& distinctId,
          const Identities& identities);

// Merged into the properties of every later event; later keys replace earlier ones.
void registerSuperProperties(const Properties& properties);

// Stages {"distinct_id", "event", "identities", "properties", "time"} with the event's
// properties over the super properties and the time in milliseconds since the epoch.
void track(const std::string& event, const Properties& properties);

// Uploads the staged records, oldest first, RecordsPerUpload to a POST of one JSON array, each
// upload bounded by timeout. False without an instance or at the first failed upload, which
// keeps that record and the later ones staged.
bool flush(std::chrono::milliseconds timeout);

}  // namespace orvel::platform::kit
