// The text form of a document: a small JSON format that tests, the runner and the save
// command write and read. Links are kept as the target's GUID; unique-id records are kept as
// hexadecimal bytes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/BaseDocument.h"

namespace host {

std::string DocumentToText(const BaseDocument& doc);
// nullptr on malformed input, with a reason in *error when given. A link whose target is not
// in the file loads as set but broken.
std::unique_ptr<BaseDocument> DocumentFromText(std::string_view text, std::string* error = nullptr);
// Reads a document file; its folder and file name become the document's parameters 1012/1013.
std::unique_ptr<BaseDocument> LoadDocument(const Filename& file, std::string* error = nullptr);
// Loads a document file into the host's document list and makes it the active document. False,
// changing nothing, when the file cannot be read as a document.
bool LoadFile(const Filename& file);

}  // namespace host
