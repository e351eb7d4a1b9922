// Bitmap pixels and PNG files through libpng's simplified interface (no longjmp through C++).
#include "host/BaseBitmap.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "PngBytes.h"
#include "orvel/platform/RegularFile.h"

namespace host {
namespace {

// Larger pictures are allocations the stand-in host cannot make (4 GiB of pixels); checked
// before allocating, so that neither a size nor a file header can ask for more.
constexpr Int64 MaxPixels = Int64{1} << 30;

bool sizeAllowed(Int64 width, Int64 height) {
    return width > 0 && height > 0 && width <= MaxPixels / height;
}

// Deflate expands at most about 1032 times and a pixel takes at least one bit, so a header that
// claims more pixels than its file's bytes can hold is a lie: refused before anything is
// allocated for it.
bool pixelsFitBytes(Int64 width, Int64 height, std::size_t bytes) {
    constexpr Int64 MaxExpansion = 8 * 1100;
    return sizeAllowed(width, height) &&
           width * height <=
               static_cast<Int64>(std::min<std::size_t>(bytes, MaxPixels)) * MaxExpansion;
}

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using OpenFile = std::unique_ptr<std::FILE, CloseFile>;

bool startsLikePng(std::FILE* f) {
    png_byte signature[8] = {};
    const bool ok = std::fread(signature, 1, sizeof signature, f) == sizeof signature &&
                    png_sig_cmp(signature, 0, sizeof signature) == 0;
    return ok && std::fseek(f, 0, SEEK_SET) == 0;
}

std::size_t fileBytes(std::FILE* f) {
    struct stat info {};
    return ::fstat(::fileno(f), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

// A libpng image description, for reading (no size) or writing packed 8-bit rows.
png_image pngImage(Int32 width = 0, Int32 height = 0, png_uint_32 format = 0) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    return image;
}

// Writes packed 8-bit rows of the given format.
IMAGERESULT writePng(const Filename& file, Int32 width, Int32 height, png_uint_32 format,
                     const std::vector<std::uint8_t>& packed) {
    png_image image = pngImage(width, height, format);
    const bool ok =
        png_image_write_to_file(&image, file.ToPath().c_str(), 0, packed.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok ? IMAGERESULT::OK : IMAGERESULT::FILEERROR;
}

}  // namespace

IMAGERESULT BaseBitmap::Init(Int32 width, Int32 height, Int32 depth) {
    if (width <= 0 || height <= 0 || depth != 32)
        return IMAGERESULT::PARAM_ERROR;
    if (!sizeAllowed(width, height))
        return IMAGERESULT::OUTOFMEMORY;
    PixelBytes pixels;
    try {
        pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    } catch (const std::bad_alloc&) {
        return IMAGERESULT::OUTOFMEMORY;
    }
    pixels_ = std::move(pixels);
    channels_.clear();
    width_ = width;
    height_ = height;
    return IMAGERESULT::OK;
}

IMAGERESULT BaseBitmap::Load(const Filename& file) {
    // A regular file only, opened without blocking: a FIFO named as a texture would otherwise
    // hold the caller (the host's main thread) until someone writes to it.
    const OpenFile f(file.IsPopulated() ? orvel::platform::openRegularStream(file.ToPath())
                                        : nullptr);
    if (!f)
        return IMAGERESULT::NOTEXISTING;
    if (!startsLikePng(f.get()))
        return IMAGERESULT::WRONGTYPE;

    png_image image = pngImage();
    if (png_image_begin_read_from_stdio(&image, f.get()) == 0) {
        png_image_free(&image);
        return IMAGERESULT::FILESTRUCTURE;
    }
    const bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const Int64 width = image.width;
    const Int64 height = image.height;
    if (!pixelsFitBytes(width, height, fileBytes(f.get()))) {
        png_image_free(&image);
        return sizeAllowed(width, height) ? IMAGERESULT::FILESTRUCTURE : IMAGERESULT::OUTOFMEMORY;
    }
    // 16-bit samples are taken as they stand (scaled to 8 bits), not as linear light. Decoded
    // four bytes a pixel, the bitmap's own layout (the fourth byte, alpha or 255, is its unused
    // one), into a buffer that is not cleared first: the decoder writes every byte of it.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    image.format = PNG_FORMAT_RGBA;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    PixelBytes pixels;
    auto alpha = std::make_unique<AlphaChannel>();
    try {
        const auto decoded = std::make_unique_for_overwrite<std::uint8_t[]>(count * 4);
        if (png_image_finish_read(&image, nullptr, decoded.get(), 0, nullptr) == 0) {
            png_image_free(&image);
            return IMAGERESULT::FILESTRUCTURE;
        }
        png_image_free(&image);
        pixels.assign(decoded.get(), decoded.get() + count * 4);
        if (hasAlpha) {
            alpha->values_.reserve(count);
            for (std::size_t i = 0; i < count; ++i)
                alpha->values_.push_back(decoded[i * 4 + 3]);
        }
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return IMAGERESULT::OUTOFMEMORY;
    }
    pixels_ = std::move(pixels);
    channels_.clear();
    if (hasAlpha)
        channels_.push_back(std::move(alpha));
    width_ = static_cast<Int32>(width);
    height_ = static_cast<Int32>(height);
    source_ = file;
    return IMAGERESULT::OK;
}

IMAGERESULT BaseBitmap::Save(const Filename& file, Int32 filter) const {
    if (filter != FILTER_PNG)
        return IMAGERESULT::WRONGTYPE;
    if (pixels_.empty())
        return IMAGERESULT::PARAM_ERROR;
    const std::size_t count = pixels_.size() / 4;
    std::vector<std::uint8_t> packed(count * 3);
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(&packed[i * 3], &pixels_[i * 4], 3);
    return writePng(file, width_, height_, PNG_FORMAT_RGB, packed);
}

IMAGERESULT BaseBitmap::SaveChannel(const AlphaChannel* channel, const Filename& file,
                                    Int32 filter) const {
    if (filter != FILTER_PNG)
        return IMAGERESULT::WRONGTYPE;
    if (!Owns(channel))
        return IMAGERESULT::PARAM_ERROR;
    return writePng(file, width_, height_, PNG_FORMAT_GRAY, channel->values_);
}

AlphaChannel* BaseBitmap::AddChannel() {
    if (pixels_.empty())
        return nullptr;
    auto channel = std::make_unique<AlphaChannel>();
    channel->values_.assign(pixels_.size() / 4, 255);
    channels_.push_back(std::move(channel));
    return channels_.back().get();
}

AlphaChannel* BaseBitmap::GetChannelNum(Int32 index) const {
    if (index < 0 || index >= GetChannelCount())
        return nullptr;
    return channels_[static_cast<std::size_t>(index)].get();
}

namespace detail {

std::optional<std::string> EncodePng(const BaseBitmap& bitmap) {
    if (bitmap.GetBt() == 0)
        return std::nullopt;
    const Int32 width = bitmap.GetBw();
    const Int32 height = bitmap.GetBh();
    const auto rowBytes = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> packed(rowBytes * static_cast<std::size_t>(height));
    for (Int32 y = 0; y < height; ++y)
        bitmap.GetPixelCnt(0, y, width, &packed[static_cast<std::size_t>(y) * rowBytes]);

    png_image image = pngImage(width, height, PNG_FORMAT_RGB);
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, packed.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    std::string bytes(size, '\0');
    const bool ok =
        png_image_write_to_memory(&image, bytes.data(), &size, 0, packed.data(), 0, nullptr) != 0;
    png_image_free(&image);
    if (!ok)
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

bool DecodePng(std::string_view bytes, BaseBitmap& bitmap) {
    png_image image = pngImage();
    if (bytes.size() < 8 ||
        png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0 ||
        png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        png_image_free(&image);
        return false;
    }
    if (!pixelsFitBytes(image.width, image.height, bytes.size())) {
        png_image_free(&image);
        return false;
    }
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    image.format = PNG_FORMAT_RGB;
    const auto width = static_cast<Int32>(image.width);
    const auto height = static_cast<Int32>(image.height);
    const auto rowBytes = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> packed;
    try {
        packed.resize(rowBytes * static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return false;
    }
    if (png_image_finish_read(&image, nullptr, packed.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return false;
    }
    png_image_free(&image);
    if (bitmap.Init(width, height) != IMAGERESULT::OK)
        return false;
    for (Int32 y = 0; y < height; ++y)
        bitmap.SetPixelCnt(0, y, width, &packed[static_cast<std::size_t>(y) * rowBytes]);
    return true;
}

}  // namespace detail
}  // namespace host
