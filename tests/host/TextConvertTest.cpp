// Host text conversions and the 16-digit textual ids.
#include <gtest/gtest.h>

#include "host/TextConvert.h"

using namespace host;

namespace {

// Values are written in upper-case hexadecimal and left-padded with zeros to 16 digits, so 26
// becomes 000000000000001A. A value with the top bit set must print as plain digits with no sign.
TEST(PointerToHexId, IsAlwaysSixteenUpperCaseDigits) {
    struct Case {
        UInt64 value;
        const char16_t* text;
    };
    const Case cases[] = {
        {0, u"0000000000000000"},
        {26, u"000000000000001A"},
        {0xFFFFFFFFFFFFFFFFULL, u"FFFFFFFFFFFFFFFF"},
        {0x0123456789ABCDEFULL, u"0123456789ABCDEF"},
        {0x8000000000000000ULL, u"8000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PointerToHexId(c.value), c.text) << c.value;
}

TEST(TextConvert, AccentedCjkAndEmojiSurviveBothWays) {
    // Each text must survive the trip to UTF-16 and back, and must give the same UTF-8 bytes
    // whether it is converted directly or after that trip. The empty string must do so too.
    const char* texts[] = {"Würfel café", "立方体の材質", "🎥 camera 😀", "a\xF0\x9F\x8E\xA8z", ""};
    for (const char* utf8 : texts) {
        SCOPED_TRACE(utf8);
        const String host(utf8);
        const std::u16string wide = ToWString(host);
        EXPECT_EQ(FromWString(wide), host);
        EXPECT_EQ(ToUtf8String(host), utf8);
        EXPECT_EQ(ToUtf8String(FromWString(wide)), utf8);
    }
}

TEST(TextConvert, CharactersBeyondTheBasicPlaneBecomeSurrogatePairs) {
    // A character beyond the basic plane becomes two UTF-16 code units. A valid pair converts back
    // to a four-byte UTF-8 sequence.
    EXPECT_EQ(ToWString(String("x🎥")), std::u16string(u"x\xD83C\xDFA5"));
    EXPECT_EQ(ToUtf8String(FromWString(u"\xD83D\xDE00")), "\xF0\x9F\x98\x80");
    // A lone surrogate cannot be encoded and becomes U+FFFD.
    EXPECT_EQ(ToUtf8String(FromWString(u"a\xD83D")), "a\xEF\xBF\xBD");
}

TEST(TextConvert, FileNamesGiveTheirFullPath) {
    // The full path comes back unchanged, non-ASCII characters included. An empty Filename yields
    // an empty string.
    EXPECT_EQ(UrlToWString(Filename("/scènes/立方体.c4d")), u"/scènes/立方体.c4d");
    EXPECT_EQ(UrlToWString(Filename()), u"");
}

}  // namespace
