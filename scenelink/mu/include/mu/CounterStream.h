// Output stream that stores nothing and only counts the bytes written to it, to learn a
// message's length before the message is sent.
#pragma once

#include <ostream>
#include <streambuf>

namespace mu {

// Counts bytes as they leave its put area; a block write (xsputn) is only counted, never copied.
// The scratch area single characters land in belongs to each buffer, so counting streams on
// several threads never write into the same memory.
class CounterStreamBuf : public std::streambuf {
public:
    CounterStreamBuf();
    ~CounterStreamBuf() override;

    std::streamsize count() const { return count_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char_type* s, std::streamsize n) override;
    int sync() override;

private:
    void countPending();

    std::streamsize count_ = 0;
    alignas(64) char scratch_[4096];
};

class CounterStream : public std::ostream {
public:
    CounterStream();
    ~CounterStream() override;

    // Bytes counted so far; bytes still in the put area count only after a flush.
    std::streamsize size() const { return buf_.count(); }

private:
    CounterStreamBuf buf_;
};

}  // namespace mu
