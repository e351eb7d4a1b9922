// Zip archive of a folder's contents through libzip, entries stored uncompressed.
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "orvel/connector/FileUtils.h"

namespace orvel::connector {
namespace {

namespace fs = std::filesystem;

struct ZipEntry {
    std::string name;  // relative to the folder, "/" between parts, "/" after a folder
    fs::path file;     // empty for a folder entry
};

// Folders and regular files below root, sorted by entry name so archives come out the same on
// every run. Anything else (FIFOs, devices, sockets, dangling links) has no bytes to archive.
bool collectEntries(const fs::path& root, std::vector<ZipEntry>& entries) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto& entry = *it;
        const std::string name = entry.path().lexically_relative(root).generic_string();
        std::error_code statusError;
        if (entry.symlink_status(statusError).type() == fs::file_type::directory) {
            entries.push_back({name + "/", {}});
        } else if (entry.status(statusError).type() == fs::file_type::regular) {
            entries.push_back({name, entry.path()});
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const ZipEntry& a, const ZipEntry& b) { return a.name < b.name; });
    return !ec;
}

// The modes an unpacker gives the entries: whatever the work folder's own modes were, a
// folder must not unpack world-writable nor a file executable.
constexpr zip_uint32_t FolderMode = S_IFDIR | 0755;
constexpr zip_uint32_t FileMode = S_IFREG | 0644;

bool setMode(zip_t* archive, zip_int64_t index, zip_uint32_t mode) {
    return zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                            ZIP_OPSYS_UNIX, mode << 16) == 0;
}

bool addEntry(zip_t* archive, const ZipEntry& entry) {
    if (entry.file.empty()) {
        const zip_int64_t index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_GUESS);
        return index >= 0 && setMode(archive, index, FolderMode);
    }
    zip_source_t* source = zip_source_file(archive, entry.file.c_str(), 0, 0);
    if (source == nullptr)
        return false;
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    return zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) ==
               0 &&
           setMode(archive, index, FileMode);
}

// libzip writes no file at all for an archive without entries; an empty folder still gets an
// archive: the end-of-central-directory record alone.
bool writeEmptyArchive(const fs::path& zipFile) {
    static const char kEmptyZip[22] = {'P', 'K', 5, 6};
    std::ofstream out(zipFile, std::ios::binary | std::ios::trunc);
    out.write(kEmptyZip, sizeof(kEmptyZip));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

bool zipFolder(std::u16string_view folder, std::u16string_view zipPath) {
    const fs::path root(wideToUtf8(folder));
    const fs::path zipFile(wideToUtf8(zipPath));
    std::error_code ec;
    std::vector<ZipEntry> entries;
    if (!fs::is_directory(root, ec) || !collectEntries(root, entries))
        return false;
    if (entries.empty())
        return writeEmptyArchive(zipFile);

    int error = 0;
    zip_t* archive = zip_open(zipFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        return false;
    for (const auto& entry : entries) {
        if (!addEntry(archive, entry)) {
            zip_discard(archive);
            return false;
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    return true;
}

}  // namespace orvel::connector
