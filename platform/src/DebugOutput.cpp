// Debug output to the standard error stream in place of the debugger's output window.
#include "orvel/platform/DebugOutput.h"

#include <cstdio>
#include <string>

namespace orvel::platform {

void debugOutput(std::string_view line) {
    // One write per line keeps lines of concurrent threads whole.
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace orvel::platform
