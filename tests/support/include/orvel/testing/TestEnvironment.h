// Per-process isolation for tests: a fresh HOME and XDG folders, a private key store and a
// private shared-memory namespace and process scope, so test processes never see each other's
// state or stand-in programs.
#pragma once

#include <filesystem>
#include <string>

namespace orvel::testing {

// The folder every isolated variable points into; removed when the test program ends.
const std::filesystem::path& isolatedRoot();

// A fresh, empty folder under isolatedRoot().
std::filesystem::path makeTempFolder(const std::string& label = "t");

// Writes bytes to a file, creating its folders.
void writeFile(const std::filesystem::path& file, const std::string& bytes);

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);

// A path (or UTF-8 text) as the wide text the connector and the host take.
std::u16string wide(const std::filesystem::path& path);

}  // namespace orvel::testing
