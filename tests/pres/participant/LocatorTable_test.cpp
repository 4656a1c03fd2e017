/* The locator/remote-participant table through a participant, and the
 * locator list, entity name value operations. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osapi/memory/Heap.h"
#include "support/AllocFailureWalk.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "pres/participant/LocatorTable.h"
#include "pres/participant/ParticipantTestSupport.h"
#include "support/LogCapture.h"

namespace {

using participanttest::ParticipantFixture;

// The values rise from P1 to P3, so the expected key order can be read off the names.
const MIGRtpsGuidPrefix P1 = {1, 1, 1}, P2 = {2, 2, 2}, P3 = {3, 3, 3};

ORXNetioLocator udp(uint32_t port, uint8_t lastByte = 1)
{
    ORXNetioLocator l;
    ORXNetioLocator_initialize(&l);
    l.kind = 1;
    l.address[12] = 127;
    l.address[15] = lastByte;
    l.port = port;
    return l;
}

// Key parts and both record areas are copied by value, so a test can examine them after the cursor
// is finished and compare them across later changes.
struct Pair {
    MIGRtpsGuidPrefix prefix;
    uint32_t port;
    PRESLocatorParticipantRO ro;
    PRESLocatorParticipantRW rw;
};

class LocatorTable : public ParticipantFixture {
protected:
    // With create left at 1 this is an ordinary assertion that may add an unknown participant.
    // With 0 it acts like a ping received from prefix, which adds pairs just for known
    // participants and marks them heard.
    bool assertPair(const MIGRtpsGuidPrefix &prefix, uint32_t port, const ORXNtpTime *time, int32_t secure,
                    int32_t create = 1)
    {
        const ORXNetioLocator l = udp(port);
        return PRESLocatorParticipantTable_assertLocator(participant, &prefix, &l, time, secure, create, worker_) == 1;
    }

    std::vector<Pair> pairs()
    {
        std::vector<Pair> all;
        PRESLocatorPingIterator it;
        // EXPECT is used because this function returns a vector, and the ASSERT macros fit only
        // functions returning void.
        EXPECT_EQ(PRESLocatorParticipantTable_getIterator(participant, &it, worker_), 1);
        while (PRESLocatorParticipantTable_getNextLocatorPing(&it)) {
            all.push_back(Pair{it.key->prefix, it.key->locator.port, *it.readOnly, *it.readWrite});
        }
        // The cursor has to be finished even when the loop ran to the end, since the iterator does
        // not do it here.
        VRAKCursor_finish(it.cursor);
        return all;
    }

    // Writes each pair as host id and port, such as "2:7410", in table order. One comparison then
    // checks content, order and the absence of extra pairs.
    std::vector<std::string> keys()
    {
        std::vector<std::string> out;
        for (const Pair &p : pairs()) out.push_back(std::to_string(p.prefix.hostId) + ":" + std::to_string(p.port));
        return out;
    }
};

TEST_F(LocatorTable, AssertsPairsInKeyOrderWithTheirParticipantsReadOnlyArea)
{
    // An unknown participant without the create flag is passed over with a success result, so the
    // caller cannot tell from it whether a pair was added.
    EXPECT_TRUE(assertPair(P2, 7400, nullptr, 0, 0));
    EXPECT_TRUE(pairs().empty()) << "an unknown participant without create: no change";

    const ORXNtpTime t = {42, 7};
    clock.now = {100, 0};
    // This is the first pair of P2, so its time and secure flag become those of the participant.
    // The pairs are asserted out of order to show that the table sorts them.
    ASSERT_TRUE(assertPair(P2, 7411, &t, 1));
    ASSERT_TRUE(assertPair(P1, 7400, nullptr, 0));
    ASSERT_TRUE(assertPair(P3, 7400, nullptr, 0));
    EXPECT_TRUE(assertPair(P3, 7999, nullptr, 0, 0)) << "a known participant: created without the flag";
    const ORXNtpTime other = {9, 9};
    ASSERT_TRUE(assertPair(P2, 7410, &other, 0));
    EXPECT_EQ(keys(), (std::vector<std::string>{"1:7400", "2:7410", "2:7411", "3:7400", "3:7999"}));

    const std::vector<Pair> all = pairs();
    // Index 1 is 2:7410, which was asserted last but sorts before 2:7411. It was given the time
    // {9, 9} and no secure flag, and must show 42, 7 and 1.
    const Pair &second = all[1];
    EXPECT_EQ(second.ro.time.sec, 42) << "taken from the participant's first pair, not the arguments";
    EXPECT_EQ(second.ro.time.frac, 7u);
    EXPECT_EQ(second.ro.secure, 1);
    EXPECT_EQ(second.rw.state, PRES_LOCATOR_PING_STATE_ASSERTED);
    EXPECT_EQ(second.rw.announced, 0);
    EXPECT_EQ(second.rw.timestamp.sec, 100);
    EXPECT_EQ(second.rw.locator.port, 7410u);
    EXPECT_EQ(all[0].ro.time.sec, 0xFFFFFFFF) << "no time given: infinite";
    EXPECT_EQ(all[0].ro.time.frac, 0xFFFFFFFFu);
}

TEST_F(LocatorTable, ReassertingRefreshesAndReopensDonePairs)
{
    ASSERT_TRUE(assertPair(P1, 7400, nullptr, 0));
    ASSERT_TRUE(assertPair(P1, 7401, nullptr, 0));
    {
        PRESLocatorPingIterator it;
        ASSERT_EQ(PRESLocatorParticipantTable_getIterator(participant, &it, worker_), 1);
        // Pairs come in key order, so this one is port 7400 and the next is 7401. Just the first
        // is set to done, while both are marked as announced.
        ASSERT_TRUE(PRESLocatorParticipantTable_getNextLocatorPing(&it));
        it.readWrite->state = PRES_LOCATOR_PING_STATE_DONE; /* the ping code's doing */
        it.readWrite->announced = 1;
        ASSERT_TRUE(PRESLocatorParticipantTable_getNextLocatorPing(&it));
        it.readWrite->announced = 1;
        EXPECT_FALSE(PRESLocatorParticipantTable_getNextLocatorPing(&it));
        // The iterator is finished, and its block left, before the table is changed by the
        // assertions that follow.
        VRAKCursor_finish(it.cursor);
    }
    clock.now = {200, 5};
    ASSERT_TRUE(assertPair(P1, 7400, nullptr, 0));
    ASSERT_TRUE(assertPair(P1, 7401, nullptr, 0));
    const std::vector<Pair> all = pairs();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].rw.state, PRES_LOCATOR_PING_STATE_ASSERTED);
    EXPECT_EQ(all[0].rw.announced, 0) << "a done pair starts over";
    EXPECT_EQ(all[1].rw.announced, 1) << "a pair in state 1 only gets its timestamp";
    EXPECT_EQ(all[1].rw.timestamp.sec, 200);

    // The timestamp is fetched before a pair is added. When the clock fails the table must still
    // hold the two old pairs and no half-filled third one.
    clock.fail = true;
    logtest::clearCaptured();
    EXPECT_FALSE(assertPair(P1, 7402, nullptr, 0));
    EXPECT_TRUE(logtest::logged("get current timestamp")) << logtest::allLogged();
    EXPECT_EQ(pairs().size(), 2u);
}

TEST_F(LocatorTable, AFirstPingMarksItsPairHeardAndUnannouncedAndAParticipantIsMarkedUnannouncedAlone)
{
    ASSERT_TRUE(assertPair(P1, 7400, nullptr, 0));
    ASSERT_TRUE(assertPair(P2, 7400, nullptr, 0));
    // Marks all pairs as announced, so that a 0 seen later comes from the call under test. It
    // returns nothing, which is what allows ASSERT inside.
    const auto announceAll = [&] {
        PRESLocatorPingIterator it;
        ASSERT_EQ(PRESLocatorParticipantTable_getIterator(participant, &it, worker_), 1);
        while (PRESLocatorParticipantTable_getNextLocatorPing(&it)) it.readWrite->announced = 1;
        VRAKCursor_finish(it.cursor);
    };
    announceAll();
    EXPECT_EQ(pairs()[0].rw.heard, 0) << "an assertion is no ping";
    ASSERT_TRUE(assertPair(P1, 7400, nullptr, 0, 0)); /* P1's ping */
    std::vector<Pair> all = pairs();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].rw.heard, 1);
    EXPECT_EQ(all[0].rw.announced, 0) << "the first ping heard is to be reported";
    EXPECT_EQ(all[1].rw.heard, 0);
    EXPECT_EQ(all[1].rw.announced, 1);
    // The pair is already heard by now. Setting announced again shows whether a second ping resets
    // it, which it must not.
    announceAll();
    ASSERT_TRUE(assertPair(P1, 7400, nullptr, 0, 0));
    EXPECT_EQ(pairs()[0].rw.announced, 1) << "a later ping of a reachable pair changes no report";
    // The pair is created and heard in one step. It sorts between 1:7400 and 2:7400, so P2's pair
    // moves from index 1 to index 2 in the checks below.
    ASSERT_TRUE(assertPair(P1, 7401, nullptr, 0, 0)); /* a new pair of a known participant, by its ping */
    all = pairs();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].rw.heard, 1);

    announceAll();
    // All three pairs are announced at this point. The pairs of P1 must keep their flag, so just
    // index 2 may fall back to 0.
    ASSERT_EQ(PRESLocatorParticipantTable_markParticipantUnannounced(participant, &P2, worker_), 1);
    ASSERT_EQ(PRESLocatorParticipantTable_markParticipantUnannounced(participant, &P3, worker_), 1)
        << "a participant without pairs is no failure";
    all = pairs();
    EXPECT_EQ(all[0].rw.announced, 1);
    EXPECT_EQ(all[1].rw.announced, 1);
    EXPECT_EQ(all[2].rw.announced, 0);
}

TEST_F(LocatorTable, RemovesOneParticipantsPairsAndListsAssertInOrder)
{
    const ORXNetioLocator list[3] = {udp(7402), udp(7400), udp(7401)};
    ASSERT_EQ(PRESLocatorParticipantTable_assertLocatorList(participant, &P2, list, 3, nullptr, 0, 0, worker_), 1);
    // P1 and P3 sort directly before and after P2. Removing P2's pairs has to begin and stop at
    // the right keys to leave both alone.
    ASSERT_TRUE(assertPair(P1, 7400, nullptr, 0));
    ASSERT_TRUE(assertPair(P3, 7400, nullptr, 0));
    ASSERT_EQ(PRESLocatorParticipantTable_removeLocatorPingRecordsByParticipant(participant, &P2, worker_), 1);
    EXPECT_EQ(keys(), (std::vector<std::string>{"1:7400", "3:7400"})) << "the neighbours stay";
    ASSERT_EQ(PRESLocatorParticipantTable_removeLocatorPingRecordsByParticipant(participant, &P2, worker_), 1)
        << "nothing left to remove is no failure";

    // An error on a locator of the list makes the whole call fail and is logged, rather than being
    // passed over.
    clock.fail = true;
    logtest::clearCaptured();
    EXPECT_EQ(PRESLocatorParticipantTable_assertLocatorList(participant, &P2, list, 3, nullptr, 0, 0, worker_), 0);
    EXPECT_TRUE(logtest::logged("Failed to assert locator participant")) << logtest::allLogged();
}

TEST_F(LocatorTable, KeysKeepNoHostName)
{
    ORXNetioLocator named = udp(7400);
    // The length is given without the NUL, for which allocateString adds room: "peerhost1" has 9
    // characters.
    ASSERT_EQ(ORXOsapiHeap_allocateString(&named.hostname, 9), 1);
    strcpy(named.hostname, "peerhost1");
    ASSERT_EQ(PRESLocatorParticipantTable_assertLocator(participant, &P1, &named, nullptr, 0, 1, worker_), 1);
    // Freeing the caller's name before the table is read means that a pointer kept by the table
    // would now dangle.
    ORXNetioLocator_finalize(&named); /* the caller's name is gone */
    const std::vector<Pair> all = pairs();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].rw.locator.hostname, nullptr);
}

TEST(LocatorQosPolicy, CopiesCheckTheCountAgainstTheDestinationsRoom)
{
    PRESLocatorQosPolicy src{}, dst{};
    dst.count = 0;
    src.count = 2;
    src.locators[0] = udp(1);
    src.locators[1] = udp(2);
    ASSERT_EQ(PRESLocatorQosPolicy_copy(&dst, &src), 1);
    EXPECT_EQ(dst.count, 2);
    EXPECT_EQ(PRESLocatorQosPolicy_compare(&dst, &src), 0);
    // The values lie just below the range, just above it and far beyond it. The check must come
    // before any copying, as the failed calls leave the count at 2.
    for (int32_t bad : {-1, PRES_LOCATOR_LIST_MAX + 1, 1000}) {
        src.count = bad;
        EXPECT_EQ(PRESLocatorQosPolicy_copy(&dst, &src), 0) << bad;
        EXPECT_EQ(dst.count, 2) << "unchanged";
    }

    PRESMulticastLocatorQosPolicy msrc{}, mdst{};
    // The maximum itself is still accepted, and one more is refused.
    msrc.count = PRES_MULTICAST_LOCATOR_LIST_MAX;
    EXPECT_EQ(PRESMulticastLocatorQosPolicy_copy(&mdst, &msrc), 1);
    msrc.count = PRES_MULTICAST_LOCATOR_LIST_MAX + 1;
    EXPECT_EQ(PRESMulticastLocatorQosPolicy_copy(&mdst, &msrc), 0);

    PRESLocatorSeq ssrc{}, sdst{};
    ssrc.value = 77;
    ssrc.count = 1;
    ssrc.locators[0] = udp(9);
    ASSERT_EQ(PRESLocatorSeq_copy(&sdst, &ssrc), 1);
    EXPECT_EQ(sdst.value, 77u);
    EXPECT_EQ(sdst.locators[0].port, 9u);
    ssrc.count = PRES_LOCATOR_SEQ_MAX + 1;
    // The value is changed along with the bad count. Finding 77 afterwards proves that the count
    // is checked before the other fields are written.
    ssrc.value = 5;
    EXPECT_EQ(PRESLocatorSeq_copy(&sdst, &ssrc), 0);
    EXPECT_EQ(sdst.value, 77u) << "nothing copied on failure";
}

TEST(LocatorQosPolicy, CopiesOwnTheirHostNames)
{
    PRESLocatorQosPolicy src{}, dst{};
    src.count = 1;
    src.locators[0] = udp(1);
    ASSERT_EQ(ORXOsapiHeap_allocateString(&src.locators[0].hostname, 4), 1);
    strcpy(src.locators[0].hostname, "host");
    ASSERT_EQ(PRESLocatorQosPolicy_copy(&dst, &src), 1);
    ASSERT_NE(dst.locators[0].hostname, nullptr);
    // The copy has its own string, so source and copy can each be finalized without freeing the
    // same memory twice.
    EXPECT_NE(dst.locators[0].hostname, src.locators[0].hostname);
    // The copy of an empty list has to release the name left in the destination's slot 0, which
    // would otherwise be lost once the count no longer covers it.
    src.count = 0;
    ASSERT_EQ(PRESLocatorQosPolicy_copy(&dst, &src), 1);
    EXPECT_EQ(dst.locators[0].hostname, nullptr) << "locators past the new count are finalized";
    // The source's count was set to 0 by hand, so its locator still owns the name and is finalized
    // directly.
    ORXNetioLocator_finalize(&src.locators[0]);
}

TEST(LocatorQosPolicy, ComparesAndPrintsLists)
{
    PRESLocatorQosPolicy a{}, b{};
    a.count = 2;
    a.locators[0] = udp(7400);
    a.locators[1] = udp(7401);
    // Plain assignment is enough because these locators have no host names. With names, both lists
    // would share the same strings.
    b = a;
    EXPECT_EQ(PRESLocatorQosPolicy_compare(&a, &b), 0);
    b.locators[1].port = 7402;
    EXPECT_LT(PRESLocatorQosPolicy_compare(&a, &b), 0);
    // With a count of 1 the larger port 7402 in b no longer matters, and the list with more
    // locators compares as greater.
    b.count = 1;
    EXPECT_GT(PRESLocatorQosPolicy_compare(&a, &b), 0);

    char text[256];
    ASSERT_NE(PRESLocatorQosPolicy_toString(&a, text, sizeof(text)), nullptr);
    char one[ORX_NETIO_LOCATOR_STRING_SIZE];
    ASSERT_EQ(ORXNetioLocator_toString(&a.locators[0], nullptr, one, sizeof(one)), 1);
    const std::string first = one;
    ASSERT_EQ(ORXNetioLocator_toString(&a.locators[1], nullptr, one, sizeof(one)), 1);
    // The locators are written one after the other, separated by a single space and with none at
    // the end.
    EXPECT_EQ(std::string(text), first + " " + one);
    // The size is just enough for the first locator and its NUL. A list that does not fit entirely
    // gives null and is not reported as a shortened text.
    EXPECT_EQ(PRESLocatorQosPolicy_toString(&a, text, (int32_t)first.size() + 1), nullptr) << "no room for both";
    PRESLocatorQosPolicy empty{};
    ASSERT_NE(PRESLocatorQosPolicy_toString(&empty, text, sizeof(text)), nullptr);
    EXPECT_STREQ(text, "");
}

TEST(LocatorQosPolicy, OnlyNonLocalUdpNeedsAtLeastOneUdpLocator)
{
    PRESLocatorQosPolicy list{};
    // An empty list does not satisfy the condition by default: without a UDP locator the answer is
    // 0.
    EXPECT_EQ(PRESLocatorQosPolicy_hasOnlyNonLocalUdpLocators(&list, nullptr, nullptr), 0) << "empty";
    list.count = 2;
    list.locators[0] = udp(1);
    list.locators[1] = udp(2);
    list.locators[0].kind = 2; /* shared memory */
    list.locators[1].kind = 2;
    EXPECT_EQ(PRESLocatorQosPolicy_hasOnlyNonLocalUdpLocators(&list, nullptr, nullptr), 0) << "shared memory only";
    // One UDP locator beside a shared memory one is enough for 1, so other kinds are ignored
    // rather than counted against the list.
    list.locators[1].kind = 0x1000001; /* UDPv4 WAN */
    EXPECT_EQ(PRESLocatorQosPolicy_hasOnlyNonLocalUdpLocators(&list, nullptr, nullptr), 1)
        << "no installed plug-in calls the address local";
}

TEST(DynamicLocatorPolicy, TakesAndGivesBackItsStorage)
{
    VRAKPluggableMemoryAllocator *allocator = ORXOsapiHeap_newPluggableMemoryAllocator();
    ASSERT_NE(allocator, nullptr);
    // The count is taken after the allocator was made, so that just the storage of the policy can
    // change it.
    const int64_t before = allocwalk::countedBlocks();
    int marker = 0;
    PRESDynamicLocatorDerivableQosPolicy policy{};
    policy.reserved = &marker;
    ASSERT_EQ(PRESDynamicLocatorDerivableQosPolicy_initialize(&policy, allocator, 3), 1);
    ASSERT_NE(policy.locators.data, nullptr);
    EXPECT_EQ(policy.locators.elementSize, (int32_t)sizeof(ORXNetioLocator));
    EXPECT_GE(policy.locators.capacity, 3);
    // Index 2 is the last of the three requested elements, so the write would leave a block that
    // is too small.
    static_cast<ORXNetioLocator *>(policy.locators.data)[2].port = 1; /* inside the storage (ASan) */
    PRESDynamicLocatorDerivableQosPolicy_finalize(&policy);
    EXPECT_EQ(policy.locators.data, nullptr);
    EXPECT_EQ(policy.reserved, &marker) << "not touched";
    EXPECT_EQ(allocwalk::countedBlocks(), before) << "the storage went back";
    // The first finalize set data to null, and that makes a second one harmless.
    PRESDynamicLocatorDerivableQosPolicy_finalize(&policy); /* nothing left: nothing done */

    // A capacity of 0 is valid and succeeds without storage, so a null data pointer alone is no
    // sign of failure.
    ASSERT_EQ(PRESDynamicLocatorDerivableQosPolicy_initialize(&policy, allocator, 0), 1);
    EXPECT_EQ(policy.locators.data, nullptr);
    PRESDynamicLocatorDerivableQosPolicy_finalize(&policy);
    VRAKPluggableMemoryAllocator_delete(allocator);
}

TEST(EntityName, ComparesNamesThenRoleNamesWithNullFirst)
{
    // The name decides first: "beta" without a role sorts after "alpha" with one. The role counts
    // when the names are equal, and a missing string sorts before a present one in both places.
    char a[] = "alpha", b[] = "beta", role[] = "role";
    struct Case {
        PRESEntityNameQosPolicy x, y;
        int expected;
    } const cases[] = {
        {{a, role}, {a, role}, 0},           {{a, nullptr}, {a, role}, -1},
        {{a, role}, {a, nullptr}, 1},        {{nullptr, nullptr}, {nullptr, nullptr}, 0},
        {{nullptr, role}, {a, nullptr}, -1}, {{b, nullptr}, {a, role}, 1},
    };
    for (const Case &c : cases) {
        const int order = PRESEntityNameQosPolicy_compare(&c.x, &c.y);
        // Reduces the result to -1, 0 or 1, as the comparison promises a sign and no particular
        // size.
        EXPECT_EQ((order > 0) - (order < 0), c.expected);
    }
    std::string longA(300, 'n'), longB(300, 'n');
    // The strings differ at index 280, beyond the compared part. Two names that differ this late
    // are treated as the same.
    longB[280] = 'm';
    PRESEntityNameQosPolicy x = {longA.data(), nullptr}, y = {longB.data(), nullptr};
    EXPECT_EQ(PRESEntityNameQosPolicy_compare(&x, &y), 0) << "only the first 256 characters count";
}

} // namespace
