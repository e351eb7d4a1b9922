// What the main job's programs share.
#include "orvel/tools/ToolSupport.h"

#include <stdlib.h>
#include <zip.h>

#include <array>
#include <iostream>

#include "ConnectorLog.h"
#include "link/LauncherState.h"
#include "orvel/platform/UserFolders.h"

namespace orvel::tools {
namespace fs = std::filesystem;
using connector::RendererStatus;

// Returns an empty string both for an option that was never given and for one given an empty
// value, so callers cannot tell the two apart; the check of required options in answerCommandLine
// relies on that.
std::string CommandLine::value(std::string_view name) const {
    const auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
}

CommandLine parseCommandLine(int argc, char** argv,
                             std::initializer_list<std::string_view> valueOptions,
                             std::initializer_list<std::string_view> flagOptions) {
    // A plain linear scan; the option lists are short initializer lists.
    const auto among = [](std::initializer_list<std::string_view> list, std::string_view arg) {
        for (const std::string_view option : list) {
            if (option == arg)
                return true;
        }
        return false;
    };
    CommandLine line;
    // Starts at 1 to skip the program name. A name that appears in both lists counts as a flag,
    // because flags are tested first.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            line.help = true;
        } else if (among(flagOptions, arg)) {
            line.flags.emplace(arg);
        } else if (!among(valueOptions, arg)) {
            // Only the first problem is kept, but parsing goes on, so a later "--help" still sets
            // help: "--bogus --help" yields an error and help, and help wins.
            line.error = line.error.empty() ? "unknown option " + std::string(arg) : line.error;
        } else if (i + 1 >= argc) {
            line.error = line.error.empty() ? std::string(arg) + " needs a value" : line.error;
        } else {
            // Consumes the next argument whatever it looks like, so "--out --help" makes "--help"
            // the value of --out. A repeated option keeps its last value.
            line.values.insert_or_assign(std::string(arg), argv[++i]);
        }
    }
    return line;
}

std::optional<int> answerCommandLine(const CommandLine& line, std::string_view usage,
                                     std::initializer_list<std::string_view> required) {
    // Help is answered before any error, so "--help" always gives 0.
    if (line.help) {
        std::cout << usage;
        return 0;
    }
    std::string error = line.error;
    // Only the first missing option is reported, and only when the parse itself found nothing
    // wrong.
    for (const std::string_view option : required) {
        if (error.empty() && line.value(option).empty())
            error = std::string(option) + " is needed";
    }
    if (error.empty())
        return std::nullopt;
    std::cerr << error << "\n" << usage;
    return 2;
}

void heading(std::string_view title) {
    // std::endl flushes stdout, so the heading is written out before whatever comes after it.
    std::cout << "== " << title << std::endl;
}

void startingTheRenderer() {
    heading("Starting the renderer");
    std::cout << "  (the plug-in's own lines: the installed version, \"StartOrvelRender\" when it "
                 "starts the launcher, and each state it reads after \"Sync status\")"
              << std::endl;
}

std::string logFileText() {
    const auto path = connector::connectorLogFilePath();
    return path ? path->string() : "none: no local application-data folder";
}

void printFailure(std::string_view program, std::string_view reason) {
    // Flushing stdout first keeps what was already printed ahead of the failure line when both
    // streams reach the same terminal.
    std::cout.flush();
    std::cerr << program << ": " << reason << " (log: " << logFileText() << ")" << std::endl;
}

std::string statusText(RendererStatus status) {
    return std::string(connector::rendererStatusName(status)) + " (" +
           std::to_string(connector::toInt(status)) + ")";
}

std::string startFailureReason(RendererStatus status) {
    struct Reason {
        RendererStatus status;
        const char* text;
    };
    static constexpr std::array<Reason, 8> Reasons{{
        {RendererStatus::NOT_INSTALLED,
         "no installation of Orvel Render is registered (orvel_launcher.exe --install FOLDER "
         "makes a stand-in one)"},
        {RendererStatus::NOT_OPEN, "Orvel Render could not open the scene"},
        {RendererStatus::VERSION_MISMATCH,
         "the installed Orvel Render is too old (1.7.1 or older) or its \"config.ini\" holds no "
         "version"},
        {RendererStatus::RENDERING, "Orvel Render is busy rendering"},
        {RendererStatus::UPDATING, "Orvel Render is being updated"},
        {RendererStatus::USER_CANCEL, "the sync was cancelled in Orvel Render"},
        {RendererStatus::UNKNOWN_ERROR, "Orvel Render did not answer as expected"},
        {RendererStatus::NETWORK_ERROR, "Orvel Render could not be reached over its local link"},
    }};
    // The launcher's gaveUp flag separates a timed-out wait from other unknown errors, so it is
    // checked before the table.
    if (status == RendererStatus::UNKNOWN_ERROR && connector::LauncherState::instance().gaveUp)
        return "Orvel Render did not get the file open within the launcher's wait "
               "(ORVEL_LAUNCHER_WAIT_TIMEOUT_MS)";
    // Any status not in the table, OK included, falls through to the last text.
    for (const Reason& row : Reasons) {
        if (row.status == status)
            return row.text;
    }
    return "Orvel Render answered with a status the plug-in does not know";
}

fs::path wholePath(const fs::path& path) {
    std::error_code ec;
    const fs::path whole = fs::absolute(path, ec);
    // On failure the path is given back as it came; otherwise ".." and "." are resolved, e.g.
    // "out/../a.zip" from /home/x becomes /home/x/a.zip.
    return ec ? path : whole.lexically_normal();
}

std::optional<std::string> archiveTargetProblem(const fs::path& archive) {
    // Taking the parent of the whole path makes a bare name such as "a.zip" check the working
    // folder rather than an empty path.
    const fs::path folder = wholePath(archive).parent_path();
    std::error_code ec;
    // Errors are swallowed: an unreadable status does not count as existing, so it is reported as
    // a missing folder.
    const fs::file_status status = fs::status(folder, ec);
    if (!fs::exists(status))
        return "the archive's folder " + folder.string() + " does not exist";
    if (!fs::is_directory(status))
        return "the archive's folder " + folder.string() + " is not a folder";
    // An archive path that does not exist yet is fine; only an existing folder under that name is
    // refused.
    if (fs::is_directory(fs::status(archive, ec)))
        return "the archive " + archive.string() + " is a folder";
    return std::nullopt;
}

OwnFolder::OwnFolder(std::string_view label) {
    std::string pattern = (platform::temporaryFolder() / (std::string(label) + "-XXXXXX")).string();
    // mkdtemp replaces the trailing XXXXXX in the buffer itself and creates the folder; on failure
    // path_ stays empty.
    if (::mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
}

OwnFolder::~OwnFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    if (!path_.empty())
        fs::remove_all(path_, ec);
}

std::optional<std::vector<ArchiveEntry>> listArchive(const fs::path& archive, std::string* error) {
    int code = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (zip == nullptr) {
        if (error) {
            zip_error_t described;
            // Turns the numeric code filled in by zip_open into readable text.
            zip_error_init_with_code(&described, code);
            *error = zip_error_strerror(&described);
            zip_error_fini(&described);
        }
        return std::nullopt;
    }
    std::vector<ArchiveEntry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t entry;
        // An entry that cannot be stat'ed is skipped, so the list can be shorter than the
        // archive's count.
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &entry) != 0)
            continue;
        // size is the uncompressed size; stored is true only for the store method.
        entries.push_back({entry.name, entry.size, entry.comp_method == ZIP_CM_STORE});
    }
    zip_close(zip);
    return entries;
}

void printArchive(const std::vector<ArchiveEntry>& entries) {
    for (const ArchiveEntry& entry : entries) {
        std::cout << "  " << entry.name << "  " << entry.size << " bytes, "
                  << (entry.stored ? "stored" : "compressed") << "\n";
    }
}

}  // namespace orvel::tools
