// Private-profile values read with inih.
#include "orvel/platform/Ini.h"

#include <ini.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "orvel/platform/RegularFile.h"

namespace orvel::platform {
namespace {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

// Feeds inih one line at a time from the file's bytes.
struct LineSource {
    std::string text;
    std::size_t position = 0;
};

// The private-profile reader ignores leading blanks, while inih would take an indented line for
// the continuation of the previous value; and inih would split a line longer than its buffer and
// read the tail as a line of its own. So lines arrive left-trimmed, and a line too long for the
// buffer arrives empty (a missing value is better than a truncated or invented one).
char* readLine(char* buffer, int capacity, void* stream) {
    auto& source = *static_cast<LineSource*>(stream);
    if (source.position >= source.text.size() || capacity < 2)
        return nullptr;
    std::size_t end = source.text.find('\n', source.position);
    end = end == std::string::npos ? source.text.size() : end + 1;
    std::size_t begin = source.position;
    source.position = end;
    while (begin < end && (source.text[begin] == ' ' || source.text[begin] == '\t'))
        ++begin;
    const std::size_t length = end - begin;
    if (length > static_cast<std::size_t>(capacity - 1)) {
        buffer[0] = '\n';
        buffer[1] = '\0';
        return buffer;
    }
    std::memcpy(buffer, source.text.data() + begin, length);
    buffer[length] = '\0';
    return buffer;
}

// A private-profile file is a few lines; "config.ini" is read by every sync request.
constexpr std::size_t MaxIniFileBytes = 1 << 20;

struct Query {
    std::string_view section;
    std::string_view key;
    std::optional<std::string> value;
};

int onEntry(void* user, const char* section, const char* name, const char* value) {
    auto& query = *static_cast<Query*>(user);
    if (!query.value && equalsIgnoringAsciiCase(section, query.section) &&
        equalsIgnoringAsciiCase(name, query.key)) {
        query.value = value;
    }
    return 1;  // malformed lines are skipped, as the private-profile reader skips them
}

}  // namespace

std::optional<std::string> readIniValue(const std::filesystem::path& file, std::string_view section,
                                        std::string_view key) {
    FileContent content = readRegularFile(file, MaxIniFileBytes);
    if (content.status != FileStatus::Read)
        return std::nullopt;
    return iniValueOf(std::move(content.bytes), section, key);
}

std::optional<std::string> iniValueOf(std::string text, std::string_view section,
                                      std::string_view key) {
    LineSource source{std::move(text)};
    Query query{section, key, std::nullopt};
    if (::ini_parse_stream(&readLine, &source, &onEntry, &query) < 0)
        return std::nullopt;
    return query.value;
}

}  // namespace orvel::platform
