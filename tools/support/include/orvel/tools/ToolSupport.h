// What the main job's programs share: their command lines, stage headings, the one-line reasons
// of their failures (with the connector log's path), the checks of the paths they are given, the
// folders of their own they work in, and the listing of an archive they wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "orvel/connector/RendererStatus.h"

namespace orvel::tools {

// A program's options: "--name VALUE" pairs and "--name" flags. "--help" (or "-h") anywhere is
// a request for the usage text and nothing else.
struct CommandLine {
    bool help = false;
    std::map<std::string, std::string, std::less<>> values;
    std::set<std::string, std::less<>> flags;
    std::string error;  // what is wrong with the command line; empty when nothing

    std::string value(std::string_view name) const;
    bool has(std::string_view flag) const { return flags.count(flag) != 0; }
};

CommandLine parseCommandLine(int argc, char** argv,
                             std::initializer_list<std::string_view> valueOptions,
                             std::initializer_list<std::string_view> flagOptions = {});

// Handles what every program does with its command line: the usage text on stdout and 0 for
// "--help"; the error and the usage on stderr and 2 for a command line that is wrong (or lacks
// one of required); nullopt when the program is to go on.
std::optional<int> answerCommandLine(const CommandLine& line, std::string_view usage,
                                     std::initializer_list<std::string_view> required);

// "== title" on stdout: the start of one stage of the run.
void heading(std::string_view title);

// The heading of the renderer's start, with a word on the plug-in's own lines that follow it.
void startingTheRenderer();

// The connector's log file, as its path or as why there is none.
std::string logFileText();

// "program: reason (log: PATH)" on stderr, in one line.
void printFailure(std::string_view program, std::string_view reason);

// "NOT_INSTALLED (1)".
std::string statusText(connector::RendererStatus status);

// Why starting the renderer ended in status, in a few words a user can act on.
std::string startFailureReason(connector::RendererStatus status);

// The path made whole against the working folder.
std::filesystem::path wholePath(const std::filesystem::path& path);

// Why an archive cannot be written at path (its folder missing, or not a folder); nullopt when
// it can be tried.
std::optional<std::string> archiveTargetProblem(const std::filesystem::path& archive);

// A folder of the program's own under the temporary folder, removed with everything in it when
// the object ends.
class OwnFolder {
public:
    explicit OwnFolder(std::string_view label);
    ~OwnFolder();
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;

    // Empty when the folder could not be made.
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct ArchiveEntry {
    std::string name;
    std::uint64_t size = 0;
    bool stored = false;  // kept as it is rather than compressed
};

// The entries of a zip archive in their order; nullopt when it does not open as one (error says
// why).
std::optional<std::vector<ArchiveEntry>> listArchive(const std::filesystem::path& archive,
                                                     std::string* error);

// Prints each entry on its own indented line: name, size, stored or compressed.
void printArchive(const std::vector<ArchiveEntry>& entries);

}  // namespace orvel::tools
