// The analytics library's own copy of the client identifier: from "cid.dat" alone, never from
// the registry value the connector reads first, so the two copies can differ.
#pragma once

#include <string>

namespace orvel::utility {

// Made on first use (safe against concurrent first calls): the first line of "cid.dat", else a
// new identifier written there (kept in memory only when it cannot be written, or when there is
// no per-user folder). Empty when the file's first line is.
const std::string& AnalyticsClientId();

}  // namespace orvel::utility
