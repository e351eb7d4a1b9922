// The connector's own way behind a PluginConnector handle: its session and geometry adapter. The
// handle's friend; defined beside the handle (PluginConnector.cpp), so that this header needs
// none of the types it names.
#pragma once

namespace orvel::connector {

class PluginConnector;
class OrvelSync;
class MaxAdapter;

struct ConnectorAccess {
    // Null for a null handle and for a mode without a session.
    static OrvelSync* session(PluginConnector* conn);
    static MaxAdapter* adapter(PluginConnector* conn);
};

}  // namespace orvel::connector
