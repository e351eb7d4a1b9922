// A layer above the connector that reaches for the SceneLink scene model, which the connector
// uses privately.
#include "ms/Mesh.h"
