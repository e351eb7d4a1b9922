// The key store's file form on arbitrary bytes: reads, key lookups and a write over the file
// never crash or throw, and a value written to a file that was accepted reads back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzCheck.h"
#include "orvel/platform/KeyStore.h"
#include "orvel/platform/Settings.h"

namespace {

using namespace orvel::platform;

// One private folder per fuzzing process, on shared memory when there is one: the store is
// rewritten on every input. libFuzzer ends with _Exit, so no exit hook would ever remove the
// folder: each input makes it and removes it again.
const std::filesystem::path& storeFolder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                               ? "/dev/shm"
                                               : std::filesystem::temp_directory_path();
        auto path = base / ("orvel-keystore-fuzz-" + std::to_string(::getpid()));
        setSettingOverride("ORVEL_REGISTRY_DIR", path.string());
        return path;
    }();
    return folder;
}

constexpr std::u16string_view Key = u"Software\\Orvel Render\\Render";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::filesystem::create_directories(storeFolder());
    const auto file = storeFolder() / "HKEY_CURRENT_USER.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto text = readRegistryString(RegistryRoot::CurrentUser, Key, u"CID");
    const auto number = readRegistryInteger(RegistryRoot::CurrentUser, Key, u"Port");
    check(!(text && readRegistryInteger(RegistryRoot::CurrentUser, Key, u"CID")));
    (void)number;
    registryKeyExists(RegistryRoot::CurrentUser, u"Software");
    registryKeyExists(RegistryRoot::CurrentUser, u"");
    if (writeRegistryString(RegistryRoot::CurrentUser, Key, u"DisplayIcon", u"/opt/orvel/x.ico")) {
        check(readRegistryString(RegistryRoot::CurrentUser, Key, u"DisplayIcon") ==
              u"/opt/orvel/x.ico");
        check(registryKeyExists(RegistryRoot::CurrentUser, Key));
    }
    std::filesystem::remove_all(storeFolder());
    return 0;
}
