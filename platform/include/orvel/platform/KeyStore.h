// A small file-backed stand-in for the registry: string and integer values under key paths
// of two roots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

// Folder holding one file per root: the setting ORVEL_REGISTRY_DIR, by default
// $XDG_CONFIG_HOME/orvel_registry ($HOME/.config/orvel_registry); empty when none of them is
// set, and then nothing can be read or written. A file that cannot be parsed, or anything at its
// name that is not a regular file of at most 1 MiB (a folder, a FIFO, a link loop), reads as
// empty and is never replaced: writes to its root fail until it is repaired or removed.
std::filesystem::path keyStoreFolder();

// Key paths use "\" between keys, as the callers write them; key paths and value names
// compare without regard to ASCII case. A missing key, value or file, or a value of the
// other type, reads as nothing.
std::optional<std::u16string> readRegistryString(RegistryRoot root, std::u16string_view keyPath,
                                                 std::u16string_view valueName);
std::optional<std::int64_t> readRegistryInteger(RegistryRoot root, std::u16string_view keyPath,
                                                std::u16string_view valueName);

// Creates the key as needed; the file is replaced atomically. False when it cannot be written.
bool writeRegistryString(RegistryRoot root, std::u16string_view keyPath,
                         std::u16string_view valueName, std::u16string_view value);
bool writeRegistryInteger(RegistryRoot root, std::u16string_view keyPath,
                          std::u16string_view valueName, std::int64_t value);

bool registryKeyExists(RegistryRoot root, std::u16string_view keyPath);

}  // namespace orvel::platform
