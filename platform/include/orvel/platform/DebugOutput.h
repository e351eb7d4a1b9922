// Debug output in place of the debugger's output window: lines on the standard error stream.
#pragma once

#include <string_view>

namespace orvel::platform {

// Writes line and a line end to stderr.
void debugOutput(std::string_view line);

}  // namespace orvel::platform
