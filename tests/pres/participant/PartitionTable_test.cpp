/* The participant's partition table: key order, reference counts,
 * replacing a partition, copying it out, and matching two entities'
 * partitions with the default-partition and persistence rules. */
#include <gtest/gtest.h>

#include <string>

#include "pres/participant/ParticipantTestSupport.h"
#include "pres/participant/PartitionTable.h"
#include "support/LogCapture.h"

namespace {

using participanttest::ParticipantFixture;

const VRAKWeakReference NO_PARTITION = VRAK_WEAK_REFERENCE_INITIALIZER;

class Partitions : public ParticipantFixture {
protected:
    std::string storage[8];
    int next = 0;

    void adjustProperty(PRESParticipantProperty &p) override { p.maxPartitionCumulativeCharacters = 16; }

    PRESPartitionDescriptor partition(const std::string &text)
    {
        std::string &s = storage[next++ % 8];
        s = text;
        return PRESPartitionDescriptor{(uint32_t)s.size() + 1, (uint32_t)s.size(), s.data()};
    }

    VRAKWeakReference add(const std::string &text)
    {
        VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
        const PRESPartitionDescriptor d = partition(text);
        EXPECT_EQ(PRESQosTable_addPartition(participant, 0, &ref, &d, worker_), 1) << text;
        return ref;
    }

    int32_t count(const VRAKWeakReference &ref) { return countOf(participant->partitionCursor, ref); }

    bool exists(const std::string &text)
    {
        VRAKWeakReference ref;
        const PRESPartitionDescriptor d = partition(text);
        return PRESQosTable_lookupPartition(participant, &ref, &d, worker_) == 1;
    }
};

TEST(PartitionKey, ShorterKeysFirstThenBytewise)
{
    EXPECT_LT(PRESQosTable_comparePartitionKey("z", "aa"), 0);
    EXPECT_GT(PRESQosTable_comparePartitionKey("aa", "z"), 0);
    EXPECT_LT(PRESQosTable_comparePartitionKey("ab", "ac"), 0);
    EXPECT_GT(PRESQosTable_comparePartitionKey("a\xFF", "ab"), 0) << "unsigned bytes";
    EXPECT_EQ(PRESQosTable_comparePartitionKey("same", "same"), 0);
}

TEST_F(Partitions, CountsUsersAndRemovesAtTheLastRelease)
{
    const VRAKWeakReference a = add("A,B");
    const VRAKWeakReference again = add("A,B");
    EXPECT_EQ(VRAKWeakReference_compare(&a, &again), 0);
    EXPECT_EQ(count(a), 2);
    ASSERT_EQ(PRESQosTable_incrementPartitionReferenceCount(participant, &a, worker_), 1);
    EXPECT_EQ(count(a), 3);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(PRESQosTable_removePartition(participant, &a, worker_), 1);
    EXPECT_FALSE(exists("A,B"));
    logtest::clearCaptured();
    EXPECT_EQ(PRESQosTable_removePartition(participant, &a, worker_), 0);
    EXPECT_TRUE(logtest::logged("pres partition")) << logtest::allLogged();
    EXPECT_EQ(PRESQosTable_incrementPartitionReferenceCount(participant, &a, worker_), 0);
}

TEST_F(Partitions, CountsSaturateAtTheirLimits)
{
    const VRAKWeakReference ref = add("Busy");
    ASSERT_TRUE(setCountOf(participant->partitionCursor, ref, INT32_MAX));
    add("Busy");
    EXPECT_EQ(count(ref), INT32_MAX);
    ASSERT_EQ(PRESQosTable_incrementPartitionReferenceCount(participant, &ref, worker_), 1);
    EXPECT_EQ(count(ref), INT32_MAX);
    ASSERT_EQ(PRESQosTable_removePartition(participant, &ref, worker_), 1);
    EXPECT_EQ(count(ref), INT32_MAX - 1) << "a release still counts down from the limit";
    ASSERT_TRUE(setCountOf(participant->partitionCursor, ref, INT32_MIN + 1));
    EXPECT_TRUE(exists("Busy"));
    ASSERT_EQ(PRESQosTable_removePartition(participant, &ref, worker_), 1);
    EXPECT_FALSE(exists("Busy")) << "removed at or below zero";
}

TEST_F(Partitions, AStringThatDoesNotFitTheKeyIsRefused)
{
    const std::string fifteen(15, 'p'), sixteen(16, 'p');
    add(fifteen);
    VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
    PRESPartitionDescriptor d = partition(sixteen);
    EXPECT_EQ(PRESQosTable_addPartition(participant, 0, &ref, &d, worker_), 0) << "16 characters and the NUL";
    EXPECT_FALSE(exists(sixteen));

    char unterminated[4] = {'a', 'b', 'c', 'd'};
    d = PRESPartitionDescriptor{4, 4, unterminated};
    EXPECT_EQ(PRESQosTable_addPartition(participant, 0, &ref, &d, worker_), 0) << "no NUL within the capacity";
    char inner[] = "ab\0cd";
    d = PRESPartitionDescriptor{6, 5, inner};
    EXPECT_EQ(PRESQosTable_addPartition(participant, 0, &ref, &d, worker_), 0) << "a NUL inside the length";

    VRAKWeakReference entity = NO_PARTITION;
    int32_t changed = -1;
    d = partition(sixteen);
    EXPECT_EQ(PRESQosTable_copyPartitionFromProperty(participant, &entity, &changed, &d, worker_), 0);
    EXPECT_EQ(entity.manager, nullptr) << "the reference changes only on success";
}

TEST_F(Partitions, ReplacingAddsTheNewAndReleasesTheOld)
{
    VRAKWeakReference entity = NO_PARTITION;
    int32_t changed = -1;
    PRESPartitionDescriptor d = partition("A");
    ASSERT_EQ(PRESQosTable_copyPartitionFromProperty(participant, &entity, &changed, &d, worker_), 1);
    EXPECT_EQ(changed, 1);
    ASSERT_NE(entity.manager, nullptr);
    EXPECT_EQ(count(entity), 1);

    d = partition("A");
    ASSERT_EQ(PRESQosTable_copyPartitionFromProperty(participant, &entity, &changed, &d, worker_), 1);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(count(entity), 1) << "the same string: no change to the count";

    const VRAKWeakReference other = add("B");
    d = partition("B");
    ASSERT_EQ(PRESQosTable_copyPartitionFromProperty(participant, &entity, &changed, &d, worker_), 1);
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(exists("A")) << "A had one user";
    EXPECT_EQ(VRAKWeakReference_compare(&entity, &other), 0);
    EXPECT_EQ(count(entity), 2);

    d = partition("");
    EXPECT_EQ(PRESQosTable_isPartitionChanged(participant, &entity, &d, worker_), 1);
    ASSERT_EQ(PRESQosTable_copyPartitionFromProperty(participant, &entity, &changed, &d, worker_), 1);
    EXPECT_EQ(entity.manager, nullptr) << "the empty partition is no partition";
    EXPECT_EQ(count(other), 1);
    EXPECT_EQ(PRESQosTable_isPartitionChanged(participant, &entity, &d, worker_), 0);
}

TEST_F(Partitions, CopiesTheStringOutWhenTheBufferHasRoomToSpare)
{
    const VRAKWeakReference ref = add("abc");
    char buffer[8];
    PRESPartitionDescriptor out = {4, 0, buffer};
    EXPECT_EQ(PRESQosTable_copyPartitionString(participant, &out, &ref, worker_), 0);
    EXPECT_TRUE(logtest::logged("partition sequence not large enough to be copied")) << logtest::allLogged();
    out.capacity = 5;
    ASSERT_EQ(PRESQosTable_copyPartitionString(participant, &out, &ref, worker_), 1);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(out.length, 3u);
}

class PartitionMatching : public Partitions {
protected:
    int32_t defaultMatchAll = 0;
    void adjustProperty(PRESParticipantProperty &p) override
    {
        p.maxPartitionCumulativeCharacters = 64;
        p.defaultPartitionMatchAll = defaultMatchAll;
    }
    int32_t match(const char *a, const char *b, int32_t flags = 0)
    {
        const VRAKWeakReference ra = a == nullptr ? NO_PARTITION : add(a);
        const VRAKWeakReference rb = b == nullptr ? NO_PARTITION : add(b);
        return PRESQosTable_hasMatchingPartition(participant, &ra, &rb, 0, flags, flags, worker_);
    }
};

TEST_F(PartitionMatching, ListsMatchThroughThePartitionMatcher)
{
    struct Case {
        const char *a, *b;
        int32_t flags, expected;
    } const cases[] = {
        {nullptr, nullptr, 0, 1},
        {"A,B", "C,B", 0, 1},
        {"A,B", "C,D", 0, 0},
        {"Sen*", "Sensors", 0, 1},
        {"Sen*,A", "Other", 0, 0},
        {nullptr, "A", 0, 0},                   /* no partition stands for the empty name */
        {"C", "D,ORXPSSyncX", 1, 0},            /* the matcher says no first */
        {"ORXPSSyncX,A", "A,ORXPSSyncX", 1, 1}, /* both lists share the name */
        {"ORXPSSyncX,A", "A", 1, 0},            /* only one list has one */
        {"ORXPSSyncX,A", "ORXPSSyncY,A", 1, 0}, /* different sync names */
        {"A,B", "B", 1, 1},                     /* no sync names at all */
        {"ORXPSSyncX,A", "A", 0, 1},            /* the rule needs both flags */
    };
    for (const Case &c : cases) {
        EXPECT_EQ(match(c.a, c.b, c.flags), c.expected)
            << (c.a ? c.a : "(none)") << " / " << (c.b ? c.b : "(none)") << " flags " << c.flags;
    }
}

class PartitionMatchingAll : public PartitionMatching {
protected:
    void SetUp() override
    {
        defaultMatchAll = 1;
        PartitionMatching::SetUp();
    }
};

TEST_F(PartitionMatchingAll, NoPartitionMatchesEveryPartition)
{
    EXPECT_EQ(match(nullptr, "A"), 1);
    EXPECT_EQ(match("Z", nullptr), 1);
    EXPECT_EQ(match("A", "B"), 0);
}

TEST(PersistenceSync, NamesAreSplitAtCommasSkippingEmptyOnes)
{
    auto d = [](const char *text) {
        return PRESPartitionDescriptor{(uint32_t)strlen(text) + 1, (uint32_t)strlen(text), const_cast<char *>(text)};
    };
    struct Case {
        const char *a, *b;
        int32_t expected;
    } const cases[] = {
        {"", "", 1},
        {",,ORXPSSync1,,", "ORXPSSync1", 1},
        {"ORXPSSync1", "ORXPSSync12", 0},
        {"x,ORXPSSync", "ORXPSSync,y", 1}, /* the bare prefix is a sync name */
        {"ORXPSSyn", "A", 1},              /* too short to be one */
        {"", "ORXPSSync1", 0},
    };
    for (const Case &c : cases) {
        const PRESPartitionDescriptor a = d(c.a), b = d(c.b);
        EXPECT_EQ(PRESQosTable_hasPersistenceSyncMatchingPartition(&a, &b), c.expected) << c.a << " / " << c.b;
    }
    const PRESPartitionDescriptor empty = {0, 0, nullptr};
    EXPECT_EQ(PRESQosTable_hasPersistenceSyncMatchingPartition(&empty, &empty), 1);
}

} // namespace
