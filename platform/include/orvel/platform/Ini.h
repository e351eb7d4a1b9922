// Private-profile (INI) files, read with inih.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::platform {

// The value of key in section, as the private-profile reader finds it (section and key
// without regard to ASCII case, surrounding blanks trimmed). nullopt when the file, the
// section or the key is missing or the file cannot be parsed; a file that is not a regular file
// of at most 1 MiB counts as missing (with a line on the debug output).
std::optional<std::string> readIniValue(const std::filesystem::path& file, std::string_view section,
                                        std::string_view key);

// The same lookup in a file's text.
std::optional<std::string> iniValueOf(std::string text, std::string_view section,
                                      std::string_view key);

}  // namespace orvel::platform
