// Memory stream: a get area spanning the whole buffer, seeking within it, borrowing from it.
#include "mu/MemoryStream.h"

#include <utility>

namespace mu {

MemoryStreamBuf::MemoryStreamBuf(std::vector<char> bytes) : owned_(std::move(bytes)) {
    setBytes(owned_.data(), owned_.size());
}

MemoryStreamBuf::MemoryStreamBuf(const char* data, std::size_t size) {
    setBytes(data, size);
}

void MemoryStreamBuf::setBytes(const char* data, std::size_t size) {
    // The get area is never written through; std::streambuf just spells it without const.
    char* begin = const_cast<char*>(data);
    setg(begin, begin, begin + size);
}

bool MemoryStreamBuf::take(std::size_t n, const char*& p) {
    if (static_cast<std::size_t>(egptr() - gptr()) < n)
        return false;
    p = gptr();
    setg(eback(), gptr() + n, egptr());
    return true;
}

MemoryStreamBuf::pos_type MemoryStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                   std::ios_base::openmode which) {
    if ((which & std::ios_base::in) == 0)
        return pos_type(off_type(-1));
    off_type base = 0;
    if (dir == std::ios_base::cur)
        base = gptr() - eback();
    if (dir == std::ios_base::end)
        base = egptr() - eback();
    // An offset whose sum with the base leaves off_type fails like one that leaves the buffer.
    off_type target = 0;
    if (__builtin_add_overflow(base, off, &target) || target < 0 || target > egptr() - eback())
        return pos_type(off_type(-1));
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

MemoryStreamBuf::pos_type MemoryStreamBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

MemoryStream::MemoryStream() : std::iostream(nullptr) {
    rdbuf(&buf_);
}

MemoryStream::MemoryStream(std::vector<char> bytes)
    : std::iostream(nullptr), buf_(std::move(bytes)) {
    rdbuf(&buf_);
}

MemoryStream::MemoryStream(const char* data, std::size_t size)
    : std::iostream(nullptr), buf_(data, size) {
    rdbuf(&buf_);
}

const char* MemoryStream::readInPlace(std::size_t n) {
    const char* p = nullptr;
    if (fail() || !buf_.take(n, p))
        setstate(std::ios_base::failbit);
    return p;
}

}  // namespace mu
