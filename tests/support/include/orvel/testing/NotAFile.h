// What a hostile local user (or an accident) can put where the program expects a regular file.
#pragma once

#include <filesystem>

namespace orvel::testing {

enum class NotAFile {
    Fifo,        // an open for reading or writing would wait for the other end
    ZeroDevice,  // a link to /dev/zero: reads never end
    Folder,
    LinkLoop,  // a symbolic link to itself
};

inline constexpr NotAFile EveryNotAFile[] = {NotAFile::Fifo, NotAFile::ZeroDevice, NotAFile::Folder,
                                             NotAFile::LinkLoop};

const char* describe(NotAFile kind);

// Removes whatever is at path and puts kind there; the parent folder is created as needed.
void plantNotAFile(const std::filesystem::path& path, NotAFile kind);

}  // namespace orvel::testing
