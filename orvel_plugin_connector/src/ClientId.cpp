// The client identifier: registry value, identifier file, or a new GUID.
#include "orvel/connector/ClientId.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "files/FileUtils.h"
#include "orvel/platform/Guid.h"
#include "orvel/platform/KeyStore.h"
#include "orvel/platform/RegularFile.h"
#include "orvel/platform/UserFolders.h"

namespace orvel::connector {
namespace {

constexpr char kCidFolderName[] = "orvel_launcher";
constexpr char kCidFileName[] = "cid.dat";
// The identifier is 32 characters; nothing past them is ever read.
constexpr std::size_t MaxIdentifierLength = 32;

// The first line without its line end; a CR before the LF goes too, as a text-mode read of a
// file written with CRLF would drop it.
std::string firstLineOf(std::string text) {
    text.resize(std::min(text.size(), text.find('\n')));
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    return text;
}

}  // namespace

std::optional<std::filesystem::path> cidFolderPath() {
    const auto folder = platform::localAppDataFolder();
    if (!folder)
        return std::nullopt;
    return *folder / kCidFolderName;
}

std::optional<std::filesystem::path> cidFilePath() {
    auto folder = cidFolderPath();
    if (!folder)
        return std::nullopt;
    return *folder / kCidFileName;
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
    createNativeDirectoryPath(*folder);
    // A FIFO or device planted at the name is refused rather than waited on or written into.
    platform::writeRegularFile(*cidFilePath(), identifier);
}

std::optional<std::string> readCidFile() {
    const auto file = cidFilePath();
    if (!file)
        return std::nullopt;
    // A line end may follow the identifier; the bound keeps one byte for a CR before it.
    platform::FileContent content =
        platform::readRegularFile(*file, MaxIdentifierLength + 1, platform::ReadBound::Prefix);
    if (content.status != platform::FileStatus::Read)
        return std::nullopt;
    return firstLineOf(std::move(content.bytes)).substr(0, MaxIdentifierLength);
}

std::string readClientId() {
    const auto stored = platform::readRegistryString(platform::RegistryRoot::CurrentUser,
                                                     ClientIdRegistryKey, ClientIdRegistryValue);
    if (stored && !stored->empty())
        return wideToUtf8(*stored);

    if (auto fromFile = readCidFile())
        return std::move(*fromFile);

    std::string identifier = makeGuidText();
    writeCidFile(identifier);
    return identifier;
}

}  // namespace orvel::connector
