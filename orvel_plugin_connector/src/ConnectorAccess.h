// The connector's own way behind a PluginConnector handle: its session and geometry adapter.
#pragma once

#include "orvel/connector/PluginConnector.h"
#include "scene/MaxAdapter.h"
#include "session/OrvelSync.h"

namespace orvel::connector {

struct ConnectorAccess {
    // Null for a null handle and for a mode without a session.
    static OrvelSync* session(PluginConnector* conn) {
        return conn != nullptr ? conn->sync_.get() : nullptr;
    }
    static MaxAdapter* adapter(PluginConnector* conn) {
        return conn != nullptr ? conn->adapter_.get() : nullptr;
    }
};

}  // namespace orvel::connector
