// Capturing a standard descriptor into an anonymous temporary file.
#include "orvel/testing/OutputCapture.h"

#include <unistd.h>

#include <stdexcept>

namespace orvel::testing {

OutputCapture::OutputCapture(int descriptor) : descriptor_(descriptor) {
    // What stdio still holds belongs before the capture, and what it gathers during the capture
    // must land in the file, so the buffers are emptied at both ends.
    std::fflush(nullptr);
    file_ = std::tmpfile();
    saved_ = file_ != nullptr ? ::dup(descriptor_) : -1;
    if (saved_ < 0 || ::dup2(::fileno(file_), descriptor_) < 0) {
        if (saved_ >= 0)
            ::close(saved_);
        if (file_ != nullptr)
            std::fclose(file_);
        throw std::runtime_error("cannot capture descriptor " + std::to_string(descriptor));
    }
}

OutputCapture::~OutputCapture() {
    restore();
}

void OutputCapture::restore() {
    if (saved_ < 0)
        return;
    std::fflush(nullptr);
    ::dup2(saved_, descriptor_);
    ::close(saved_);
    saved_ = -1;
    std::rewind(file_);
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file_)) > 0;)
        text_.append(chunk, got);
    std::fclose(file_);
    file_ = nullptr;
}

std::string OutputCapture::text() {
    restore();
    return text_;
}

}  // namespace orvel::testing
