// Input stream over one contiguous byte buffer, from which readers may borrow array payloads
// instead of copying them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <streambuf>
#include <vector>

#include "mu/AlignedMemory.h"
#include "mu/CopyOnWriteArray.h"

namespace mu {

// Read-only buffer over contiguous bytes, either its own copy or borrowed memory.
class MemoryStreamBuf : public std::streambuf {
public:
    MemoryStreamBuf() = default;
    explicit MemoryStreamBuf(std::vector<char> bytes);
    MemoryStreamBuf(const char* data, std::size_t size);

    // Sets p to the next n unread bytes and moves the read position past them; false (and
    // nothing moved) when fewer remain.
    bool take(std::size_t n, const char*& p);

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    void setBytes(const char* data, std::size_t size);

    std::vector<char> owned_;
};

// Stream whose exact type tells readers that they may borrow from its buffer (readInPlace).
// It owns a copy of the bytes or borrows memory that must outlive it and what is read from it.
class MemoryStream : public std::iostream {
public:
    MemoryStream();
    explicit MemoryStream(std::vector<char> bytes);
    MemoryStream(const char* data, std::size_t size);

    // Address of the next n bytes in the buffer, moving the read position past them. With
    // fewer than n bytes left the stream fails and null is returned, never an address past
    // the buffer.
    const char* readInPlace(std::size_t n);

    // Reads count elements into dst: borrowed in place when the buffer's address suits T,
    // otherwise copied. False (and the stream failed) when fewer bytes remain.
    template <class T>
    bool readArrayInPlace(CopyOnWriteArray<T>& dst, std::size_t count);

private:
    MemoryStreamBuf buf_;
};

template <class T>
bool MemoryStream::readArrayInPlace(CopyOnWriteArray<T>& dst, std::size_t count) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, sizeof(T), &bytes)) {
        setstate(std::ios_base::failbit);
        return false;
    }
    const char* p = readInPlace(bytes);
    if (fail())
        return false;
    if (reinterpret_cast<std::uintptr_t>(p) % alignof(T) == 0) {
        dst.share(reinterpret_cast<const T*>(p), count);
    } else {
        dst.resizeDiscard(count);
        if (bytes != 0)
            std::memcpy(static_cast<void*>(dst.data()), p, bytes);
    }
    return true;
}

}  // namespace mu
