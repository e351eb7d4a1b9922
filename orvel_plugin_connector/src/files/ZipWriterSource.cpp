// The streamed zip source: a bounded queue of chunks between the writer's thread and libzip.
#include "files/ZipWriterSource.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace orvel::connector {
namespace {

// Each chunk holds 1 MiB. Together with QueuedChunks this bounds the memory a streamed entry holds
// to a few chunks, whatever the entry's size.
constexpr std::size_t ChunkBytes = std::size_t{1} << 20;
// Full chunks waiting for libzip; the writer waits beyond this.
constexpr std::size_t QueuedChunks = 4;

}  // namespace

zip_source_t* ZipWriterSource::create(zip_t* archive, Writer writer) {
    zip_uint64_t size = 0;
    // A measuring pass on the caller's thread that keeps only the byte count, so STAT can give the
    // size before any byte is read. The second run on the producer thread must hand over exactly
    // this many bytes.
    writer([&](const void*, std::size_t bytes) { size += bytes; });
    auto* state = new ZipWriterSource(std::move(writer), size);
    zip_error_init(&state->error_);
    zip_source_t* source = zip_source_function(archive, &ZipWriterSource::callback, state);
    // libzip did not take ownership, so nothing else would delete the state.
    if (source == nullptr)
        delete state;
    return source;
}

ZipWriterSource::~ZipWriterSource() {
    stop();
    zip_error_fini(&error_);
}

zip_int64_t ZipWriterSource::callback(void* state, void* data, zip_uint64_t length,
                                      zip_source_cmd_t command) {
    auto* self = static_cast<ZipWriterSource*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            self->open();
            return 0;
        case ZIP_SOURCE_READ:
            return self->read(static_cast<char*>(data), length);
        case ZIP_SOURCE_CLOSE:
            self->stop();
            return 0;
        case ZIP_SOURCE_STAT: {
            // Checks that length holds a zip_stat_t and sets error_ when it does not.
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->error_);
            if (stat == nullptr)
                return -1;
            zip_stat_init(stat);
            stat->size = self->size_;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error_, data, length);
        case ZIP_SOURCE_FREE:
            // FREE is libzip's last call for this source; the destructor stops and joins the
            // producer thread.
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

void ZipWriterSource::open() {
    // Stopping and joining any earlier producer first means a second OPEN replays the writer from
    // its first byte.
    stop();  // an entry read again starts from the beginning
    {
        std::lock_guard lock(mutex_);
        written_ = failed_ = stopping_ = false;
    }
    // These belong to libzip's thread alone and need no lock.
    reading_.clear();
    readAt_ = 0;
    producer_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "orvel-zip");
        bool threw = false;
        try {
            writer_([this](const void* data, std::size_t size) {
                put(static_cast<const char*>(data), size);
            });
            // Pushes the last, partly filled chunk; handOver skips an empty one.
            handOver();
        } catch (...) {
            threw = true;  // reported to libzip as a read error
        }
        std::lock_guard lock(mutex_);
        // written_ is set only after the last chunk is queued, so read reports the end only once
        // full_ is drained.
        written_ = true;
        failed_ = threw;
        changed_.notify_all();
    });
}

void ZipWriterSource::stop() {
    {
        std::lock_guard lock(mutex_);
        // Wakes a producer blocked in handOver. From then on every chunk is dropped, so the writer
        // runs to its end quickly and the join below can return.
        stopping_ = true;
        changed_.notify_all();
    }
    if (producer_.joinable())
        producer_.join();
    std::lock_guard lock(mutex_);
    // Queued chunks that will not be read are kept for reuse by the next open.
    for (auto& chunk : full_)
        spare_.push_back(std::move(chunk));
    full_.clear();
}

void ZipWriterSource::put(const char* data, std::size_t size) {
    // For example, a 2.5 MiB put into an empty chunk hands over two full chunks and leaves 0.5 MiB
    // in filling_.
    while (size > 0) {
        // Reserving a whole chunk up front means the inserts below never reallocate.
        if (filling_.capacity() < ChunkBytes)
            filling_.reserve(ChunkBytes);
        const std::size_t room = ChunkBytes - filling_.size();
        const std::size_t taken = std::min(room, size);
        filling_.insert(filling_.end(), data, data + taken);
        data += taken;
        size -= taken;
        if (filling_.size() == ChunkBytes)
            handOver();
    }
}

void ZipWriterSource::handOver() {
    std::unique_lock lock(mutex_);
    // Back-pressure: the writer blocks while four full chunks wait for libzip.
    changed_.wait(lock, [&] { return stopping_ || full_.size() < QueuedChunks; });
    if (stopping_) {
        // libzip no longer reads: the rest of the writer's bytes go nowhere.
        filling_.clear();
        return;
    }
    if (!filling_.empty())
        full_.push_back(std::move(filling_));
    filling_.clear();
    // A recycled chunk keeps its capacity, so put skips the reserve. Without a spare, the
    // moved-from vector gets a fresh reserve in put.
    if (!spare_.empty()) {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
        filling_.clear();
    }
    changed_.notify_all();
}

// Fills up to length, crossing chunk boundaries, and returns fewer bytes only at the end of the
// entry. A return of 0 marks the end.
zip_int64_t ZipWriterSource::read(char* out, zip_uint64_t length) {
    zip_uint64_t done = 0;
    while (done < length) {
        if (readAt_ == reading_.size()) {
            std::unique_lock lock(mutex_);
            if (!reading_.empty())
                spare_.push_back(std::move(reading_));
            reading_.clear();
            readAt_ = 0;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !full_.empty() || written_; });
            if (full_.empty()) {
                // A writer that threw is reported only after every chunk it queued has been read.
                if (failed_) {
                    zip_error_set(&error_, ZIP_ER_READ, 0);
                    return -1;
                }
                break;  // the end of the entry
            }
            reading_ = std::move(full_.front());
            full_.pop_front();
            // Taking a chunk frees a queue place, so this wakes a writer waiting in handOver.
            changed_.notify_all();
        }
        const std::size_t taken = static_cast<std::size_t>(
            std::min<zip_uint64_t>(length - done, reading_.size() - readAt_));
        std::memcpy(out + done, reading_.data() + readAt_, taken);
        readAt_ += taken;
        done += taken;
    }
    return static_cast<zip_int64_t>(done);
}

}  // namespace orvel::connector
