// Controls of the host's documents and files for tests and the runner: the active document and
// a fixed sequence of UUID texts.
#pragma once

#include "host/BaseDocument.h"

namespace host {

// Makes doc (not owned; may be nullptr) the host's active document.
void SetActiveDocument(BaseDocument* doc);
// Makes the UUID texts of this process a fixed sequence.
void SeedUuids(UInt64 seed);

}  // namespace host
