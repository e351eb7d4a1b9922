// GUID fields: read in text order, so the version and variant bits land where the text shows them.
#include <gtest/gtest.h>

#include "orvel/platform/Guid.h"

using orvel::platform::Guid;
using orvel::platform::newGuid;

TEST(Guid, FieldsFollowTheTextOrderOfARandomUuid) {
    const Guid a = newGuid();
    const Guid b = newGuid();
    // A random UUID's text reads xxxxxxxx-xxxx-4xxx-Nxxx-... with N one of 8, 9, A, B.
    EXPECT_EQ(a.data3 >> 12, 4);
    EXPECT_EQ(a.data4[0] & 0xC0, 0x80);
    EXPECT_EQ(b.data3 >> 12, 4);
    EXPECT_FALSE(a.data1 == b.data1 && a.data2 == b.data2 && a.data4 == b.data4);
}
