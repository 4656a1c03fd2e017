/*
 * Checks the parser and the comparison of product versions. A table of texts drives the parser,
 * which reads one digit per component between dots, sets omitted components to 0 and leaves the
 * output alone when it refuses a text.
 */
#include "pres/common/ProductVersion.h"

#include <gtest/gtest.h>

namespace {

struct VersionCase {
    const char *text;
    bool ok;
    int8_t major, minor, release, revision;
};

class ProductVersionParse : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ProductVersionParse, ReadsOneCharacterPerComponent)
{
    const VersionCase &c = GetParam();
    // The 9s reveal what was written: an omitted component has to turn into 0, and a refused text
    // has to leave them.
    struct PRESProductVersion v = {9, 9, 9, 9};
    EXPECT_EQ(PRESProductVersion_fromString(&v, c.text), c.ok ? 1 : 0) << (c.text ? c.text : "null");
    if (c.ok) {
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(v.release, c.release);
        EXPECT_EQ(v.revision, c.revision);
    } else {
        EXPECT_EQ(v.major, 9);
    }
}

// One stray character after the minor or release digit is ignored, as in "5.3x", but longer text
// there has to start with a dot, so "5.3-1" fails.
INSTANTIATE_TEST_SUITE_P(
    Texts, ProductVersionParse,
    ::testing::Values(VersionCase{"6", true, 6, 0, 0, 0}, VersionCase{"5.3", true, 5, 3, 0, 0},
                      VersionCase{"5.3x", true, 5, 3, 0, 0}, VersionCase{"5.3.1", true, 5, 3, 1, 0},
                      VersionCase{"5.3.1.", true, 5, 3, 1, 0}, VersionCase{"5.3.1.7", true, 5, 3, 1, 7},
                      VersionCase{"5.3.1.7.9", true, 5, 3, 1, 7}, VersionCase{"", false, 0, 0, 0, 0},
                      VersionCase{nullptr, false, 0, 0, 0, 0}, VersionCase{"5.", false, 0, 0, 0, 0},
                      VersionCase{"53", false, 0, 0, 0, 0}, VersionCase{"5.3-1", false, 0, 0, 0, 0},
                      VersionCase{"5.3.1-7", false, 0, 0, 0, 0}, VersionCase{"x", false, 0, 0, 0, 0},
                      VersionCase{"6.x", false, 0, 0, 0, 0}));

TEST(ProductVersion, CompareGivesTheFirstDifference)
{
    const struct PRESProductVersion a = {5, 3, 1, 0};
    const struct PRESProductVersion b = {5, 1, 9, 9};
    // The majors are equal, so the minors decide: 3 - 1 = 2. The releases, 1 against 9, are not
    // reached.
    EXPECT_EQ(PRESProductVersion_compare(&a, &b), 2);
    EXPECT_EQ(PRESProductVersion_compare(&b, &a), -2);
    EXPECT_EQ(PRESProductVersion_compare(&a, &a), 0);
}

} // namespace
