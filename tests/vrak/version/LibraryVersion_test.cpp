#include <gtest/gtest.h>

#include <string.h>

#include "vrak/version/LibraryVersion.h"

TEST(LibraryVersion, RecordAndTexts)
{
    const VERSLibraryVersion_t *a = VERSLibraryVersion_getCoreVersion();
    const VERSLibraryVersion_t *b = VERSLibraryVersion_getCoreVersion();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->major, 7);
    EXPECT_EQ(a->minor, 7);
    EXPECT_EQ(a->release, 0);
    EXPECT_EQ(a->revision, 1);
    EXPECT_STREQ(VERSLibraryVersion_getBuildNumberString(), "ZEPHCORE_BUILD_7.7.0.1_20260803T000000Z_ORX_REL");
    EXPECT_STREQ(VERSLibraryVersion_coreVersionToString(), "zephcore7.7.0.1");
}
