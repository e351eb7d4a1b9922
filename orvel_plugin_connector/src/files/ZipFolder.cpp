// Zip archives through libzip, entries stored uncompressed: of a folder's contents, or of
// entries from files, memory and writers.
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "files/FileUtils.h"
#include "files/ZipWriterSource.h"
#include "orvel/platform/RegularFile.h"

namespace orvel::connector {
namespace {

namespace fs = std::filesystem;

// Folders and regular files below root; anything else (FIFOs, devices, sockets, dangling links) has
// no bytes to archive.
bool collectEntries(const fs::path& root, std::vector<ZipEntry>& entries) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto& entry = *it;
        const std::string name = entry.path().lexically_relative(root).generic_string();
        std::error_code statusError;
        if (entry.symlink_status(statusError).type() == fs::file_type::directory) {
            entries.push_back(ZipEntry::folder(name + "/"));
        } else if (entry.status(statusError).type() == fs::file_type::regular) {
            entries.push_back(ZipEntry::ofFile(name, entry.path()));
        }
    }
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

zip_source_t* entrySource(zip_t* archive, const ZipEntry& entry) {
    if (entry.writer)
        return ZipWriterSource::create(archive, entry.writer);
    if (entry.bytes != nullptr)
        return zip_source_buffer(archive, entry.bytes->data(), entry.bytes->size(), 0);
    // A FIFO or device planted at the name is refused without blocking.
    std::FILE* stream = platform::openRegularStream(entry.file);
    if (stream == nullptr)
        return nullptr;
    zip_source_t* source = zip_source_filep(archive, stream, 0, 0);
    if (source == nullptr)
        std::fclose(stream);
    return source;
}

bool addEntry(zip_t* archive, const ZipEntry& entry, std::optional<std::time_t> written) {
    if (entry.bytes == nullptr && entry.file.empty() && !entry.writer) {
        const zip_int64_t index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_GUESS);
        return index >= 0 && setMode(archive, index, FolderMode);
    }
    zip_source_t* source = entrySource(archive, entry);
    if (source == nullptr)
        return false;
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    return zip_set_file_compression(archive, at, ZIP_CM_STORE, 0) == 0 &&
           (!written || zip_file_set_mtime(archive, at, *written, 0) == 0) &&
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

bool zipEntries(std::vector<ZipEntry> entries, std::u16string_view zipPath,
                std::optional<std::time_t> written) {
    const fs::path zipFile(wideToUtf8(zipPath));
    std::sort(entries.begin(), entries.end(),
              [](const ZipEntry& a, const ZipEntry& b) { return a.name < b.name; });
    if (entries.empty())
        return writeEmptyArchive(zipFile);

    // libzip writes into a temporary file beside the target and renames it only once complete,
    // so that a failed write leaves no partial archive.
    int error = 0;
    zip_t* archive = zip_open(zipFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        return false;
    for (const auto& entry : entries) {
        if (!addEntry(archive, entry, written)) {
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

bool zipFolder(std::u16string_view folder, std::u16string_view zipPath) {
    const fs::path root(wideToUtf8(folder));
    std::error_code ec;
    std::vector<ZipEntry> entries;
    if (!fs::is_directory(root, ec) || !collectEntries(root, entries))
        return false;
    return zipEntries(std::move(entries), zipPath);
}

}  // namespace orvel::connector
