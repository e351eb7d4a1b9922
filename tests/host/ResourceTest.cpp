// String resources by id, with and without an inserted argument.
#include <gtest/gtest.h>

#include "host/Plugins.h"
#include "host/standin/Plugins.h"
#include "orvel/testing/TestEnvironment.h"

using namespace host;

namespace {

TEST(Resources, StringsTakeOneInsertedArgument) {
    const auto folder = orvel::testing::makeTempFolder("res");
    orvel::testing::writeFile(folder / "strings.json", R"({
      "10037": "Version # is out",
      "10038": "# and # again",
      "10039": "No argument",
      "10040": "#"
    })");
    // The folder is loaded through the strings.json file written into it.
    ASSERT_TRUE(LoadResource(Filename(folder)));

    EXPECT_EQ(GeLoadString(10037), String("Version # is out"));
    // The mark "#" is replaced by the argument.
    EXPECT_EQ(GeLoadString(10037, "4.1.0"), String("Version 4.1.0 is out"));
    EXPECT_EQ(GeLoadString(10038, "A#"), String("A# and # again"));  // only the first mark
    // Text without a mark ignores the argument, and "#" with an empty argument gives an empty
    // text.
    EXPECT_EQ(GeLoadString(10039, "x"), String("No argument"));
    EXPECT_EQ(GeLoadString(10040, ""), String(""));
    EXPECT_EQ(GeLoadString(10041, "x"), String(""));  // unknown id
    // Clears the loaded strings so they do not reach later tests.
    ResetHostState();
}

}  // namespace
