// Controls of the host's documents and files for tests and the runner: the active document and
// a fixed sequence of UUID texts.
#pragma once

#include <vector>

#include "host/BaseDocument.h"

namespace host {

// Makes doc (not owned; may be nullptr) the host's active document.
void SetActiveDocument(BaseDocument* doc);
// Makes the UUID texts of this process a fixed sequence.
void SeedUuids(UInt64 seed);

// The documents LoadFile put into the host's document list, in order (owned by the host).
std::vector<BaseDocument*> LoadedDocuments();
// Frees the documents of the list (an active one among them leaves no active document).
void CloseLoadedDocuments();

// Every address OpenWithDefaultHandler was given, in order, and forgetting them.
std::vector<String> RecordedOpenedUrls();
void ResetOpenedUrls();

}  // namespace host
