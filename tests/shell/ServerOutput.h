// For tests of the remote-command server: its printed lines, readable while its threads still
// write, its times made comparable, and the names of the process's threads.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <streambuf>
#include <string>

#include "orvel/testing/ThreadNames.h"

namespace orvel::testing {

class LockedOutput : public std::streambuf {
public:
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }
    // How often the text holds part.
    std::size_t count(const std::string& part) {
        const std::string all = text();
        std::size_t found = 0;
        for (auto at = all.find(part); at != std::string::npos; at = all.find(part, at + 1))
            ++found;
        return found;
    }

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            std::lock_guard lock(mutex_);
            text_ += traits_type::to_char_type(c);
        }
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(mutex_);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    std::mutex mutex_;
    std::string text_;
};

// The text with every time after "Time:" (or "Time:, ") written as "S"; a time that is not a
// number in the stream's default format stays as it is.
inline std::string secondsAsS(const std::string& text) {
    std::string shown;
    std::size_t at = 0;
    for (std::size_t mark = text.find("Time:"); mark != std::string::npos;
         mark = text.find("Time:", at)) {
        std::size_t start = mark + 5;
        if (text.compare(start, 2, ", ") == 0)
            start += 2;
        std::size_t end = start;
        while (end < text.size() &&
               std::string("0123456789.e-").find(text[end]) != std::string::npos)
            ++end;
        const std::string number = text.substr(start, end - start);
        char* parsed = nullptr;
        const double value = number.empty() ? -1.0 : std::strtod(number.c_str(), &parsed);
        const bool isTime = value >= 0.0 && parsed == number.c_str() + number.size();
        shown += text.substr(at, start - at) + (isTime ? "S" : number);
        at = end;
    }
    return shown + text.substr(at);
}

}  // namespace orvel::testing
