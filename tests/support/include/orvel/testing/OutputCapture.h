// What the process writes to its standard output or standard error, collected for a test.
#pragma once

#include <cstdio>
#include <string>

namespace orvel::testing {

// Points the descriptor (STDOUT_FILENO or STDERR_FILENO) at a file of its own until text() or the
// end of the object, and puts it back then. A file rather than a pipe: a child process that
// inherited the descriptor may outlive the capture, and a pipe would then never see its end.
class OutputCapture {
public:
    explicit OutputCapture(int descriptor);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Ends the capture (once) and returns everything written while it ran.
    std::string text();

private:
    void restore();

    int descriptor_;
    int saved_ = -1;
    std::FILE* file_ = nullptr;
    std::string text_;
};

}  // namespace orvel::testing
