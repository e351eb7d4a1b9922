// The one text conversion pair: round trips and replacement of ill-formed input.
#include <gtest/gtest.h>

#include "orvel/platform/Utf.h"

using orvel::platform::utf16ToUtf8;
using orvel::platform::utf8ToUtf16;

TEST(Utf, RoundTripsAccentedCjkAndEmoji) {
    const std::u16string wide = u"Caf\u00e9 \u6771\u4eac \U0001F600";
    const std::string narrow = "Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80";
    EXPECT_EQ(utf16ToUtf8(wide), narrow);
    EXPECT_EQ(utf8ToUtf16(narrow), wide);
    EXPECT_EQ(utf8ToUtf16(narrow).size(), 10u);  // the emoji is a surrogate pair
}

TEST(Utf, UnpairedSurrogatesBecomeReplacement) {
    const std::u16string lone = {u'a', 0xD800, u'b', 0xDC00};
    EXPECT_EQ(utf16ToUtf8(lone),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(Utf, IllFormedUtf8BecomesReplacementPerMaximalSubpart) {
    struct Case {
        std::string input;
        std::u16string expected;
    };
    const Case cases[] = {
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong lead bytes are never valid
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE6\x9D", u"\uFFFD"},                            // truncated at the end
        {"\xE6\x9Dx", u"\uFFFDx"},                          // truncated before ASCII
        {"\x80x", u"\uFFFDx"},                              // stray continuation byte
        {"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.input), c.expected) << "input size " << c.input.size();
    }
}
