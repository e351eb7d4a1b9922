// The two faces the conversion is written against, compiled with the library's own include
// paths: the host's SDK face and the connector's call surface.
#include "host/Host.h"
#include "orvel/connector/PluginConnector.h"
