// The client identifier: registry value, identifier file, or a new GUID.
#include "orvel/connector/ClientId.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "FacadeGuard.h"
#include "orvel/connector/FileUtils.h"
#include "orvel/connector/PluginConnector.h"
#include "orvel/platform/Guid.h"
#include "orvel/platform/KeyStore.h"
#include "orvel/platform/UserFolders.h"

namespace orvel::connector {
namespace {

constexpr char16_t kCidFolderTail[] = u"/orvel_launcher";
constexpr char16_t kCidFileTail[] = u"/cid.dat";

const std::string& processClientId() {
    static const std::string identifier = readClientId();
    return identifier;
}

// The first line without its line end; a CR before the LF goes too, as a text-mode read of a
// file written with CRLF would drop it.
std::string firstLineOf(const std::u16string& file) {
    std::ifstream in(wideToUtf8(file));
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

}  // namespace

std::optional<std::u16string> cidFolderPath() {
    const auto folder = platform::localAppDataFolder();
    if (!folder)
        return std::nullopt;
    return utf8ToWide(folder->string()) + kCidFolderTail;
}

std::optional<std::u16string> cidFilePath() {
    auto folder = cidFolderPath();
    if (!folder)
        return std::nullopt;
    return *folder + kCidFileTail;
}

std::string makeGuidText() {
    const platform::Guid guid = platform::newGuid();
    char text[33];
    std::snprintf(text, sizeof(text), "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(guid.data1), static_cast<unsigned>(guid.data2),
                  static_cast<unsigned>(guid.data3), guid.data4[0], guid.data4[1], guid.data4[2],
                  guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
    return text;
}

void writeCidFile(const std::string& identifier) {
    const auto folder = cidFolderPath();
    if (!folder)
        return;
    createDirectoryPath(*folder);
    std::ofstream out(wideToUtf8(*cidFilePath()), std::ios::trunc);
    out << identifier;
}

std::string readClientId() {
    const auto stored = platform::readRegistryString(platform::RegistryRoot::CurrentUser,
                                                     ClientIdRegistryKey, ClientIdRegistryValue);
    if (stored && !stored->empty())
        return wideToUtf8(*stored);

    const auto file = cidFilePath();
    if (file && fileExists(*file))
        return firstLineOf(*file);

    std::string identifier = makeGuidText();
    writeCidFile(identifier);
    return identifier;
}

std::uint32_t getClientId(char* buffer, std::uint32_t capacity) {
    // 0 tells the caller no identifier could be made; nothing is copied then.
    return guarded("getClientId", std::uint32_t{0}, [&] {
        const std::string& identifier = processClientId();
        const auto needed = static_cast<std::uint32_t>(identifier.size() + 1);
        if (buffer != nullptr && capacity >= needed) {
            std::memcpy(buffer, identifier.c_str(), needed);
        }
        return needed;
    });
}

}  // namespace orvel::connector
