// Host bitmaps: pixels, alpha channels, PNG files of every kind the loader takes, and saving.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/BaseBitmap.h"
#include "host/Plugins.h"
#include "host/standin/Plugins.h"
#include "orvel/testing/AllocationWatch.h"
#include "orvel/testing/NotAFile.h"
#include "orvel/testing/PngFiles.h"
#include "orvel/testing/TestEnvironment.h"

using namespace host;
using orvel::testing::Picture;

namespace {

// The fields are int so that -1 can stand for "no alpha channel"; the defaulted == lets EXPECT_EQ
// compare whole pixels.
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// Prints pixels in failure messages.
std::ostream& operator<<(std::ostream& os, const Rgba& p) {
    return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

// A pixel with the first alpha channel's value (-1 without a channel).
Rgba pixelAt(const BaseBitmap& bitmap, Int32 x, Int32 y) {
    // All four values start at zero before GetPixel is called.
    UInt16 r = 0, g = 0, b = 0, a = 0;
    bitmap.GetPixel(x, y, &r, &g, &b);
    // Only the first alpha channel is consulted, whatever number of channels the bitmap has.
    const AlphaChannel* alpha = bitmap.GetChannelNum(0);
    if (alpha == nullptr)
        return {r, g, b, -1};
    bitmap.GetAlphaPixel(alpha, x, y, &a);
    return {r, g, b, a};
}

}  // namespace

TEST(Bitmap, InitPixelsAndAlphaChannels) {
    BaseBitmap bitmap;
    // A zero width, a negative height and a depth of 24 are each refused with PARAM_ERROR.
    EXPECT_EQ(bitmap.Init(0, 4), IMAGERESULT::PARAM_ERROR);
    EXPECT_EQ(bitmap.Init(4, -1), IMAGERESULT::PARAM_ERROR);
    EXPECT_EQ(bitmap.Init(4, 4, 24), IMAGERESULT::PARAM_ERROR);
    // Refused before anything is allocated.
    EXPECT_EQ(bitmap.Init(1 << 20, 1 << 20), IMAGERESULT::OUTOFMEMORY);
    // After the failed Init calls there is no picture: the depth reads 0, and AddChannel returns
    // nullptr.
    EXPECT_EQ(bitmap.GetBt(), 0);
    EXPECT_EQ(bitmap.AddChannel(), nullptr);

    ASSERT_EQ(bitmap.Init(3, 2), IMAGERESULT::OK);
    EXPECT_EQ(bitmap.GetBw(), 3);
    EXPECT_EQ(bitmap.GetBh(), 2);
    // Without a depth argument, Init gives 32 bits.
    EXPECT_EQ(bitmap.GetBt(), 32);
    EXPECT_EQ(pixelAt(bitmap, 2, 1), (Rgba{0, 0, 0, -1}));

    // Components are clamped to 0..255, so 300 becomes 255 and -5 becomes 0.
    EXPECT_TRUE(bitmap.SetPixel(2, 1, 300, -5, 77));
    EXPECT_EQ(pixelAt(bitmap, 2, 1), (Rgba{255, 0, 77, -1}));
    // x = 3 equals the width, so it lies outside the picture.
    EXPECT_FALSE(bitmap.SetPixel(3, 0, 1, 1, 1));
    EXPECT_FALSE(bitmap.SetPixel(0, -1, 1, 1, 1));
    bitmap.SetPixel(0, 0, 9, 9, 9);
    // A read outside the picture reports zeros.
    EXPECT_EQ(pixelAt(bitmap, -1, 0), (Rgba{0, 0, 0, -1}));

    // Runs of a row.
    const UInt8 run[6] = {10, 11, 12, 20, 21, 22};
    // Each pixel takes three bytes: pixels 1 and 2 of row 0 become (10, 11, 12) and (20, 21, 22).
    EXPECT_TRUE(bitmap.SetPixelCnt(1, 0, 2, run));
    EXPECT_EQ(pixelAt(bitmap, 2, 0), (Rgba{20, 21, 22, -1}));
    UInt8 back[9] = {};
    EXPECT_TRUE(bitmap.GetPixelCnt(0, 0, 3, back));
    EXPECT_EQ(std::vector<UInt8>(back, back + 9),
              (std::vector<UInt8>{9, 9, 9, 10, 11, 12, 20, 21, 22}));
    // Starting at x = 2 with 2 pixels would end at x = 4, past the width of 3.
    EXPECT_FALSE(bitmap.SetPixelCnt(2, 0, 2, run));  // leaves the row
    EXPECT_FALSE(bitmap.GetPixelCnt(0, 2, 1, back));
    EXPECT_FALSE(bitmap.GetPixelCnt(0, 0, -1, back));
    // The refused write left the row as it was.
    EXPECT_EQ(pixelAt(bitmap, 2, 0), (Rgba{20, 21, 22, -1}));

    EXPECT_EQ(bitmap.GetChannelCount(), 0);
    AlphaChannel* first = bitmap.AddChannel();
    AlphaChannel* second = bitmap.AddChannel();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(bitmap.GetChannelCount(), 2);
    EXPECT_EQ(bitmap.GetChannelNum(1), second);
    EXPECT_EQ(bitmap.GetChannelNum(2), nullptr);
    EXPECT_EQ(pixelAt(bitmap, 1, 1).a, 255);  // new channels are opaque
    // 400 is clamped to 255 on the first channel, and -3 is clamped to 0 on the second channel, as
    // read back below.
    EXPECT_TRUE(bitmap.SetAlphaPixel(first, 1, 1, 400));
    EXPECT_TRUE(bitmap.SetAlphaPixel(second, 1, 1, -3));
    UInt16 value = 0;
    bitmap.GetAlphaPixel(second, 1, 1, &value);
    EXPECT_EQ(value, 0);
    // pixelAt reads only the first channel, which holds the clamped 255.
    EXPECT_EQ(pixelAt(bitmap, 1, 1).a, 255);
    EXPECT_FALSE(bitmap.SetAlphaPixel(first, 5, 5, 1));

    BaseBitmap other;
    ASSERT_EQ(other.Init(3, 2), IMAGERESULT::OK);
    // A channel is accepted only by the bitmap that added it.
    EXPECT_FALSE(other.SetAlphaPixel(first, 0, 0, 1));  // not its channel

    // Init again: new black pixels, no channels.
    ASSERT_EQ(bitmap.Init(2, 2), IMAGERESULT::OK);
    EXPECT_EQ(bitmap.GetChannelCount(), 0);
    EXPECT_EQ(pixelAt(bitmap, 0, 0), (Rgba{0, 0, 0, -1}));
}

TEST(Bitmap, LoadsEveryKindOfPng) {
    const auto folder = orvel::testing::makeTempFolder("png");
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> write;
        Rgba expected;  // pixel (1, 0)
    };
    // One case per PNG colour type. An expected alpha of -1 marks a file without alpha, which must
    // load with no channel.
    const Case cases[] = {
        {"rgb.png",
         [](auto f) {
             writePng(f, Picture::filled(2, 2, {200, 100, 50}));
         },
         {200, 100, 50, -1}},
        {"rgba.png",
         [](auto f) {
             writePng(f, Picture::filled(2, 2, {200, 100, 50, 128}));
         },
         {200, 100, 50, 128}},
        {"grey.png", [](auto f) { writePng(f, Picture::filled(2, 2, {90})); }, {90, 90, 90, -1}},
        {"grey-alpha.png",
         [](auto f) {
             writePng(f, Picture::filled(2, 2, {90, 10}));
         },
         {90, 90, 90, 10}},
        {"palette.png",
         [](auto f) {
             // The palette is given as RGBA entries, and pixel (1, 0) has index 1, so it maps to
             // (40, 50, 60); an entry alpha of 255 yields no channel.
             orvel::testing::writePalettePng(f, 2, 2, {0, 1, 0, 1},
                                             {1, 2, 3, 255, 40, 50, 60, 255});
         },
         {40, 50, 60, -1}},
        {"palette-trns.png",
         [](auto f) {
             // A palette alpha below 255 makes the loader add a channel that carries it.
             orvel::testing::writePalettePng(f, 2, 2, {0, 1, 0, 1}, {1, 2, 3, 255, 40, 50, 60, 7});
         },
         {40, 50, 60, 7}},
        {"sixteen.png",
         [](auto f) {
             // 12 samples = 2 × 2 pixels × 3 components; each 16-bit sample of 0x8080 is reduced
             // to 128.
             orvel::testing::writeRgb16Png(f, 2, 2, std::vector<std::uint16_t>(12, 0x8080));
         },
         {128, 128, 128, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / c.name;
        c.write(file);
        BaseBitmap bitmap;
        ASSERT_EQ(bitmap.Load(Filename(file)), IMAGERESULT::OK);
        EXPECT_EQ(bitmap.GetBw(), 2);
        EXPECT_EQ(bitmap.GetBh(), 2);
        // The bitmap records the file it was loaded from.
        EXPECT_EQ(bitmap.GetSource(), Filename(file));
        EXPECT_EQ(pixelAt(bitmap, 1, 0), c.expected);
        EXPECT_EQ(bitmap.GetChannelCount(), c.expected.a < 0 ? 0 : 1);
    }
}

TEST(Bitmap, LoadRefusesWhatIsNoPng) {
    const auto folder = orvel::testing::makeTempFolder("png");
    // A JPEG signature is refused as WRONGTYPE, while a PNG signature followed by junk is refused
    // as FILESTRUCTURE.
    orvel::testing::writeFile(folder / "photo.jpg", "\xFF\xD8\xFF\xE0 not decoded here");
    std::string damaged = "\x89PNG\r\n\x1A\n";
    damaged += std::string(40, 'x');
    orvel::testing::writeFile(folder / "damaged.png", damaged);

    BaseBitmap bitmap;
    ASSERT_EQ(bitmap.Init(1, 1), IMAGERESULT::OK);
    bitmap.SetPixel(0, 0, 5, 6, 7);
    EXPECT_EQ(bitmap.Load(Filename(folder / "photo.jpg")), IMAGERESULT::WRONGTYPE);
    EXPECT_EQ(bitmap.Load(Filename(folder / "damaged.png")), IMAGERESULT::FILESTRUCTURE);
    EXPECT_EQ(bitmap.Load(Filename(folder / "missing.png")), IMAGERESULT::NOTEXISTING);
    // A failed load leaves the previous picture untouched.
    EXPECT_EQ(pixelAt(bitmap, 0, 0), (Rgba{5, 6, 7, -1}));  // unchanged by the failures
}

// Nothing but a regular file is opened (a FIFO would hold the caller until someone writes to
// it), and a header that claims more pixels than its bytes can hold is refused before anything
// is allocated for it.
TEST(Bitmap, LoadTakesOnlyRegularFilesWhoseBytesCanHoldThePicture) {
    const auto folder = orvel::testing::makeTempFolder("png");
    BaseBitmap bitmap;
    ASSERT_EQ(bitmap.Init(1, 1), IMAGERESULT::OK);
    bitmap.SetPixel(0, 0, 5, 6, 7);
    // Each kind of non-regular file planted at the path is reported as NOTEXISTING rather than
    // opened.
    for (const auto kind : orvel::testing::EveryNotAFile) {
        SCOPED_TRACE(orvel::testing::describe(kind));
        const auto file = folder / "texture.png";
        orvel::testing::plantNotAFile(file, kind);
        EXPECT_EQ(bitmap.Load(Filename(file)), IMAGERESULT::NOTEXISTING);
    }
    // The header claims 32768 × 32767 pixels, yet the asserted file size is only 57 bytes.
    orvel::testing::writeHollowPng(folder / "hollow.png", 32768, 32767);
    ASSERT_EQ(std::filesystem::file_size(folder / "hollow.png"), 57u);
    {
        const orvel::testing::AllocationWatch watch;
        EXPECT_EQ(bitmap.Load(Filename(folder / "hollow.png")), IMAGERESULT::FILESTRUCTURE);
        // When the watch gives no peak, only the result code is checked.
        if (const auto peak = watch.peakGrowth()) {
            EXPECT_LT(*peak, std::size_t{1} << 20);
        }
    }
    // Beyond what any file can hold, the size alone is refused.
    orvel::testing::writeHollowPng(folder / "vast.png", 65536, 65536);
    // A size this large is refused from the header alone, as OUTOFMEMORY.
    EXPECT_EQ(bitmap.Load(Filename(folder / "vast.png")), IMAGERESULT::OUTOFMEMORY);
    EXPECT_EQ(pixelAt(bitmap, 0, 0), (Rgba{5, 6, 7, -1}));  // unchanged by the failures
}

TEST(Bitmap, SavesRgbAndOneAlphaChannelAsGrey) {
    const auto folder = orvel::testing::makeTempFolder("png");
    BaseBitmap bitmap;
    ASSERT_EQ(bitmap.Init(2, 1), IMAGERESULT::OK);
    bitmap.SetPixel(0, 0, 1, 2, 3);
    bitmap.SetPixel(1, 0, 250, 251, 252);
    AlphaChannel* alpha = bitmap.AddChannel();
    bitmap.SetAlphaPixel(alpha, 1, 0, 9);

    ASSERT_EQ(bitmap.Save(Filename(folder / "rgb.png"), FILTER_PNG), IMAGERESULT::OK);
    const Picture rgb = orvel::testing::readPng(folder / "rgb.png");
    // Save writes RGB only, with three components per pixel.
    EXPECT_EQ(rgb.components, 3);  // the alpha channel is not part of it
    EXPECT_EQ(rgb.samples, (std::vector<std::uint8_t>{1, 2, 3, 250, 251, 252}));

    ASSERT_EQ(bitmap.SaveChannel(alpha, Filename(folder / "alpha.png"), FILTER_PNG),
              IMAGERESULT::OK);
    const Picture grey = orvel::testing::readPng(folder / "alpha.png");
    EXPECT_EQ(grey.components, 1);
    // The channel is saved as grey: pixel 0 keeps the opaque default of 255, and pixel 1 holds the
    // 9 that was set.
    EXPECT_EQ(grey.samples, (std::vector<std::uint8_t>{255, 9}));

    // Filter 1104 is not accepted by either save, and no file is written for it.
    EXPECT_EQ(bitmap.Save(Filename(folder / "x.jpg"), 1104), IMAGERESULT::WRONGTYPE);
    EXPECT_EQ(bitmap.SaveChannel(alpha, Filename(folder / "y.png"), 1104), IMAGERESULT::WRONGTYPE);
    // A folder that does not exist gives FILEERROR.
    EXPECT_EQ(bitmap.Save(Filename(folder / "no-folder" / "z.png"), FILTER_PNG),
              IMAGERESULT::FILEERROR);
    EXPECT_EQ(BaseBitmap(4, 4).Save(Filename(folder / "empty.png"), FILTER_PNG),
              IMAGERESULT::PARAM_ERROR);
    EXPECT_FALSE(std::filesystem::exists(folder / "x.jpg"));
}

TEST(Bitmap, ResourcePicturesCarryTheirSizeIconsTheirFileOnly) {
    const auto folder = orvel::testing::makeTempFolder("res");
    orvel::testing::writePng(folder / "play.png", Picture::filled(24, 16, {1, 2, 3, 255}));
    orvel::testing::writeFile(folder / "orvel_icon.ico", "icon");
    orvel::testing::writeFile(folder / "strings.json", "{}");
    // The host state is reset before and after, so the loaded resources do not carry over into
    // other tests.
    ResetHostState();
    ASSERT_TRUE(LoadResource(Filename(folder)));
    const auto picture = LoadResourceBitmap("play.png");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetBw(), 24);
    EXPECT_EQ(picture->GetBh(), 16);
    EXPECT_EQ(picture->GetSource(), Filename(folder / "play.png"));
    const auto icon = LoadResourceBitmap("orvel_icon.ico");
    ASSERT_NE(icon, nullptr);
    // For the icon, only its file is recorded: the bitmap comes back with width 0.
    EXPECT_EQ(icon->GetBw(), 0);
    EXPECT_EQ(icon->GetSource(), Filename(folder / "orvel_icon.ico"));
    // A name that is not among the resources gives nullptr.
    EXPECT_EQ(LoadResourceBitmap("missing.png"), nullptr);
    ResetHostState();
}
