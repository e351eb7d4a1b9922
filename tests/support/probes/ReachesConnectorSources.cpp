// A layer above the connector that reaches into its private include folder: only tests,
// benchmarks and the demo tools have it on their path.
#include "session/OrvelSync.h"
