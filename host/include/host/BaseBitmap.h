// Host bitmaps: 32-bit pixels (8 bits each of red, green and blue), alpha channels, PNG load
// and save.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "host/Filename.h"

namespace host {

// Storage that starts on a cache line, as a host's image buffers do: a row's run of 16 pixels
// is then one line of its own, and threads that write neighbouring runs never share one.
template <class T>
struct CacheLineAllocator {
    using value_type = T;
    static constexpr std::align_val_t Alignment{64};
    CacheLineAllocator() = default;
    template <class U>
    CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), Alignment)); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, Alignment); }
    friend bool operator==(const CacheLineAllocator&, const CacheLineAllocator&) { return true; }
};
using PixelBytes = std::vector<std::uint8_t, CacheLineAllocator<std::uint8_t>>;

// Results of bitmap initialisation, loading and saving.
enum class IMAGERESULT : Int32 {
    OK = 1,
    NOTEXISTING = -1,  // no such file
    WRONGTYPE = 2,     // a file format or filter the host cannot handle
    OUTOFMEMORY = 3,
    FILEERROR = 4,      // the file could not be written
    FILESTRUCTURE = 5,  // a damaged file
    PARAM_ERROR = 7,    // a size or depth the host refuses, or a bitmap without pixels
};

// Bitmap filter ids.
constexpr Int32 FILTER_PNG = 1023671;

// One alpha channel of a bitmap: an 8-bit value per pixel. Owned by its bitmap.
class AlphaChannel {
private:
    friend class BaseBitmap;
    std::vector<std::uint8_t> values_;
};

class BaseBitmap {
public:
    BaseBitmap() = default;
    // A picture known only by its size and the file it came from (a document's preview, a
    // resource icon); it has no pixels until Init or Load.
    BaseBitmap(Int32 width, Int32 height, const Filename& source = {})
        : width_(width), height_(height), source_(source) {}
    BaseBitmap(const BaseBitmap&) = delete;
    BaseBitmap& operator=(const BaseBitmap&) = delete;

    // Black pixels of the given size at 32 bits (the only depth offered); PARAM_ERROR for a
    // non-positive size or another depth, OUTOFMEMORY when the pixels cannot be allocated.
    // Alpha channels are dropped.
    IMAGERESULT Init(Int32 width, Int32 height, Int32 depth = 32);
    // Reads a PNG file of 8 or 16 bits, grey, palette or RGB; an alpha channel or a transparency
    // chunk becomes alpha channel 0. Other formats give WRONGTYPE. Only a regular file is opened
    // (anything else is NOTEXISTING), and a header that claims more pixels than the file's bytes
    // can hold is FILESTRUCTURE before anything is allocated. On failure the bitmap keeps what
    // it held.
    IMAGERESULT Load(const Filename& file);
    // Writes the pixels as an 8-bit RGB PNG (filter FILTER_PNG; other filters give WRONGTYPE).
    IMAGERESULT Save(const Filename& file, Int32 filter) const;
    // Writes one of the bitmap's alpha channels alone as an 8-bit grey PNG.
    IMAGERESULT SaveChannel(const AlphaChannel* channel, const Filename& file, Int32 filter) const;

    Int32 GetBw() const { return width_; }
    Int32 GetBh() const { return height_; }
    // Bits per pixel: 32 with pixels, 0 without.
    Int32 GetBt() const { return pixels_.empty() ? 0 : 32; }
    const Filename& GetSource() const { return source_; }

    // A pixel's components 0..255; zeros outside the bitmap. Safe from several threads.
    void GetPixel(Int32 x, Int32 y, UInt16* r, UInt16* g, UInt16* b) const {
        if (!Inside(x, y)) {
            *r = *g = *b = 0;
            return;
        }
        const std::uint8_t* p = &pixels_[Offset(x, y) * 4];
        *r = p[0];
        *g = p[1];
        *b = p[2];
    }
    // Sets a pixel, each component clamped to 0..255; false outside the bitmap. Threads may set
    // different pixels at once.
    bool SetPixel(Int32 x, Int32 y, Int32 r, Int32 g, Int32 b) {
        if (!Inside(x, y))
            return false;
        std::uint8_t* p = &pixels_[Offset(x, y) * 4];
        p[0] = Clamp8(r);
        p[1] = Clamp8(g);
        p[2] = Clamp8(b);
        return true;
    }

    // A run of count pixels of row y from column x on, as red, green, blue bytes (3 per pixel);
    // false, reading or writing nothing, when the run does not lie inside the bitmap.
    bool GetPixelCnt(Int32 x, Int32 y, Int32 count, UInt8* buffer) const {
        if (!InsideRun(x, y, count))
            return false;
        const std::uint8_t* p = &pixels_[Offset(x, y) * 4];
        for (Int32 i = 0; i < count; ++i, p += 4, buffer += 3) {
            buffer[0] = p[0];
            buffer[1] = p[1];
            buffer[2] = p[2];
        }
        return true;
    }
    bool SetPixelCnt(Int32 x, Int32 y, Int32 count, const UInt8* buffer) {
        if (!InsideRun(x, y, count))
            return false;
        std::uint8_t* p = &pixels_[Offset(x, y) * 4];
        for (Int32 i = 0; i < count; ++i, p += 4, buffer += 3) {
            p[0] = buffer[0];
            p[1] = buffer[1];
            p[2] = buffer[2];
        }
        return true;
    }

    // A new alpha channel, fully opaque (255); nullptr without pixels.
    AlphaChannel* AddChannel();
    Int32 GetChannelCount() const { return static_cast<Int32>(channels_.size()); }
    // The channel of that index; nullptr when there is none.
    AlphaChannel* GetChannelNum(Int32 index) const;
    // A channel's value 0..255; 0 outside the bitmap or for another bitmap's channel.
    void GetAlphaPixel(const AlphaChannel* channel, Int32 x, Int32 y, UInt16* value) const {
        *value = Owns(channel) && Inside(x, y) ? channel->values_[Offset(x, y)] : 0;
    }
    // Sets a channel's value, clamped to 0..255; false outside the bitmap.
    bool SetAlphaPixel(AlphaChannel* channel, Int32 x, Int32 y, Int32 value) {
        if (!Owns(channel) || !Inside(x, y))
            return false;
        channel->values_[Offset(x, y)] = Clamp8(value);
        return true;
    }

private:
    bool Inside(Int32 x, Int32 y) const {
        return !pixels_.empty() && x >= 0 && y >= 0 && x < width_ && y < height_;
    }
    bool InsideRun(Int32 x, Int32 y, Int32 count) const {
        return count >= 0 && Inside(x, y) && count <= width_ - x;
    }
    std::size_t Offset(Int32 x, Int32 y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }
    bool Owns(const AlphaChannel* channel) const {
        for (const auto& own : channels_) {
            if (own.get() == channel)
                return true;
        }
        return false;
    }
    static std::uint8_t Clamp8(Int32 v) {
        return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }

    Int32 width_ = 0;
    Int32 height_ = 0;
    Filename source_;
    PixelBytes pixels_;  // red, green, blue and one unused byte per pixel
    std::vector<std::unique_ptr<AlphaChannel>> channels_;
};

}  // namespace host
