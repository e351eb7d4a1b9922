// The registry stand-in: one JSON file per root, {"Key\\Path": {"Value": "text" or 123}}.
#include "orvel/platform/KeyStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>

#include "orvel/platform/RegularFile.h"
#include "orvel/platform/Settings.h"
#include "orvel/platform/Utf.h"

namespace orvel::platform {
namespace {

using nlohmann::json;

// Read-modify-write of a root file must not interleave within the process.
std::mutex& storeMutex() {
    static std::mutex mutex;
    return mutex;
}

std::filesystem::path rootFile(RegistryRoot root) {
    const std::filesystem::path folder = keyStoreFolder();
    if (folder.empty())
        return {};
    return folder / (root == RegistryRoot::CurrentUser ? "HKEY_CURRENT_USER.json"
                                                       : "HKEY_LOCAL_MACHINE.json");
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

// "A\\B\" and "A\B" name the same key: empty components are dropped.
std::string normalKeyPath(std::u16string_view keyPath) {
    std::string path;
    std::size_t start = 0;
    while (start <= keyPath.size()) {
        std::size_t end = keyPath.find(u'\\', start);
        if (end == std::u16string_view::npos)
            end = keyPath.size();
        if (end > start) {
            if (!path.empty())
                path += '\\';
            path += utf16ToUtf8(keyPath.substr(start, end - start));
        }
        start = end + 1;
    }
    return path;
}

// The member of object whose name matches without regard to ASCII case.
json::iterator findMember(json& object, std::string_view name) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (sameName(it.key(), name))
            return it;
    }
    return object.end();
}

enum class Loaded { Ok, Missing, Corrupt };

// A root file is a few keys; anything larger is not one of ours.
constexpr std::size_t MaxStoreFileBytes = 1 << 20;

// A file that is not an object of objects is corrupt: it reads as empty and is left alone. So is
// anything at its name that is not a regular file of a sane size (a folder, a FIFO, a device, a
// link loop).
Loaded load(const std::filesystem::path& file, json& store) {
    store = json::object();
    if (file.empty())
        return Loaded::Missing;
    const FileContent content = readRegularFile(file, MaxStoreFileBytes);
    if (content.status == FileStatus::Missing)
        return Loaded::Missing;
    if (content.status == FileStatus::Refused)
        return Loaded::Corrupt;
    json parsed = json::parse(content.bytes, nullptr, false);
    if (!parsed.is_object())
        return Loaded::Corrupt;
    for (const auto& [name, key] : parsed.items()) {
        if (!key.is_object())
            return Loaded::Corrupt;
    }
    store = std::move(parsed);
    return Loaded::Ok;
}

// Written to a temporary file in the same folder and renamed over the old one, so a reader
// never sees half a file.
bool save(const std::filesystem::path& file, const json& store) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return false;
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = file;
    temp += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    const std::string bytes = store.dump(2);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const bool ok = written == bytes.size() && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

const json* findValue(RegistryRoot root, std::u16string_view keyPath, std::u16string_view valueName,
                      json& store) {
    if (load(rootFile(root), store) != Loaded::Ok)
        return nullptr;
    auto key = findMember(store, normalKeyPath(keyPath));
    if (key == store.end())
        return nullptr;
    auto value = findMember(*key, utf16ToUtf8(valueName));
    return value == key->end() ? nullptr : &*value;
}

bool writeValue(RegistryRoot root, std::u16string_view keyPath, std::u16string_view valueName,
                json value) {
    std::lock_guard lock(storeMutex());
    const std::filesystem::path file = rootFile(root);
    json store;
    if (file.empty() || load(file, store) == Loaded::Corrupt)
        return false;
    const std::string path = normalKeyPath(keyPath);
    auto key = findMember(store, path);
    if (key == store.end())
        key = store.emplace(path, json::object()).first;
    const std::string name = utf16ToUtf8(valueName);
    if (auto existing = findMember(*key, name); existing != key->end()) {
        *existing = std::move(value);  // keeps the spelling the value was created with
    } else {
        (*key)[name] = std::move(value);
    }
    return save(file, store);
}

}  // namespace

std::filesystem::path keyStoreFolder() {
    if (auto folder = settingValue("ORVEL_REGISTRY_DIR"); folder && !folder->empty()) {
        return *folder;
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::filesystem::path(config) / "orvel_registry";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".config" / "orvel_registry";
    }
    return {};
}

std::optional<std::u16string> readRegistryString(RegistryRoot root, std::u16string_view keyPath,
                                                 std::u16string_view valueName) {
    std::lock_guard lock(storeMutex());
    json store;
    const json* value = findValue(root, keyPath, valueName, store);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return utf8ToUtf16(value->get_ref<const std::string&>());
}

std::optional<std::int64_t> readRegistryInteger(RegistryRoot root, std::u16string_view keyPath,
                                                std::u16string_view valueName) {
    std::lock_guard lock(storeMutex());
    json store;
    const json* value = findValue(root, keyPath, valueName, store);
    if (value == nullptr)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    return std::nullopt;
}

bool writeRegistryString(RegistryRoot root, std::u16string_view keyPath,
                         std::u16string_view valueName, std::u16string_view value) {
    return writeValue(root, keyPath, valueName, json(utf16ToUtf8(value)));
}

bool writeRegistryInteger(RegistryRoot root, std::u16string_view keyPath,
                          std::u16string_view valueName, std::int64_t value) {
    return writeValue(root, keyPath, valueName, json(value));
}

bool registryKeyExists(RegistryRoot root, std::u16string_view keyPath) {
    std::lock_guard lock(storeMutex());
    json store;
    if (load(rootFile(root), store) != Loaded::Ok)
        return false;
    // A key exists when it was written or when a key below it was.
    const std::string path = normalKeyPath(keyPath);
    if (path.empty())
        return true;
    for (const auto& [name, key] : store.items()) {
        if (sameName(name, path))
            return true;
        if (name.size() > path.size() && name[path.size()] == '\\' &&
            sameName(std::string_view(name).substr(0, path.size()), path)) {
            return true;
        }
    }
    return false;
}

}  // namespace orvel::platform
