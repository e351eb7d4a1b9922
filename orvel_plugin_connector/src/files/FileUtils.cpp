// Path, copy and folder helpers on POSIX, and the connector's names for the text conversions.
#include "files/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "orvel/platform/RegularFile.h"
#include "orvel/platform/Utf.h"

namespace orvel::connector {
namespace {

// The only separator the splitting helpers look for; backslashes become it only inside
// createDirectoryPath.
constexpr char16_t kSeparator = u'/';

// Uses stat, so a symlink to a folder counts as a folder, and any stat failure reads as not a
// folder.
bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

using platform::FileDescriptor;

// Copies in 64 KiB reads until read returns 0 at end of file. A read cut short by a signal is
// retried, and any other read error or failed writeAll stops with false.
bool copyBytes(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof(buffer));
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!platform::writeAll(to, std::string_view(buffer, static_cast<std::size_t>(got))))
            return false;
    }
}

}  // namespace

bool fileExists(std::u16string_view path) {
    return platform::openRegularFile(wideToUtf8(path)).valid();
}

bool createDirectoryPath(std::u16string_view path) {
    std::u16string wide(path);
    // For example u"a\\b/c" becomes "a/b/c" before it is converted to UTF-8.
    std::replace(wide.begin(), wide.end(), u'\\', kSeparator);
    return createNativeDirectoryPath(std::filesystem::path(wideToUtf8(wide)));
}

bool createNativeDirectoryPath(const std::filesystem::path& path) {
    std::string folders = path.native();
    // The trailing "/" lets the loop below visit the last folder too: "a/b" becomes "a/b/", and
    // the prefixes checked are "a/" and then "a/b/". An empty path becomes "/", which is already a
    // folder.
    if (folders.empty() || folders.back() != '/')
        folders.push_back('/');
    for (std::size_t end = folders.find('/'); end != std::string::npos;
         end = folders.find('/', end + 1)) {
        const std::string prefix = folders.substr(0, end + 1);
        if (isFolder(prefix))
            continue;
        // The requested 0777 is further narrowed by the process umask.
        if (::mkdir(prefix.c_str(), 0777) == 0)
            continue;
        // Another creator may have won the race; a file in the way is still a failure.
        if (errno == EEXIST && isFolder(prefix))
            continue;
        return false;
    }
    return true;
}

std::u16string fileNameOf(std::u16string_view path) {
    const auto last = path.rfind(kSeparator);
    // For example "a/b/c.txt" gives "c.txt", "a/b/" gives the empty text, and "name" gives "name".
    return std::u16string(last == std::u16string_view::npos ? path : path.substr(last + 1));
}

std::u16string parentFolderOf(std::u16string_view path) {
    if (!path.empty() && path.back() == kSeparator)
        path.remove_suffix(1);
    const auto last = path.rfind(kSeparator);
    // For example "a/b/" gives "a", "/x" gives the empty text, and "name" with no "/" gives "name"
    // itself rather than an empty parent.
    return std::u16string(last == std::u16string_view::npos ? path : path.substr(0, last));
}

bool copyFile(std::u16string_view source, std::u16string_view target) {
    // The source's device and inode are needed below to recognise a target that is the same file.
    const FileDescriptor from = platform::openRegularFile(wideToUtf8(source));
    struct stat sourceInfo {};
    if (!from.valid() || ::fstat(from.get(), &sourceInfo) != 0)
        return false;
    // Not truncated on open: the target is checked to be a regular file first, and a FIFO
    // without a reader fails at once instead of blocking.
    const FileDescriptor to = platform::createRegularFile(wideToUtf8(target));
    struct stat targetInfo {};
    if (!to.valid() || ::fstat(to.get(), &targetInfo) != 0)
        return false;
    // Truncating the file onto itself would destroy the only copy of its bytes.
    if (targetInfo.st_dev == sourceInfo.st_dev && targetInfo.st_ino == sourceInfo.st_ino) {
        // The target is already the source file, so nothing is truncated or copied and the copy
        // counts as done.
        return true;
    }
    if (::ftruncate(to.get(), 0) != 0)
        return false;
    return copyBytes(from.get(), to.get());
}

bool copyFileIntoFolder(std::u16string_view source, std::u16string_view folder) {
    // An empty or missing folder fails the stat in isFolder, so a target such as "/b.png" is never
    // built.
    if (!fileExists(source) || !isFolder(wideToUtf8(folder)))
        return false;
    std::u16string target(folder);
    if (target.empty() || target.back() != kSeparator)
        target.push_back(kSeparator);
    // For example folder "out" and source "a/b.png" give the target "out/b.png".
    target += fileNameOf(source);
    return copyFile(source, target);
}

bool deleteFolder(std::u16string_view folder) {
    const std::filesystem::path path = widePath(folder);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as present and is then
    // removed itself.
    if (folder.empty() || !std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        return false;
    }
    // remove_all reports failure only through ec; anything removed before the failure stays
    // removed.
    std::filesystem::remove_all(path, ec);
    return !ec;
}

std::filesystem::path widePath(std::u16string_view path) {
    return std::filesystem::path(wideToUtf8(path));
}

std::string wideToUtf8(std::u16string_view text) {
    return platform::utf16ToUtf8(text);
}

// A null pointer gives the empty text without calling the converter.
std::string wideToUtf8(const char16_t* text) {
    return text == nullptr ? std::string() : platform::utf16ToUtf8(text);
}

std::u16string utf8ToWide(std::string_view text) {
    return platform::utf8ToUtf16(text);
}

std::u16string utf8ToWide(const char* text) {
    return text == nullptr ? std::u16string() : platform::utf8ToUtf16(text);
}

}  // namespace orvel::connector
