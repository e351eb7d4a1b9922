// The library's flags on the key store.
#include "orvel/utility/RegistryFlags.h"

#include "orvel/platform/KeyStore.h"

namespace orvel::utility {
namespace {

std::u16string keyPath(std::u16string_view subKey) {
    // The sub-key is appended to the fixed root, which is opened under the current user: u"common"
    // gives SOFTWARE\ORVELCONVERTER\common.
    std::u16string path(RegistryFlagsRoot);
    path += subKey;
    return path;
}

}  // namespace

bool RegistryKeyExists(std::u16string_view subKey) {
    return platform::registryKeyExists(platform::RegistryRoot::CurrentUser, keyPath(subKey));
}

bool RegistryHasValue(std::u16string_view subKey, std::u16string_view valueName) {
    // Checked first so that a missing key reads as false without attempting the value read.
    if (!RegistryKeyExists(subKey))
        return false;
    return platform::readRegistryString(platform::RegistryRoot::CurrentUser, keyPath(subKey),
                                        valueName)
        .has_value();
}

bool RegistrySetString(std::u16string_view subKey, std::u16string_view valueName,
                       std::u16string_view data) {
    if (!platform::writeRegistryString(platform::RegistryRoot::CurrentUser, keyPath(subKey),
                                       valueName, data)) {
        // Failure throws instead of returning, so the result is never false.
        throw RegistryError("the key store could not be written");
    }
    return true;
}

}  // namespace orvel::utility
