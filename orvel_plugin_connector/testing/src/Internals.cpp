// Test access behind the connector handle, through the connector's own accessor.
#include "orvel/connector/testing/Internals.h"

#include "ConnectorAccess.h"

namespace orvel::testing {

connector::OrvelSync* sessionOf(connector::PluginConnector* conn) {
    return connector::ConnectorAccess::session(conn);
}

connector::MaxAdapter* adapterOf(connector::PluginConnector* conn) {
    return connector::ConnectorAccess::adapter(conn);
}

}  // namespace orvel::testing
