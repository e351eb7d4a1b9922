// Must not compile: the scene model sits below the connector and never sees its headers.
#include "orvel/connector/PluginConnector.h"
