// A libzip source whose bytes a writer function pushes into a byte sink: the writer runs on a
// thread of its own and fills a few recycled chunks, which libzip pulls as it writes the entry.
// An entry of any size then costs a few megabytes of memory and no work copy.
#pragma once

#include <zip.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "orvel/connector/Wire.h"

namespace orvel::connector {

class ZipWriterSource {
public:
    using Writer = std::function<void(const ByteSink&)>;

    // A new source in the archive, owned by libzip from then on (it frees it with the entry);
    // null when libzip refuses it. The writer is run once here to measure the entry.
    static zip_source_t* create(zip_t* archive, Writer writer);

    ~ZipWriterSource();
    ZipWriterSource(const ZipWriterSource&) = delete;
    ZipWriterSource& operator=(const ZipWriterSource&) = delete;

private:
    ZipWriterSource(Writer writer, zip_uint64_t size) : writer_(std::move(writer)), size_(size) {}

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length,
                                zip_source_cmd_t command);
    void open();
    // Ends the writer's thread, whether or not it got to the end.
    void stop();
    zip_int64_t read(char* out, zip_uint64_t length);
    // The writer's sink: fills chunks and hands each full one over, waiting while enough are.
    void put(const char* data, std::size_t size);
    void handOver();

    Writer writer_;
    zip_uint64_t size_;
    zip_error_t error_{};
    std::thread producer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<char>> full_;  // guarded by mutex_, as are the fields below
    std::vector<std::vector<char>> spare_;
    bool written_ = false;  // the writer returned (or threw)
    bool failed_ = false;   // the writer threw
    bool stopping_ = false;
    std::vector<char> filling_;  // the writer's thread only
    std::vector<char> reading_;  // libzip's thread only
    std::size_t readAt_ = 0;
};

}  // namespace orvel::connector
