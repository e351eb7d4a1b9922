// Planting FIFOs, devices, folders and link loops where files belong.
#include "orvel/testing/NotAFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace orvel::testing {

// Gives each kind the words a test message shows; a value outside the four kinds falls through the
// switch to "?".
const char* describe(NotAFile kind) {
    switch (kind) {
        case NotAFile::Fifo:
            return "FIFO";
        case NotAFile::ZeroDevice:
            return "link to /dev/zero";
        case NotAFile::Folder:
            return "folder";
        case NotAFile::LinkLoop:
            return "symbolic link loop";
    }
    return "?";
}

void plantNotAFile(const std::filesystem::path& path, NotAFile kind) {
    namespace fs = std::filesystem;
    // Whatever already sits at the path, a file or a whole folder tree, is cleared first, so the
    // planted thing replaces it and a repeated call with another kind still succeeds.
    fs::remove_all(path);
    fs::create_directories(path.parent_path());
    switch (kind) {
        case NotAFile::Fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
            break;
        case NotAFile::ZeroDevice:
            fs::create_symlink("/dev/zero", path);
            break;
        case NotAFile::Folder:
            fs::create_directory(path);
            break;
        case NotAFile::LinkLoop:
            // The link's target is its own bare name, which resolves inside the link's own folder,
            // so following it leads straight back to itself.
            fs::create_symlink(path.filename(), path);
            break;
    }
}

}  // namespace orvel::testing
