// The analytics library's flags in the key store: string values under the current user and
// "SOFTWARE\ORVELCONVERTER\" followed by a sub-key.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace orvel::utility {

inline constexpr std::u16string_view RegistryFlagsRoot = u"SOFTWARE\\ORVELCONVERTER\\";

// A key that could not be created or written.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool RegistryKeyExists(std::u16string_view subKey);

// True exactly when the key exists and the value reads as a string, whatever it holds.
bool RegistryHasValue(std::u16string_view subKey, std::u16string_view valueName);

// Creates the key as needed and writes the string; throws RegistryError when it cannot.
bool RegistrySetString(std::u16string_view subKey, std::u16string_view valueName,
                       std::u16string_view data);

}  // namespace orvel::utility
