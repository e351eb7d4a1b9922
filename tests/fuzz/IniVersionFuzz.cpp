// The private-profile reader and the installed-version parser on arbitrary text: no crash, and
// what they return is consistent with the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "link/Launcher.h"
#include "orvel/platform/Ini.h"
#include "orvel/platform/Utf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto value = orvel::platform::iniValueOf(text, "Version", "InstallerVersion");
    // A value is a piece of one line of the text.
    if (value) {
        check(value->find('\n') == std::string::npos);
        check(value->size() <= text.size());
    }
    const std::u16string version = orvel::platform::utf8ToUtf16(value.value_or(text));
    const auto parts = orvel::connector::parseVersion(version);
    if (parts)
        check(!parts->empty() && parts->size() <= version.size() / 2 + 1);
    // Supported implies parsed.
    check(!orvel::connector::isVersionSupported(version) || parts.has_value());
    return 0;
}
