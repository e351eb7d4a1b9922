// Files that come from outside the program (key store, INI files, identifiers, documents): only
// regular files are opened, never blocking on a FIFO nor opening a device, and reads are bounded.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvel::platform {

// An open descriptor, closed when the object ends.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Writes every byte, resuming after short writes and interruptions; false on an error.
bool writeAll(int fd, std::string_view bytes);

// Opens a regular file (or a link to one) for reading; invalid for anything else, with errno
// saying why (ENOENT when nothing is there, EINVAL for a FIFO, device, folder or socket).
FileDescriptor openRegularFile(const std::filesystem::path& file);

// The same as a stream to read ("rb"), which the caller (or a library it hands it to) closes;
// null for anything else.
std::FILE* openRegularStream(const std::filesystem::path& file);

// Opens a regular file for writing, creating it with mode when it is missing; it is not
// truncated, so that nothing is lost when the checks refuse it. Invalid for anything else.
FileDescriptor createRegularFile(const std::filesystem::path& file, mode_t mode = 0666);

// Replaces the content of a regular file (created when missing) with bytes.
bool writeRegularFile(const std::filesystem::path& file, std::string_view bytes);

enum class FileStatus {
    Read,     // bytes holds the file's content (its first maxBytes bytes for a prefix)
    Missing,  // nothing is there
    Refused,  // something is there that is not a readable regular file, or it is too large
};

struct FileContent {
    FileStatus status = FileStatus::Missing;
    std::string bytes;
};

// Whole: a file larger than maxBytes is refused. Prefix: its first maxBytes bytes are read.
enum class ReadBound { Whole, Prefix };

// Reads a regular file of at most maxBytes bytes. A refused file is reported with one line on
// the debug output, naming the file and the reason.
FileContent readRegularFile(const std::filesystem::path& file, std::size_t maxBytes,
                            ReadBound bound = ReadBound::Whole);

}  // namespace orvel::platform
