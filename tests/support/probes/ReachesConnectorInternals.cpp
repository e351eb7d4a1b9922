// A layer above the connector that reaches for one of its internals by the public spelling: only
// the call surface and what stands beside it are published.
#include "orvel/connector/OrvelSync.h"
