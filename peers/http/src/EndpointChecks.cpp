// What each service route accepts: method, content type, query and body, checked strictly.
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>

#include "FormText.h"
#include "orvel/peers/HttpEndpointStandIn.h"

namespace orvel::peers {
namespace {

using nlohmann::json;

// Looks a header up by its exact key. recordOf stores header names in lower case, so callers pass
// lower-case names. A missing header gives an empty text, which matches none of the content types
// checked below.
std::string headerValue(const RecordedRequest& request, const std::string& name) {
    auto found = request.headers.find(name);
    return found == request.headers.end() ? std::string() : found->second;
}

// Method and content type; the first problem found, else empty.
std::string checkPost(const RecordedRequest& request, std::string_view contentType) {
    // The method is checked first, so a GET with a wrong content type is reported only for its
    // method.
    if (request.method != "POST")
        return "method " + request.method + ", expected POST";
    // A request carrying two content-type headers fails even if both match. The comparison is
    // exact, so a type with parameters, such as "application/json; charset=utf-8", is rejected.
    if (request.headers.count("content-type") != 1 ||
        headerValue(request, "content-type") != contentType) {
        return "content type \"" + headerValue(request, "content-type") + "\", expected \"" +
               std::string(contentType) + "\"";
    }
    return {};
}

// Returns the first problem of one entry of "events", prefixed with its position (for example
// "event 3: ..."), or an empty text.
std::string checkGaEvent(const json& event, std::size_t index) {
    const std::string where = "event " + std::to_string(index) + ": ";
    // The size of 2 plus the two required keys means any extra member fails.
    if (!event.is_object() || event.size() != 2 || !event.contains("name") ||
        !event.contains("params")) {
        return where + "not an object of exactly \"name\" and \"params\"";
    }
    const json& name = event["name"];
    if (!name.is_string() || name.get_ref<const std::string&>().empty() ||
        name.get_ref<const std::string&>().find(' ') != std::string::npos) {
        return where + "name is not a text without spaces";
    }
    const json& params = event["params"];
    if (!params.is_object())
        return where + "params is not an object";
    const auto engagement = params.find("engagement_time_msec");
    // The value must be an integer and equal 1; a floating-point 1.0 fails the integer test.
    if (engagement == params.end() || !engagement->is_number_integer() || *engagement != 1)
        return where + "engagement_time_msec is not the integer 1";
    // Every other parameter must be a text, so engagement_time_msec is the only non-text allowed.
    for (const auto& [key, value] : params.items()) {
        if (key != "engagement_time_msec" && !value.is_string())
            return where + "parameter " + key + " is not a text";
    }
    return {};
}

// Gives true for an empty text too, since all_of holds on no elements; checkUpdateCheck tests the
// length first.
bool isUpperHex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// The default maxSize sets no upper limit. The size is counted in bytes of the stored text.
bool isNonEmptyText(const json& value, std::size_t maxSize = std::string::npos) {
    return value.is_string() && !value.get_ref<const std::string&>().empty() &&
           value.get_ref<const std::string&>().size() <= maxSize;
}

// {"distinct_id", "event", "identities", "properties", "time"}: texts, an object of texts, an
// object of texts, numbers, booleans and lists of texts, and milliseconds since the epoch.
std::string checkSensorsRecord(const json& record, std::size_t index) {
    const std::string where = "record " + std::to_string(index) + ": ";
    // Five members plus the five required keys below leave no room for any other member.
    if (!record.is_object() || record.size() != 5)
        return where + "not an object of five fields";
    for (const char* key : {"distinct_id", "event", "identities", "properties", "time"}) {
        if (!record.contains(key))
            return where + key + " missing";
    }
    if (!isNonEmptyText(record["distinct_id"], 255))
        return where + "distinct_id is not a text of 1 to 255 characters";
    if (!isNonEmptyText(record["event"]))
        return where + "event is not a text";
    const json& identities = record["identities"];
    // An empty identities object passes.
    if (!identities.is_object() ||
        !std::all_of(identities.begin(), identities.end(),
                     [](const json& value) { return value.is_string(); })) {
        return where + "identities is not an object of texts";
    }
    const json& properties = record["properties"];
    if (!properties.is_object())
        return where + "properties is not an object";
    for (const auto& [key, value] : properties.items()) {
        // An empty array counts as a list of texts.
        const bool list =
            value.is_array() &&
            std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_string(); });
        if (!value.is_string() && !value.is_number() && !value.is_boolean() && !list)
            return where + "property " + key + " is of no known kind";
    }
    // Zero, negative and floating-point times all fail.
    if (!record["time"].is_number_integer() || record["time"].get<std::int64_t>() <= 0)
        return where + "time is not a positive integer";
    return {};
}

}  // namespace

// Checks in this order: method and type, query, body shape, client_id, then each event. Returns
// the first problem found, or an empty text when the request passes.
std::string checkGaCollect(const RecordedRequest& request, const HttpEndpointConfig& config) {
    if (auto problem = checkPost(request, "application/json"); !problem.empty())
        return problem;
    const auto& params = request.queryParams;
    const auto count = [&](std::string_view key) {
        return std::count_if(params.begin(), params.end(),
                             [&](const auto& param) { return param.first == key; });
    };
    // With two params and each key present once, the loop below meets only these two keys. That is
    // what lets its ternary treat every key other than measurement_id as api_secret.
    if (params.size() != 2 || count("measurement_id") != 1 || count("api_secret") != 1)
        return "query is not exactly measurement_id and api_secret";
    for (const auto& [key, value] : params) {
        const std::string& expected =
            key == "measurement_id" ? config.gaMeasurementId : config.gaApiSecret;
        if (value != expected)
            return "unexpected " + key;
    }
    // Parsing without exceptions gives a discarded value on bad JSON. That value is not an object,
    // so it fails the next test.
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || body.size() != 2 || !body.contains("client_id") ||
        !body.contains("events")) {
        return "body is not an object of exactly \"client_id\" and \"events\"";
    }
    if (!body["client_id"].is_string() || body["client_id"].get_ref<const std::string&>().empty())
        return "client_id is not a text";
    const json& events = body["events"];
    // Between 1 and 20 events are allowed; 0 or 21 fail.
    if (!events.is_array() || events.empty() || events.size() > 20)
        return "events is not an array of 1 to 20 events";
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (auto problem = checkGaEvent(events[i], i); !problem.empty())
            return problem;
    }
    return {};
}

// The form body must use strict percent-encoding, in which '+' is rejected rather than read as a
// space.
std::string checkUaCollect(const RecordedRequest& request, const HttpEndpointConfig& config) {
    if (auto problem = checkPost(request, "application/x-www-form-urlencoded"); !problem.empty())
        return problem;
    // Any text after '?' in the target fails. A lone '?' leaves the query empty and passes.
    if (!request.query.empty())
        return "unexpected query";
    std::vector<std::pair<std::string, std::string>> fields;
    if (!parseForm(request.body, fields, /*strictEncoding=*/true))
        return "body is not a form of percent-encoded fields";
    static const std::set<std::string, std::less<>> kKnown = {"cid", "ea",  "ec", "el", "ev",
                                                              "t",   "tid", "v",  "z"};
    std::map<std::string, std::string, std::less<>> values;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!kKnown.contains(fields[i].first))
            return "unknown field " + fields[i].first;
        // Strictly ascending keys also rule out repeats: a second "t" fails, since "t" is not less
        // than "t". A valid order is "cid", "ea", "ec", "t", "tid", "v", "z".
        if (i > 0 && !(fields[i - 1].first < fields[i].first))
            return "fields not in ascending order at " + fields[i].first;
        values.emplace(fields[i]);
    }
    // Gives nullopt for an absent field, so the comparisons with texts below fail for missing
    // fields as well as for wrong ones.
    const auto value = [&](std::string_view key) -> std::optional<std::string> {
        auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    };
    if (value("v") != "1" || value("t") != "event")
        return "v is not 1 or t is not event";
    // A missing tid is nullopt, which never equals a text, so it fails even when uaTrackingId is
    // empty.
    if (value("tid") != config.uaTrackingId)
        return "unexpected tid";
    for (const char* key : {"cid", "ec", "ea"}) {
        if (value(key).value_or("").empty())
            return std::string(key) + " missing or empty";
    }
    const std::string z = value("z").value_or("");
    // At most five digits keeps stoi in range. "10000" passes, "007" passes as 7, and "10001" and
    // "123456" fail.
    if (z.empty() || z.size() > 5 ||
        !std::all_of(z.begin(), z.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(z) > 10000) {
        return "z is not a number from 0 to 10000";
    }
    // The two fields must appear together: either both of el and ev, or neither.
    if (value("el").has_value() != value("ev").has_value())
        return "el and ev must come together";
    // Dereferencing ev is sound here, because the previous check has paired it with el.
    if (value("el") && (value("el")->empty() || value("ev")->empty()))
        return "el or ev empty";
    return {};
}

std::string checkUpdateCheck(const RecordedRequest& request) {
    if (auto problem = checkPost(request, "application/json"); !problem.empty())
        return problem;
    const json body = json::parse(request.body, nullptr, false);
    // Four members plus the four required keys below mean no other member is present.
    if (!body.is_object() || body.size() != 4)
        return "body is not an object of four fields";
    const auto cid = body.find("cid");
    // Needs 32 characters, all from 0-9 and A-F; a lower-case "a" anywhere fails.
    if (cid == body.end() || !cid->is_string() || cid->get_ref<const std::string&>().size() != 32 ||
        !isUpperHex(cid->get<std::string>())) {
        return "cid is not 32 upper-case hexadecimal digits";
    }
    const auto pluginType = body.find("pluginType");
    // Any integer, of either sign, is accepted.
    if (pluginType == body.end() || !pluginType->is_number_integer())
        return "pluginType is not an integer";
    for (const char* key : {"updateTag", "version"}) {
        const auto field = body.find(key);
        // Any text is accepted, the empty text included.
        if (field == body.end() || !field->is_string())
            return std::string(key) + " is not a text";
    }
    return {};
}

std::string checkSensors(const RecordedRequest& request) {
    if (auto problem = checkPost(request, "application/json"); !problem.empty())
        return problem;
    const auto& params = request.queryParams;
    // Needs exactly one query parameter. If the query could not be parsed, recordOf cleared
    // queryParams, so the size test fails here.
    if (params.size() != 1 || params[0].first != "project" ||
        (params[0].second != "production" && params[0].second != "default")) {
        return "query is not project=production or project=default";
    }
    const json records = json::parse(request.body, nullptr, false);
    // Between 1 and 50 records are allowed, and the first bad record's problem is returned.
    if (!records.is_array() || records.empty() || records.size() > 50)
        return "body is not an array of 1 to 50 records";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (auto problem = checkSensorsRecord(records[i], i); !problem.empty())
            return problem;
    }
    return {};
}

}  // namespace orvel::peers
