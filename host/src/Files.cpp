// The host's file services: file operations, temporary paths, texture search and UUID texts.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>

#include "host/Filename.h"
#include "host/standin/Documents.h"

namespace host {
namespace fs = std::filesystem;

bool FileExists(const Filename& file) {
    std::error_code ec;
    // Directories do not count, and with the error_code overloads a failed query reads as false
    // instead of throwing.
    return file.IsPopulated() && fs::exists(file.ToPath(), ec) &&
           !fs::is_directory(file.ToPath(), ec);
}

bool FolderExists(const Filename& folder) {
    std::error_code ec;
    return folder.IsPopulated() && fs::is_directory(folder.ToPath(), ec);
}

bool DeleteFile(const Filename& file) {
    if (!FileExists(file))
        return false;
    std::error_code ec;
    // Only entries that are not directories are removed here.
    return fs::remove(file.ToPath(), ec) && !ec;
}

bool DeleteRecursive(const Filename& path) {
    std::error_code ec;
    // symlink_status lets a dangling symbolic link count as existing, and remove_all removes links
    // themselves without following them.
    if (path.IsEmpty() || !fs::exists(fs::symlink_status(path.ToPath(), ec)))
        return false;
    fs::remove_all(path.ToPath(), ec);
    return !ec;
}

bool CopyFile(const Filename& source, const Filename& target, bool overwrite) {
    if (!FileExists(source) || target.IsEmpty())
        return false;
    std::error_code ec;
    // Copying a file onto itself succeeds without copying, where copy_file would report an error.
    if (fs::exists(target.ToPath(), ec) && fs::equivalent(source.ToPath(), target.ToPath(), ec)) {
        return true;
    }
    // Without overwrite, an existing target makes copy_file fail, so the call gives false.
    const auto options = overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none;
    return fs::copy_file(source.ToPath(), target.ToPath(), options, ec) && !ec;
}

bool MoveFile(const Filename& source, const Filename& target) {
    std::error_code ec;
    if (source.IsEmpty() || target.IsEmpty() || !fs::exists(source.ToPath(), ec))
        return false;
    fs::rename(source.ToPath(), target.ToPath(), ec);
    return !ec;
}

bool MakeFolder(const Filename& folder) {
    if (folder.IsEmpty())
        return false;
    std::error_code ec;
    fs::create_directories(folder.ToPath(), ec);
    // Success is judged by the folder existing afterwards, so an existing folder also succeeds.
    return fs::is_directory(folder.ToPath(), ec);
}

std::optional<Int64> FileSize(const Filename& file) {
    // Missing files, directories and read errors all give nullopt.
    if (!FileExists(file))
        return std::nullopt;
    std::error_code ec;
    const auto size = fs::file_size(file.ToPath(), ec);
    if (ec)
        return std::nullopt;
    return static_cast<Int64>(size);
}

Filename GetTempFolder() {
    std::error_code ec;
    const auto folder = fs::temp_directory_path(ec);
    // The code falls back to "/tmp" when the system reports no temporary directory.
    if (ec)
        return Filename("/tmp");
    return Filename(folder);
}

Filename GetTempUrl(const Filename& folder) {
    if (folder.IsEmpty())
        return {};
    static std::atomic<UInt64> counter{0};
    // Candidates made of "host_", the first 8 UUID characters, "_" and a process-wide counter are
    // tried until no entry, not even a dangling link, has that name; the file itself is not
    // created.
    for (;;) {
        const String name = "host_" + CreateUuidString().Left(8) + "_" +
                            StringFromInt(static_cast<Int64>(counter++));
        Filename candidate = folder + Filename(name);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate.ToPath(), ec)))
            return candidate;
    }
}

Filename GenerateTexturePath(const Filename& documentFolder, const Filename& file,
                             const Filename& suggestedFolder) {
    if (file.IsEmpty())
        return {};
    // An absolute path to an existing file is used as it is.
    if (file.ToPath().is_absolute() && FileExists(file))
        return file;
    const Filename part = file.GetFile();
    // The folders are searched in the order suggested folder, document folder, then its "tex"
    // subfolder, skipping empty ones; in each folder the path as given comes before its bare file
    // name, so "maps/wood.png" with document folder "/p" tries "/p/maps/wood.png", "/p/wood.png",
    // "/p/tex/maps/wood.png" and then "/p/tex/wood.png".
    for (const Filename& folder :
         {suggestedFolder, documentFolder,
          documentFolder.IsPopulated() ? documentFolder + Filename("tex") : Filename()}) {
        if (folder.IsEmpty())
            continue;
        const Filename relative = folder + file;
        if (FileExists(relative))
            return relative;
        const Filename candidate = folder + part;
        if (FileExists(candidate))
            return candidate;
    }
    // If nothing is found, the result is an empty name.
    return {};
}

namespace {

struct UuidSource {
    std::mutex lock;
    // The engine is seeded from two random_device draws joined into 64 bits.
    std::mt19937_64 engine{std::random_device{}() ^
                           (static_cast<UInt64>(std::random_device{}()) << 32)};
};

UuidSource& uuidSource() {
    static UuidSource source;
    return source;
}

}  // namespace

void SeedUuids(UInt64 seed) {
    auto& source = uuidSource();
    std::lock_guard guard(source.lock);
    // A fixed seed makes later UUID texts repeat from run to run.
    source.engine.seed(seed);
}

String CreateUuidString() {
    UInt64 high = 0, low = 0;
    {
        auto& source = uuidSource();
        // Both halves are drawn under one lock, so concurrent calls cannot share draws.
        std::lock_guard guard(source.lock);
        high = source.engine();
        low = source.engine();
    }
    high = (high & ~0xF000ULL) | 0x4000ULL;                       // version 4
    low = (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC variant
    // The text holds 32 hex digits, four hyphens and the terminator; the version puts 4 at the
    // start of the third group, and the variant puts 8 to B at the start of the fourth.
    char text[37];
    std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX",
                  static_cast<unsigned long long>(high >> 32),
                  static_cast<unsigned long long>((high >> 16) & 0xFFFF),
                  static_cast<unsigned long long>(high & 0xFFFF),
                  static_cast<unsigned long long>(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
    return String(text);
}

}  // namespace host
