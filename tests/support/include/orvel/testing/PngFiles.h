// PNG files for tests, written and read with libpng apart from the host's bitmaps: the fixtures
// a loader is fed and the reader that checks what a saver wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace orvel::testing {

// An 8-bit picture: components per pixel 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA).
struct Picture {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<std::uint8_t> samples;  // row by row, pixel by pixel

    // One pixel filled everywhere.
    static Picture filled(int width, int height, std::vector<std::uint8_t> pixel);
    std::uint8_t* at(int x, int y) {
        return &samples[(static_cast<std::size_t>(y) * width + x) * components];
    }
};

// Writes the picture as an 8-bit PNG of its kind.
void writePng(const std::filesystem::path& file, const Picture& picture);
// Writes a palette PNG: indices into a palette of RGBA entries (alpha below 255 gives the
// transparency chunk).
void writePalettePng(const std::filesystem::path& file, int width, int height,
                     const std::vector<std::uint8_t>& indices,
                     const std::vector<std::uint8_t>& paletteRgba);
// Writes a 16-bit RGB PNG from samples in machine order.
void writeRgb16Png(const std::filesystem::path& file, int width, int height,
                   const std::vector<std::uint16_t>& samples);
// Writes the 57 bytes of a PNG whose header claims width x height RGB pixels and whose image
// data is empty: what a loader must refuse before it allocates for the claim.
void writeHollowPng(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height);
// Reads an 8-bit PNG as stored (its kind decides the components); fails the test on a broken
// file.
Picture readPng(const std::filesystem::path& file);

}  // namespace orvel::testing
