// The names of this process's threads, for tests that check which threads a part leaves behind.
#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace orvel::testing {

inline std::multiset<std::string> threadNames() {
    std::multiset<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        names.insert(name);
    }
    return names;
}

// How many of them start with "orvel-".
inline std::size_t orvelThreadCount() {
    std::size_t count = 0;
    for (const auto& name : threadNames())
        count += name.starts_with("orvel-") ? 1 : 0;
    return count;
}

}  // namespace orvel::testing
