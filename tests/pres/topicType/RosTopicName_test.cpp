/*
 * Tests how a topic name is turned into its ROS forms and back. In mangling, an index kept by the
 * caller selects a candidate and moves on with each success, until an end value stops the
 * enumeration. In demangling there is a single candidate, the name without its leading prefix,
 * which is also tested through the direct conversion. The end of the enumeration and a failure
 * both return 0, so the tests look at the index, the buffer and the log to tell them apart.
 */
#include "pres/topicType/RosTopicName.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "pres/PresLog.h"
#include "support/LogFixture.h"

namespace {

class RosTopicNameTest : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {};

// Selects mangling; the demangling tests pass flags 0 and 1 instead.
const uint32_t kMangle = PRES_ROS_TOPIC_NAME_FLAGS_MANGLE;

/* Every candidate of a name, in order, until the enumeration ends. */
std::vector<std::string> candidates(const char *name, uint32_t flags)
{
    std::vector<std::string> out;
    int32_t index = 0;
    char buffer[64];
    // The guard stops after 10 calls, twice the five names that mangling gives, so an enumeration
    // that never ends fails the test instead of hanging it.
    for (int guard = 0;
         guard < 10 && PRESParticipant_getValidRosTopicName(buffer, &index, sizeof(buffer), flags, name, nullptr);
         ++guard) {
        out.emplace_back(buffer);
    }
    // A call that fails also ends the loop, but it leaves the index where it was; only the end
    // value shows that the list is complete.
    EXPECT_EQ(index, PRES_ROS_TOPIC_NAME_INDEX_END);
    return out;
}

TEST_F(RosTopicNameTest, ManglingEnumeratesTheFiveCandidatesInTemplateOrder)
{
    const std::vector<std::string> expected = {"rt/Square", "rq/SquareRequest", "rr/SquareRequest", "rq/SquareReply",
                                               "rr/SquareReply"};
    EXPECT_EQ(candidates("Square", kMangle), expected);
    /* Only the two lowest bits choose: other bits set change nothing. */
    EXPECT_EQ(candidates("Square", kMangle | 0xF0u), expected);
    // The last call of each enumeration returns 0, yet reaching the end is not an error and must
    // log nothing.
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(RosTopicNameTest, ManglingFromAnIndexGivesThatCandidateAndAdvances)
{
    char buffer[32];
    // The index counts from 0, so 3 is the fourth candidate.
    int32_t index = 3;
    ASSERT_EQ(PRESParticipant_getValidRosTopicName(buffer, &index, sizeof(buffer), kMangle, "Square", nullptr), 1);
    EXPECT_STREQ(buffer, "rq/SquareReply");
    EXPECT_EQ(index, 4);

    /* At the end: false, no message, the buffer untouched. */
    index = PRES_ROS_TOPIC_NAME_INDEX_END;
    strcpy(buffer, "keep");
    EXPECT_EQ(PRESParticipant_getValidRosTopicName(buffer, &index, sizeof(buffer), kMangle, "Square", nullptr), 0);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(RosTopicNameTest, ManglingIntoTooSmallABufferFailsLoggedAndKeepsTheIndex)
{
    /* "rq/SquareRequest" needs 17 bytes with its NUL; 16 just misses. */
    char buffer[17];
    memset(buffer, 'x', sizeof(buffer));
    int32_t index = 1;
    // The buffer really has 17 bytes but 16 are declared, which leaves the last 'x' as a marker
    // for a write beyond the declared size.
    EXPECT_EQ(PRESParticipant_getValidRosTopicName(buffer, &index, 16, kMangle, "Square", nullptr), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(buffer[16], 'x') << "nothing written past the given size";
    EXPECT_TRUE(logtest::logged("topic alias string with string replacement"));
    EXPECT_TRUE(logtest::logged("ros mangled topic name"));

    logtest::clearCaptured();
    // Because the failure kept index 1, the same candidate can be asked for again with enough
    // room; no name is skipped.
    EXPECT_EQ(PRESParticipant_getValidRosTopicName(buffer, &index, 17, kMangle, "Square", nullptr), 1);
    EXPECT_STREQ(buffer, "rq/SquareRequest");
}

TEST_F(RosTopicNameTest, AnIndexOutsideTheCandidatesIsRefused)
{
    char buffer[32] = "keep";
    // Values on both sides of the valid range; a refusal must change neither the index nor the
    // buffer.
    for (int32_t bad : {-1, 6, 1000}) {
        int32_t index = bad;
        EXPECT_EQ(PRESParticipant_getValidRosTopicName(buffer, &index, sizeof(buffer), kMangle, "S", nullptr), 0);
        EXPECT_EQ(index, bad);
        EXPECT_STREQ(buffer, "keep");
    }
}

// A ROS name, the plain name expected from it, and whether a prefix is reported as removed (1) or
// not (0).
struct DemangleCase {
    const char *name;
    const char *plain;
    int32_t removed;
};

class RosDemangleTest : public RosTopicNameTest, public ::testing::WithParamInterface<DemangleCase> {};

TEST_P(RosDemangleTest, StripsAtMostOnePrefixAndKeepsTheSuffixes)
{
    const DemangleCase &c = GetParam();
    char buffer[64];
    memset(buffer, 'x', sizeof(buffer));
    // Starts at a value the conversion does not report, so an expected 0 proves that it was
    // written.
    int32_t removed = -1;
    ASSERT_EQ(PRESParticipant_convertRosTopicToQuorvanTopic(buffer, &removed, sizeof(buffer), c.name), 1);
    EXPECT_STREQ(buffer, c.plain);
    EXPECT_EQ(removed, c.removed);
    /* The bytes freed by the move are cleared up to the old end. */
    for (size_t i = strlen(c.plain); i <= strlen(c.name); ++i) {
        // For "rt/Square" this checks indexes 6 to 9, from the new terminator to the old one. For
        // a name without a prefix it is just the terminator.
        EXPECT_EQ(buffer[i], '\0') << i;
    }

    /* Through the enumeration: one candidate, then the end. */
    EXPECT_EQ(candidates(c.name, 0), std::vector<std::string>{c.plain});
    EXPECT_EQ(candidates(c.name, 1), std::vector<std::string>{c.plain});
}

// Besides the three prefixes, the names cover the limits of the match: only the first prefix goes
// ("rt/rr/x"), the slash is required ("rt"), case matters ("RT/Square") and the prefix must be at
// the very start ("xrt/Square").
INSTANTIATE_TEST_SUITE_P(Names, RosDemangleTest,
                         ::testing::Values(DemangleCase{"rt/Square", "Square", 1},
                                           DemangleCase{"rq/addRequest", "addRequest", 1},
                                           DemangleCase{"rr/addReply", "addReply", 1},
                                           DemangleCase{"rt/rr/x", "rr/x", 1}, DemangleCase{"rt/", "", 1},
                                           DemangleCase{"Square", "Square", 0}, DemangleCase{"rt", "rt", 0},
                                           DemangleCase{"RT/Square", "RT/Square", 0},
                                           DemangleCase{"xrt/Square", "xrt/Square", 0}, DemangleCase{"", "", 0}));

TEST_F(RosTopicNameTest, DemanglingANameThatDoesNotFitFailsWithoutWritingPastTheBuffer)
{
    char buffer[8];
    memset(buffer, 'x', sizeof(buffer));
    int32_t removed = -1;
    /* 7 characters and the NUL fit in 8; 8 characters do not. */
    EXPECT_EQ(PRESParticipant_convertRosTopicToQuorvanTopic(buffer, &removed, 8, "rt/abcd"), 1);
    EXPECT_STREQ(buffer, "abcd");
    memset(buffer, 'x', sizeof(buffer));
    removed = -1;
    // The size is checked against the full name, prefix included: "rt/abcde" needs 9 bytes and is
    // refused, although the result "abcde" would need only 6.
    EXPECT_EQ(PRESParticipant_convertRosTopicToQuorvanTopic(buffer, &removed, 8, "rt/abcde"), 0);
    EXPECT_EQ(removed, -1);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_TRUE(logtest::logged("topic name to topic alias names"));

    // Drops the messages of the direct conversion, so the check below sees only what the
    // enumeration logs.
    logtest::clearCaptured();
    int32_t index = 0;
    EXPECT_EQ(PRESParticipant_getValidRosTopicName(buffer, &index, 8, 0, "rt/abcde", nullptr), 0);
    // Still 0 and not the end value, which tells the caller that the name failed rather than that
    // the candidates ran out.
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(logtest::logged("ros demangled topic name"));
}

} // namespace
