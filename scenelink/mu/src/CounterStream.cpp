// Byte counting: whole put areas are counted on overflow, the rest on flush.
#include "mu/CounterStream.h"

namespace mu {

CounterStreamBuf::CounterStreamBuf() {
    setp(scratch_, scratch_ + sizeof(scratch_));
}

CounterStreamBuf::~CounterStreamBuf() = default;

void CounterStreamBuf::countPending() {
    count_ += pptr() - pbase();
    setp(scratch_, scratch_ + sizeof(scratch_));
}

CounterStreamBuf::int_type CounterStreamBuf::overflow(int_type c) {
    countPending();
    // End-of-file asks only for the pending bytes to go out; it is not a byte of its own.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    count_ += 1;
    return c;
}

std::streamsize CounterStreamBuf::xsputn(const char_type*, std::streamsize n) {
    // Counting a whole mesh must not cost a copy of it.
    count_ += n;
    return n;
}

int CounterStreamBuf::sync() {
    countPending();
    return 0;
}

CounterStream::CounterStream() : std::ostream(nullptr) {
    rdbuf(&buf_);
}

CounterStream::~CounterStream() = default;

}  // namespace mu
