// The library client identifier on the connector's identifier file.
#include "orvel/utility/OrvelClientID.h"

#include "orvel/connector/ClientId.h"

namespace orvel::utility {
namespace {

std::string loadOrCreateClientId() {
    if (auto stored = connector::readCidFile())
        return std::move(*stored);
    std::string identifier = connector::makeGuidText();
    connector::writeCidFile(identifier);
    return identifier;
}

}  // namespace

const std::string& AnalyticsClientId() {
    static const std::string identifier = loadOrCreateClientId();
    return identifier;
}

}  // namespace orvel::utility
