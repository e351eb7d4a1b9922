// Test PNG files through libpng: the simplified interface, and the full one for 16 bits.
#include "orvel/testing/PngFiles.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace orvel::testing {
namespace {

// Maps a sample count to a simplified-interface layout: 1 is gray, 2 is gray with alpha, 3 is RGB,
// and every other count, 0 or 5 included, becomes RGBA.
png_uint_32 formatOf(int components) {
    switch (components) {
        case 1:
            return PNG_FORMAT_GRAY;
        case 2:
            return PNG_FORMAT_GA;
        case 3:
            return PNG_FORMAT_RGB;
        default:
            return PNG_FORMAT_RGBA;
    }
}

// The simplified interface needs the structure zeroed and its version set before use; everything
// it fills in itself stays zero here.
png_image newImage(int width, int height, png_uint_32 format) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    return image;
}

// A chunk: length, type, data and the CRC of type and data, big-endian.
void appendChunk(std::string& out, const char* type, const std::string& data) {
    const auto bigEndian = [&out](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>((value >> shift) & 0xFF));
    };
    // The length field counts only the data, not the type: for the empty IEND chunk it is four
    // zero bytes, then "IEND", then the CRC of those four letters alone.
    bigEndian(static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type) + data;
    out += typed;
    // The CRC starts from zlib's initial value 0 and covers type and data together, which is why
    // the two are joined into one string first.
    bigEndian(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

}  // namespace

// Writes a file whose signature, header and end chunk are well formed but whose image-data chunk
// is empty, so a reader learns a size from the header and then finds no pixels.
void writeHollowPng(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height) {
    std::string header;
    // Width and height go into the header big-endian, four bytes each: a width of 640 gives the
    // bytes 0, 0, 2, 128.
    for (const std::uint32_t value : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    std::string bytes = "\x89PNG\r\n\x1A\n";
    appendChunk(bytes, "IHDR", header);
    appendChunk(bytes, "IDAT", "");
    appendChunk(bytes, "IEND", "");
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Repeats one pixel over the whole area, and the pixel's length sets the component count:
// filled(2, 3, {255, 0, 0}) gives 3 components and 18 samples.
Picture Picture::filled(int width, int height, std::vector<std::uint8_t> pixel) {
    Picture picture{width, height, static_cast<int>(pixel.size()), {}};
    for (int i = 0; i < width * height; ++i)
        picture.samples.insert(picture.samples.end(), pixel.begin(), pixel.end());
    return picture;
}

void writePng(const std::filesystem::path& file, const Picture& picture) {
    png_image image = newImage(picture.width, picture.height, formatOf(picture.components));
    // A row stride of 0 lets libpng derive the rows from width and format; a failed write is
    // recorded with libpng's message without stopping the test.
    EXPECT_NE(png_image_write_to_file(&image, file.c_str(), 0, picture.samples.data(), 0, nullptr),
              0)
        << image.message;
    png_image_free(&image);
}

void writePalettePng(const std::filesystem::path& file, int width, int height,
                     const std::vector<std::uint8_t>& indices,
                     const std::vector<std::uint8_t>& paletteRgba) {
    png_image image = newImage(width, height, PNG_FORMAT_RGBA_COLORMAP);
    // Each palette entry takes four bytes, so 16 bytes of paletteRgba give 4 entries; indices hold
    // one byte per pixel.
    image.colormap_entries = static_cast<png_uint_32>(paletteRgba.size() / 4);
    EXPECT_NE(
        png_image_write_to_file(&image, file.c_str(), 0, indices.data(), 0, paletteRgba.data()), 0)
        << image.message;
    png_image_free(&image);
}

void writeRgb16Png(const std::filesystem::path& file, int width, int height,
                   const std::vector<std::uint16_t>& samples) {
    // PNG keeps 16-bit samples most significant byte first.
    std::vector<png_byte> bytes;
    for (const std::uint16_t s : samples) {
        bytes.push_back(static_cast<png_byte>(s >> 8));
        bytes.push_back(static_cast<png_byte>(s & 0xFF));
    }
    std::FILE* f = std::fopen(file.c_str(), "wb");
    // ASSERT_NE returns from this function when the file cannot be opened, so nothing below runs
    // with a null file.
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 16,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, &bytes[static_cast<std::size_t>(y) * width * 6]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

Picture readPng(const std::filesystem::path& file) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    // When the file does not open as a PNG the failure is recorded and an empty default Picture
    // comes back.
    if (png_image_begin_read_from_file(&image, file.c_str()) == 0) {
        ADD_FAILURE() << file << ": " << image.message;
        return picture;
    }
    // Clearing these flags asks libpng for plain 8-bit direct samples even from a 16-bit or
    // palette file, so each Picture read here has one byte per sample.
    image.format &= ~(PNG_FORMAT_FLAG_LINEAR | PNG_FORMAT_FLAG_COLORMAP);
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.components = static_cast<int>(PNG_IMAGE_SAMPLE_CHANNELS(image.format));
    // PNG_IMAGE_SIZE gives the buffer length for the tightly packed rows that the stride 0 below
    // asks for.
    picture.samples.resize(PNG_IMAGE_SIZE(image));
    EXPECT_NE(png_image_finish_read(&image, nullptr, picture.samples.data(), 0, nullptr), 0)
        << image.message;
    png_image_free(&image);
    return picture;
}

}  // namespace orvel::testing
