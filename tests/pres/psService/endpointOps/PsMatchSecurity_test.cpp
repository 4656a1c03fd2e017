/* The arithmetic of match security: which key revisions a writer sends a
 * new match, when an acknowledgement of the secure volatile writer asks
 * for the key-revision activation, the highest acknowledged number, and
 * the data-representation rule of QoS matching. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/matching/PsKeyMaterialAck.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/endpointOps/PsMatchSecurity.h"

namespace {

/* ---- Key revisions sent to a new match ---- */

struct RevisionCase {
    // Also becomes the last part of the test name through the generator below, so it must be
    // unique in the table and consist of letters, digits and underscores.
    const char *name;
    PRESPsKeyRevisionChoiceInput input;
    // The order counts: the vectors are compared element by element, from the oldest revision to
    // the current one.
    std::vector<uint32_t> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const RevisionCase &c, std::ostream *os) { *os << c.name; }

class KeyRevisionChoice : public ::testing::TestWithParam<RevisionCase> {};

TEST_P(KeyRevisionChoice, sendsTheRevisionsOfTheWindow)
{
    const RevisionCase &c = GetParam();
    PRESPsKeyRevisionChoice choice;
    PRESPsService_chooseKeyRevisions(&choice, &c.input);
    std::vector<uint32_t> sent;
    // The choice holds no list of revisions. Each one is computed from its position, so the test
    // walks positions 0 to count - 1 and thereby checks the count and the wrap arithmetic
    // together.
    for (int32_t i = 0; i < choice.count; ++i) sent.push_back(PRESPsKeyRevisionChoice_index(&choice, i));
    EXPECT_EQ(sent, c.expected);
}

// The highest revision number. After it the numbering goes on with 1, so a wrapped window reads M
// - 1, M, 1, and a current value of 0 after a wrap stands for M. Likewise M + 2 is taken as 2 and
// gives {1, 2}. Revision 0 is sent only before the first wrap or to the same vendor. The window is
// limited too: depth 20 at current 20 gives 12 to 20, the current one and eight before it.
const uint32_t M = PRES_PS_KEY_REVISION_MODULO;

/* {sameVendor, protectedReliable, historyDepth, writerFlagged, current, windowRunPast} */
INSTANTIATE_TEST_SUITE_P(
    Windows, KeyRevisionChoice,
    ::testing::Values(RevisionCase{"protectedDepth5CurrentTwoBeforeWrap", {0, 1, 5, 1, 2, 0}, {0, 1, 2}},
                      RevisionCase{"protectedDepth3WrappedCurrentOne", {0, 1, 3, 1, 1, 1}, {M - 1, M, 1}},
                      RevisionCase{"sameVendorGetsRevisionZeroOnly", {1, 1, 5, 1, 2, 0}, {0}},
                      RevisionCase{"sameVendorAfterWrapStillZero", {1, 1, 3, 1, 1, 1}, {0}},
                      RevisionCase{"unprotectedWriterKeepsTwo", {0, 0, 5, 1, 5, 0}, {4, 5}},
                      RevisionCase{"unprotectedWrappedAtZero", {0, 0, 2, 0, 0, 1}, {M - 1, M}},
                      RevisionCase{"shallowHistoryKeepsTheWindowOnly", {0, 0, 0, 0, 0, 1}, {M}},
                      RevisionCase{"protectedDepthZeroFirstRevision", {0, 1, 0, 1, 0, 0}, {0}},
                      RevisionCase{"protectedDepthZeroLaterSendsNothing", {0, 1, 0, 1, 3, 0}, {}},
                      RevisionCase{"protectedNotFlaggedWindowOne", {0, 1, 5, 0, 4, 0}, {3, 4}},
                      RevisionCase{"windowCappedAtEight", {0, 1, 20, 1, 20, 1}, {12, 13, 14, 15, 16, 17, 18, 19, 20}},
                      RevisionCase{"currentAtTheWindowBeforeWrap", {0, 1, 3, 1, 3, 0}, {0, 1, 2, 3}},
                      RevisionCase{"currentAboveModuloWraps", {0, 0, 3, 0, M + 2, 1}, {1, 2}}),
    [](const ::testing::TestParamInfo<RevisionCase> &i) { return std::string(i.param.name); });

/* ---- When the key-revision activation event is wanted ---- */

struct ActivationCase {
    int32_t regeneration;
    int32_t depth;
    uint32_t objectId;
    // 1 needs a nonzero regeneration or a nonzero depth, and in addition the object id of the
    // secure volatile writer. The last two rows have both numbers set and still expect 0 because
    // of the id.
    int32_t expected;
};

TEST(KeyRevisionActivation, oneConditionOnRegenerationOrDepthForTheSecureVolatileWriter)
{
    const ActivationCase cases[] = {
        {1, 0, PRES_PS_SECURE_VOLATILE_WRITER_OID, 1},
        {0, 2, PRES_PS_SECURE_VOLATILE_WRITER_OID, 1},
        {1, 2, PRES_PS_SECURE_VOLATILE_WRITER_OID, 1},
        {0, 0, PRES_PS_SECURE_VOLATILE_WRITER_OID, 0},
        {1, 2, PRES_PS_SERVICE_PENDING_SECURE_VOLATILE_READER, 0},
        {1, 2, 0x00000102, 0},
    };
    for (const ActivationCase &c : cases) {
        // Names the failing row, since all rows share one assertion. std::hex stays in force on
        // the stream, so the object id comes last and the two numbers before it print in decimal.
        SCOPED_TRACE(::testing::Message() << c.regeneration << "/" << c.depth << "/" << std::hex << c.objectId);
        EXPECT_EQ(PRESPsService_needsKeyRevisionActivation(c.regeneration, c.depth, c.objectId), c.expected);
    }
}

/* ---- The highest acknowledged number ---- */

TEST(HighestAcknowledgedSn, isOneBelowTheFirstUnacknowledgedWithBorrowAndZeroAtZero)
{
    // The input is the first unacknowledged number, so the answer is one less. {1, 0} has to
    // borrow from the high half and becomes {0, 0xFFFFFFFF}. Zero has nothing below it and stays
    // zero, and a negative number also gives zero.
    const struct {
        VRAKSequenceNumber in;
        VRAKSequenceNumber out;
    } cases[] = {
        {{0, 0}, {0, 0}}, {{0, 1}, {0, 0}}, {{0, 10}, {0, 9}}, {{1, 0}, {0, 0xFFFFFFFFu}}, {{-1, 5}, {0, 0}},
    };
    for (const auto &c : cases) {
        const VRAKSequenceNumber got = PRESPsService_highestAcknowledgedSn(&c.in);
        EXPECT_EQ(got.high, c.out.high) << c.in.high << "," << c.in.low;
        EXPECT_EQ(got.low, c.out.low) << c.in.high << "," << c.in.low;
    }
}

/* ---- Data representation ---- */

struct RepresentationCase {
    const char *name;
    // An empty list counts as XCDR alone: it matches a reader listing XCDR2 and XCDR, while an
    // XCDR2 writer does not match an empty reader. Of a longer writer list only the first id is
    // compared.
    std::vector<int16_t> writer;
    uint32_t writerCompression;
    std::vector<int16_t> reader;
    // A bit mask, like the writer's. Every bit of the writer must be present here: 0x1 passes
    // against 0x3 and fails against 0x2, and a writer mask of 0 passes against anything.
    uint32_t readerCompression;
    int32_t expected;
};

void PrintTo(const RepresentationCase &c, std::ostream *os) { *os << c.name; }

// Entries beyond ids stay zero, and length tells how many count. There is no bounds check, so ids
// must fit into the policy's value array.
PRESDataRepresentationQosPolicy policy(const std::vector<int16_t> &ids, uint32_t compression)
{
    PRESDataRepresentationQosPolicy p{};
    p.maximum = PRES_DATA_REPRESENTATION_MAX;
    p.length = (uint32_t)ids.size();
    for (size_t i = 0; i < ids.size(); ++i) p.value[i] = ids[i];
    p.compressionIds = compression;
    return p;
}

class DataRepresentationRule : public ::testing::TestWithParam<RepresentationCase> {};

TEST_P(DataRepresentationRule, writerFirstIdAmongTheReaderListAndCompressionSubset)
{
    const RepresentationCase &c = GetParam();
    const PRESDataRepresentationQosPolicy w = policy(c.writer, c.writerCompression);
    const PRESDataRepresentationQosPolicy r = policy(c.reader, c.readerCompression);
    // Taken before the call, so that the comparisons afterwards show whether the rule changed
    // either policy, for instance by writing the default id into an empty list.
    const PRESDataRepresentationQosPolicy wBefore = w, rBefore = r;
    EXPECT_EQ(PRESPsService_isDataRepresentationCompatible(&w, &r), c.expected);
    EXPECT_EQ(memcmp(&w, &wBefore, sizeof(w)), 0) << "inputs are read only";
    EXPECT_EQ(memcmp(&r, &rBefore, sizeof(r)), 0);
}

// The representation ids used in the table. The id rule and the compression rule must both hold:
// in the last row the masks are equal, yet the result is 0 because the ids differ.
const int16_t XCDR = 0, XML = 1, XCDR2 = 2;

INSTANTIATE_TEST_SUITE_P(
    Rule, DataRepresentationRule,
    ::testing::Values(RepresentationCase{"writerXcdr2AgainstDefaultReader", {XCDR2}, 0, {}, 0, 0},
                      RepresentationCase{"emptyWriterAgainstXcdr2AndXcdr", {}, 0, {XCDR2, XCDR}, 0, 1},
                      RepresentationCase{"onlyTheWriterFirstIdCounts", {XCDR2, XCDR}, 0, {XCDR}, 0, 0},
                      RepresentationCase{"bothDefault", {}, 0, {}, 0, 1},
                      RepresentationCase{"readerOrderPlaysNoPart", {XCDR}, 0, {XCDR2, XML, XCDR}, 0, 1},
                      RepresentationCase{"xmlWriterXcdrReader", {XML}, 0, {XCDR}, 0, 0},
                      RepresentationCase{"zlibAgainstZlibAndBzip2", {}, 0x1, {}, 0x3, 1},
                      RepresentationCase{"zlibAgainstBzip2", {}, 0x1, {}, 0x2, 0},
                      RepresentationCase{"noWriterCompressionAnyReader", {}, 0, {}, 0x7, 1},
                      RepresentationCase{"compressionMatchesButIdDoesNot", {XCDR2}, 0x4, {XCDR}, 0x4, 0}),
    [](const ::testing::TestParamInfo<RepresentationCase> &i) { return std::string(i.param.name); });

} // namespace
