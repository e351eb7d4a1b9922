// Test access to what stands behind a connector handle, which the call surface keeps hidden:
// its session and its geometry adapter.
#pragma once

#include "orvel/connector/PluginConnector.h"
#include "session/MaxAdapter.h"
#include "session/OrvelSync.h"

namespace orvel::testing {

// Null for a null handle and for a mode without a session.
connector::OrvelSync* sessionOf(connector::PluginConnector* conn);
connector::MaxAdapter* adapterOf(connector::PluginConnector* conn);

}  // namespace orvel::testing
