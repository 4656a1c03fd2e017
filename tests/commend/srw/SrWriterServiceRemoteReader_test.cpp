/* Remote readers of the reliable writer on real tables, sender, generator
 * and interpreter: creation (records, references, registration, the
 * preemptive HEARTBEAT octet for octet, the late-joiner event), sharing of
 * destinations by reference count and removal in either order, refusals,
 * unreachable and shared-memory locators, designated encapsulations,
 * re-assertion, and what a failed assertion leaves (nothing). */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "SrWriterServiceRemoteReaderSupport.h"

namespace {

using namespace srwtest;
using gentest::Bytes;

// The one writer object id used by nearly every test. It also forms the fifth word of the
// interpreter row's key and the writer entity id in the expected messages, so changing it changes
// expectations only through this constant.
const uint32_t OID = 0x000001C2u;
// Every word of the two GUIDs differs from the others, so a swapped, shifted or mixed-up word
// shows in the key comparisons and in the octet-for-octet message comparisons.
const MIGRtpsGuid READER_A = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x00000107};
const MIGRtpsGuid READER_B = {0x0D0D0D0D, 0x0E0E0E0E, 0x0F0F0F0F, 0x00000207};

/* A HEARTBEAT to one reader, little-endian, after its INFO_DST. */
Bytes preemptiveHeartbeat(const MIGRtpsGuid &reader, uint32_t writerOid, uint32_t first, uint32_t last, int32_t count)
{
    // Builds the whole expected datagram by hand, so the comparison does not depend on the
    // generator under test. The INFO_DST body is the three prefix words, 12 octets. The HEARTBEAT
    // body is 4 + 4 for the two entity ids, 8 + 8 for the two sequence numbers and 4 for the
    // count, 28 octets. GUID words are big-endian whatever the endianness flag says, while
    // sequence numbers and the count follow the flag 0x01.
    Bytes m = gentest::rtpsHeader();
    gentest::putHeader(m, 0x0E, 0x01, 12, true); /* INFO_DST */
    gentest::putBE32(m, reader.hostId);
    gentest::putBE32(m, reader.appId);
    gentest::putBE32(m, reader.instanceId);
    gentest::putHeader(m, 0x07, 0x01 | 0x02, 28, true); /* HEARTBEAT, final */
    gentest::putBE32(m, reader.objectId);
    gentest::putBE32(m, writerOid);
    gentest::putSn(m, 0, first, true);
    gentest::putSn(m, 0, last, true);
    gentest::put32(m, (uint32_t)count, true);
    return m;
}

// Adds a real write to the common fixture for the tests that need one. The parameterized suites
// derive from RemoteReaderFixture on their own, since TEST_P also needs the parameter interface.
class SrWriterServiceRemoteReaderTest : public RemoteReaderFixture {
protected:
    /* The writer's write of sample 1 (eight bytes), at time 50. */
    void writeFirstSample(const VRAKWeakReference &wr)
    {
        // The payload lives in a local string, and the sample and both serialized entries point at
        // its eight bytes, so it has to stay in scope until the write call below has returned.
        std::string data(8, 'x');
        VRAKBuffer buffer{(int32_t)data.size(), data.data()};
        // Both serialized entries get the same buffer, so whichever of the two the write picks, it
        // finds the same payload.
        MIGGeneratorSerializedData serialized[2]{};
        for (auto &d : serialized) d.buffer = buffer;
        MIGGeneratorSample sample{};
        const VRAKSequenceNumber sn = {0, 1};
        const ORXNtpTime timestamp{100, 0};
        // A failed ASSERT returns from this helper only. The calling test is marked as failed but
        // runs on, so the checks after a call must cope with a sample that was not written.
        ASSERT_EQ(1, MIGGeneratorSample_set(&sample, &sn, nullptr, &sn, 0, nullptr, &timestamp, nullptr,
                                            (uint8_t)(MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D), 0, 0, &buffer, nullptr,
                                            nullptr, serialized));
        // The write happens at time 50 although the sample's source timestamp is 100; the two
        // times are passed separately and need not agree.
        const ORXNtpTime now{50, 0};
        COMMENDSrWriterServiceWriteFurther further = {&now, nullptr, nullptr};
        ASSERT_EQ(1, ws()->write(ws(), nullptr, &wr, nullptr, nullptr, &sample, &further, nullptr, nullptr, worker_))
            << cfgtest::allLogged();
    }
};

TEST_F(SrWriterServiceRemoteReaderTest, AUnicastReaderIsCreatedAnnouncedAndRemovedWithEverything)
{
    // The writer starts with samples 1 to 10, which is where the later numbers come from: a
    // volatile reader starts at 10 + 1 = 11, and the locator's announced state starts at 10.
    const VRAKSequenceNumber first = {0, 1}, last = {0, 10};
    VRAKWeakReference wr;
    COMMENDSrWriterServiceWriterProperty wp = defaults();
    // The epoch is the count before the first heartbeat. Starting at 7 makes the preemptive
    // HEARTBEAT carry 8 and leaves heartbeatCount at 8, which tells a count taken from the epoch
    // from one that merely starts at 1.
    wp.initialHeartbeatEpoch = 7;
    wp.pushOnWrite = 0;
    ASSERT_EQ(1, create(OID, &wp, &wr, &first, &last));
    ReaderProperty p;
    p.unicast({fakeLocator("10.0.0.5", 7411)});
    // Taken after the writer exists and before any reader does, so that the increase after the
    // assertion is the reader's share and the value can be compared again after the removal.
    const int32_t areaUses = writerEa_->refCount;

    // Preset to a value the call should not return, so an output left unwritten fails the check
    // for 0.
    int32_t existed = -1;
    VRAKWeakReference readerWR;
    ASSERT_EQ(1, assertReader(wr, READER_A, p, &existed, &readerWR)) << cfgtest::allLogged();
    EXPECT_EQ(0, existed);
    EXPECT_LT(areaUses, writerEa_->refCount) << "the interpreter row holds a use of the writer's area";
    EXPECT_TRUE(COMMENDSrWriterService_isValidWeakReference(&readerWR));

    COMMENDSrWriterServiceRemoteReaderRW r;
    ASSERT_TRUE(readerRecord(OID, READER_A, &r));
    EXPECT_EQ(11u, r.lowestUnackedSn.low) << "a volatile reader starts after the writer's last";
    EXPECT_EQ(COMMEND_SRW_READER_STATE_ASSERTED | COMMEND_SRW_READER_STATE_ACTIVE, r.readerStateFlags);
    EXPECT_EQ(1u, r.unicastLocatorCount);
    // A valid locator reference together with an invalid multicast destination shows that the
    // reader is served by unicast. A reader served by multicast shows the opposite pattern in
    // SharedDestinations.
    EXPECT_TRUE(COMMENDSrWriterService_isValidWeakReference(&r.unicastLocatorWR[0]));
    EXPECT_FALSE(COMMENDSrWriterService_isValidWeakReference(&r.multicastDestinationWR));
    EXPECT_EQ(9216u, r.unicastMessageSizeMax) << "the fake transport's largest message";
    EXPECT_EQ(1, r.matchedStatistics.sent_heartbeat_count);

    COMMENDSrWriterServiceWriterRW w;
    ASSERT_TRUE(writerRecord(OID, nullptr, &w));
    EXPECT_EQ(1, w.activeRemoteReaderCount);
    EXPECT_EQ(8, w.heartbeatCount);
    EXPECT_EQ(1, w.writerStatistics.sent_heartbeat_count);
    // Only the HEARTBEAT submessage is counted: its 4-octet header plus the 28-octet body gives
    // 32. The RTPS header and the INFO_DST before it are left out of the statistic.
    EXPECT_EQ(32, w.writerStatistics.sent_heartbeat_bytes);

    const auto locators = locatorRecords(OID);
    ASSERT_EQ(1u, locators.size());
    // A unicast record counts its readers upwards from 1. Multicast records use negative numbers,
    // as SharedDestinations shows, so the sign of refcount carries meaning and must survive
    // changes to the counting.
    EXPECT_EQ(1, locators[0].rw.refcount);
    EXPECT_EQ(1, locators[0].rw.usagecount);
    EXPECT_EQ(1, locators[0].rw.remoteReaderCount);
    EXPECT_EQ(10u, locators[0].rw.highestSnAnnounced.low) << "announcement state starts at the writer's";
    const auto stats = statsRecords(OID);
    ASSERT_EQ(1u, stats.size());
    EXPECT_EQ(1, stats[0].refCount);
    EXPECT_EQ(1, stats[0].statistics.heartbeatsSentCount) << "the heartbeat counts for its destination";
    EXPECT_EQ(1, w.unicastOnlyLocatorCount);

    const auto rows = interpreterRows();
    ASSERT_EQ(1u, rows.size());
    // The interpreter finds the row by the reader's GUID followed by the writer's object id. The
    // comparison covers all five words, 20 octets, so the order of the words matters as much as
    // their values.
    const uint32_t expectedKey[5] = {READER_A.hostId, READER_A.appId, READER_A.instanceId, READER_A.objectId, OID};
    EXPECT_EQ(0, memcmp(expectedKey, rows[0].words, sizeof expectedKey));

    ASSERT_EQ(1u, port_.messages.size());
    // First 11 and last 10 describe an empty range. The volatile reader learns where the writer
    // stands without being invited to request samples 1 to 10.
    EXPECT_EQ(gentest::hex(preemptiveHeartbeat(READER_A, OID, 11, 10, 8)), gentest::hex(port_.messages[0]))
        << "first after last: nothing to fetch";
    EXPECT_EQ(1, port_.destinationCounts[0]);
    EXPECT_EQ(1, calls_.newPairs);
    ASSERT_EQ(1u, calls_.ackModes.size());
    // The pair tells whether the writer now has positively acknowledging readers and whether it
    // has readers without positive acknowledgements, in that order.
    EXPECT_EQ((std::pair<int32_t, int32_t>(1, 0)), calls_.ackModes[0])
        << "the first positively acknowledging reader of a writer without readers";

    // The reference is kept because the reader's record is gone after the removal, while the test
    // still has to ask the sender whether the destination lives. Clearing the posts leaves only
    // events caused by the removal.
    const VRAKWeakReference destination = r.unicastDestinationWR[0];
    events_.posts.clear();
    ASSERT_EQ(1, ws()->removeRemoteReader(ws(), OID, &READER_A, worker_)) << cfgtest::allLogged();
    cleanup();
    EXPECT_EQ(0, recordCount(COMMEND_SRW_TABLE_REMOTE_READER));
    EXPECT_EQ(0, recordCount(COMMEND_SRW_TABLE_LOCATOR));
    EXPECT_EQ(0, recordCount(COMMEND_SRW_TABLE_STATS_LOCATOR));
    EXPECT_FALSE(destinationAlive(destination)) << "the sender's reference is given back";
    EXPECT_TRUE(interpreterRows().empty());
    // Compared with the count taken before the assertion, so a use leaked by the row, or given
    // back twice, fails here.
    EXPECT_EQ(areaUses, writerEa_->refCount) << "the row's use of the writer's area is given back with the row";
    EXPECT_EQ(1, calls_.deletedPairs);
    ASSERT_TRUE(writerRecord(OID, nullptr, &w));
    EXPECT_EQ(0, w.activeRemoteReaderCount);
    EXPECT_EQ(0, w.unicastOnlyLocatorCount);
    EXPECT_EQ(1u, postsTo(service_->sendHeartbeatListener).size()) << "no reader left: the periodic event at once";

    // The log is emptied first, so the message found must come from the second removal. That
    // removal returns 0 because the reader's key can no longer be found, and the message names the
    // full GUID.
    logtest::captured().clear();
    EXPECT_EQ(0, ws()->removeRemoteReader(ws(), OID, &READER_A, worker_));
    EXPECT_TRUE(logtest::logged("!goto key 0x0A0A0A0A,0x0B0B0B0B,0x0C0C0C0C,0x00000107"));
}

/* Two readers behind one unicast and one multicast locator share every
 * record; either may go first. */
class SharedDestinations : public RemoteReaderFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(SharedDestinations, AreCountedAndReleasedInEitherOrder)
{
    const bool multicast = true;
    fake_->parent.multicastInterfaceAvailable = multicast ? 1 : 0;
    const VRAKWeakReference wr = writerWithDefaults(OID);
    // One property serves both assertions, so readers A and B name exactly the same unicast and
    // multicast locators and have to end up on the same records.
    ReaderProperty p;
    p.unicast({fakeLocator("10.0.0.5", 7411)});
    p.multicast({fakeLocator("239.255.0.1", 7401)});
    ASSERT_EQ(1, assertReader(wr, READER_A, p)) << cfgtest::allLogged();
    ASSERT_EQ(1, assertReader(wr, READER_B, p)) << cfgtest::allLogged();

    COMMENDSrWriterServiceRemoteReaderRW a;
    ASSERT_TRUE(readerRecord(OID, READER_A, &a));
    ASSERT_TRUE(COMMENDSrWriterService_isValidWeakReference(&a.multicastDestinationWR));
    ASSERT_TRUE(COMMENDSrWriterService_isValidWeakReference(&a.groupWR));
    ASSERT_EQ(1u, a.unicastLocatorCount);
    EXPECT_FALSE(COMMENDSrWriterService_isValidWeakReference(&a.unicastLocatorWR[0]))
        << "a reader served by multicast of a synchronous writer has no unicast locator record";
    // Both references are copied from reader A's record while it exists. With the parameter true
    // that record is the first to go, yet the destinations are questioned after each removal.
    const VRAKWeakReference unicastDestination = a.unicastDestinationWR[0];
    const VRAKWeakReference multicastDestination = a.multicastDestinationWR;

    auto locators = locatorRecords(OID);
    ASSERT_EQ(1u, locators.size()) << "one multicast record";
    EXPECT_EQ(1, locators[0].key.isMulticast);
    // A multicast record counts downwards: -1 for one reader, -2 for two. The usage count next to
    // it stays positive, so the two fields cannot be compared directly.
    EXPECT_EQ(-2, locators[0].rw.refcount);
    EXPECT_EQ(2, locators[0].rw.usagecount);
    auto stats = statsRecords(OID);
    // Statistics are kept per destination, not per locator record. The unicast destination has its
    // own statistics record although no unicast locator record exists, which gives two statistics
    // records beside one locator record, each counting both readers.
    ASSERT_EQ(2u, stats.size()) << "one per destination";
    EXPECT_EQ(2, stats[0].refCount);
    EXPECT_EQ(2, stats[1].refCount);
    COMMENDSrWriterServiceWriterRW w;
    ASSERT_TRUE(writerRecord(OID, nullptr, &w));
    EXPECT_EQ(1, w.multicastLocatorCount);
    EXPECT_EQ(2, VRAKInlineList_getSize(&w.multicastReaderList));
    EXPECT_EQ(1, recordCount(COMMEND_SRW_TABLE_GROUP));

    // The parameter swaps the roles: true removes reader A, which was asserted first, and false
    // removes reader B. Everything checked below has to hold for both orders, so no record may
    // depend on the reader that created it.
    const MIGRtpsGuid &first = GetParam() ? READER_A : READER_B;
    const MIGRtpsGuid &second = GetParam() ? READER_B : READER_A;
    ASSERT_EQ(1, ws()->removeRemoteReader(ws(), OID, &first, worker_)) << cfgtest::allLogged();
    cleanup();
    locators = locatorRecords(OID);
    ASSERT_EQ(1u, locators.size());
    // One of two readers has gone, so the count moves from -2 towards zero to -1, and each
    // statistics record drops from 2 to 1. The records and the sender's destinations stay because
    // the other reader still uses them.
    EXPECT_EQ(-1, locators[0].rw.refcount);
    stats = statsRecords(OID);
    ASSERT_EQ(2u, stats.size());
    EXPECT_EQ(1, stats[0].refCount);
    EXPECT_TRUE(destinationAlive(unicastDestination));
    EXPECT_TRUE(destinationAlive(multicastDestination));
    EXPECT_EQ(0, calls_.deletedPairs);

    ASSERT_EQ(1, ws()->removeRemoteReader(ws(), OID, &second, worker_)) << cfgtest::allLogged();
    cleanup();
    EXPECT_TRUE(locatorRecords(OID).empty());
    EXPECT_TRUE(statsRecords(OID).empty());
    EXPECT_FALSE(destinationAlive(unicastDestination));
    EXPECT_FALSE(destinationAlive(multicastDestination));
    // A single deleted pair is reported although two destinations went. The number matches the one
    // locator record and not the two statistics records.
    EXPECT_EQ(1, calls_.deletedPairs);
    ASSERT_TRUE(writerRecord(OID, nullptr, &w));
    EXPECT_EQ(0, w.multicastLocatorCount);
    EXPECT_EQ(0, VRAKInlineList_getSize(&w.multicastReaderList));
    EXPECT_TRUE(interpreterRows().empty());
}

// Names the two runs after the removal order, so a failure report says which order broke instead
// of showing a bare index.
INSTANTIATE_TEST_SUITE_P(Removal, SharedDestinations, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &i) {
    return std::string(i.param ? "FirstAssertedFirst" : "LastAssertedFirst");
});

/* The periodic heartbeat event and the acknowledgement bookkeeping reach a
 * reader's GUID through the key its record points to, and skip a reader
 * without one: a reader made by assertRemoteReader must point to its own
 * record's key, or the event counts no reader, takes every sample for
 * acknowledged and the history gives up samples the reader still needs. */
TEST_F(SrWriterServiceRemoteReaderTest, AnAssertedReaderPointsToItsOwnRecordKey)
{
    VRAKWeakReference wr;
    COMMENDSrWriterServiceWriterProperty wp = defaults();
    ASSERT_EQ(1, create(OID, &wp, &wr));
    ReaderProperty p;
    p.unicast({fakeLocator("10.0.0.5", 7411)});
    ASSERT_EQ(1, assertReader(wr, READER_A, p)) << cfgtest::allLogged();
    ASSERT_EQ(1, assertReader(wr, READER_B, p)) << cfgtest::allLogged();
    // Checking both readers matters: a key pointer left at the first reader's record, or at a
    // temporary shared by both assertions, could pass for one of them but not for both.
    for (const MIGRtpsGuid &guid : {READER_A, READER_B}) {
        COMMENDSrWriterServiceRemoteReaderRW r;
        ASSERT_TRUE(readerRecord(OID, guid, &r));
        // A fatal check, because the following lines read through the pointer.
        ASSERT_NE(r.recordKey, nullptr);
        EXPECT_EQ(OID, r.recordKey->writerOid);
        EXPECT_EQ(0, memcmp(&guid, &r.recordKey->readerGuid, sizeof guid)) << "reader 0x" << std::hex << guid.objectId;
    }
}

TEST_F(SrWriterServiceRemoteReaderTest, TwoReadersOfOneUnicastLocatorShareItsRecords)
{
    const VRAKWeakReference wr = writerWithDefaults(OID);
    ReaderProperty p;
    p.unicast({fakeLocator("10.0.0.5", 7411)});
    ASSERT_EQ(1, assertReader(wr, READER_A, p));
    ASSERT_EQ(1, assertReader(wr, READER_B, p));
    auto locators = locatorRecords(OID);
    ASSERT_EQ(1u, locators.size());
    // Unicast counts grow upwards, so two readers give 2. The usage count, the slot count and the
    // list length agree here because both readers fit into the record's slots;
    // OnlySlottedReadersCountAsFiltered shows when they part.
    EXPECT_EQ(2, locators[0].rw.refcount);
    EXPECT_EQ(2, locators[0].rw.usagecount);
    EXPECT_EQ(2, locators[0].rw.remoteReaderCount);
    EXPECT_EQ(2, VRAKInlineList_getSize(&locators[0].rw.remoteReaderList));
    EXPECT_EQ(2, statsRecords(OID)[0].refCount);
    // The second reader found the record already there, so the listener heard of a new pair once
    // and not twice.
    EXPECT_EQ(1, calls_.newPairs);

    // Reader B's record is copied before B is removed, since its destination reference is used
    // after both removals: alive while A remains, dead once A has gone too.
    COMMENDSrWriterServiceRemoteReaderRW b;
    ASSERT_TRUE(readerRecord(OID, READER_B, &b));
    ASSERT_EQ(1, ws()->removeRemoteReader(ws(), OID, &READER_B, worker_));
    locators = locatorRecords(OID);
    ASSERT_EQ(1u, locators.size());
    EXPECT_EQ(1, locators[0].rw.refcount);
    EXPECT_EQ(1, locators[0].rw.remoteReaderCount) << "the slot is given up at once";
    EXPECT_TRUE(destinationAlive(b.unicastDestinationWR[0]));
    ASSERT_EQ(1, ws()->removeRemoteReader(ws(), OID, &READER_A, worker_));
    EXPECT_FALSE(destinationAlive(b.unicastDestinationWR[0]));
    EXPECT_EQ(1, calls_.deletedPairs);
}

TEST_F(SrWriterServiceRemoteReaderTest, TwoMulticastLocatorsAreRefusedWithoutChange)
{
    // Without a multicast interface the reader's multicast locators do not become candidates at
    // all, as the candidate table below shows. The interface is switched on so that both of them
    // count and the refusal is about their number.
    fake_->parent.multicastInterfaceAvailable = 1;
    const VRAKWeakReference wr = writerWithDefaults(OID);
    ReaderProperty p;
    p.unicast({fakeLocator("10.0.0.5", 7411)});
    p.multicast({fakeLocator("239.255.0.1", 7401), fakeLocator("239.255.0.2", 7401)});
    EXPECT_EQ(0, assertReader(wr, READER_A, p));
    EXPECT_TRUE(logtest::logged("Using more than one multicast receive address."));
    // The loop starts at the group table because the writer still exists and keeps its own records
    // in the tables before it. From there on every table must be empty, so the refusal left no
    // partly built reader behind. The cast is needed because the loop counts in plain integers.
    for (int t = COMMEND_SRW_TABLE_GROUP; t < COMMEND_SRW_TABLE_COUNT; ++t) {
        EXPECT_EQ(0, recordCount((COMMENDSrWriterServiceTable)t)) << t;
    }
    EXPECT_TRUE(port_.messages.empty());
    EXPECT_TRUE(interpreterRows().empty());
}

/* ---- Candidate locators ------------------------------------------------------ */

ORXNetioLocator kindLocator(int32_t kind, const char *address, uint32_t port)
{
    // Starts from an ordinary fake locator and changes the kind only, so address, port and
    // encapsulations are set as for any other. Passing 0x4444, a kind for which no transport is
    // installed, yields a locator that cannot be reached.
    ORXNetioLocator l = fakeLocator(address, port);
    l.kind = kind;
    return l;
}

// One row of the choice rules: what the reader and the channel offer, the two switches that
// influence the choice, and the candidates expected. Ports identify the locators, so those within
// a row differ; unicastPorts is compared as a vector, which makes the order part of the
// expectation.
struct CandidateCase {
    const char *name;
    std::vector<ORXNetioLocator> unicast, multicast, channel;
    bool multicastInterface;
    int32_t skipSameHostPruning;
    std::vector<uint32_t> unicastPorts; /* the candidates, in order */
    uint32_t multicastPort;             /* 0: none */
};

// These four feed the pruning rows. WAN and UDP_ELSEWHERE share an address and differ in kind and
// port, which separates pruning by kind from pruning by host. They must be defined before
// kCandidateCases, which copies them, because initialization within a file follows the order of
// definition.
const ORXNetioLocator SHMEM = kindLocator(ZEPH_TRANSPORT_CLASSID_SHMEM, "0.0.0.0", 7600);
const ORXNetioLocator UDP_HERE = kindLocator(ZEPH_TRANSPORT_CLASSID_UDPv4, "127.0.0.1", 7610);
const ORXNetioLocator WAN = kindLocator(ZEPH_TRANSPORT_CLASSID_UDPv4_WAN, "10.1.2.3", 7620);
const ORXNetioLocator UDP_ELSEWHERE = kindLocator(ZEPH_TRANSPORT_CLASSID_UDPv4, "10.1.2.3", 7630);

// Locators of one address whose ports run upwards from 8000. The differing ports make them
// distinct destinations, and manyPorts yields the matching expectation: manyPorts(16) is 8000 to
// 8015, the ports left of eighteen locators after the cap.
std::vector<ORXNetioLocator> manyLocators(int n)
{
    std::vector<ORXNetioLocator> out;
    for (int i = 0; i < n; ++i) out.push_back(fakeLocator("10.0.0.5", 8000 + (uint32_t)i));
    return out;
}
std::vector<uint32_t> manyPorts(int n)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(8000 + (uint32_t)i);
    return out;
}

// A channel's unicast locators replace the reader's, and a channel's multicast locator wins over
// the reader's; a channel with multicast only leaves the reader's unicast in place. With shared
// memory among 7600, 7610, 7620 and 7630, the UDPv4 locator of this host and the WAN one drop out,
// leaving 7600 and 7630 in their order. The next row has the same locators with
// skipSameHostPruning set and keeps all four.
const CandidateCase kCandidateCases[] = {
    {"ChannelUnicastReplacesTheReaders",
     {fakeLocator("10.0.0.5", 7411)},
     {},
     {fakeLocator("10.0.0.6", 7500)},
     false,
     0,
     {7500},
     0},
    {"MulticastChannelWinsOverTheReaders",
     {fakeLocator("10.0.0.5", 7411)},
     {fakeLocator("239.255.0.1", 7401)},
     {fakeLocator("239.255.0.2", 7402), fakeLocator("10.0.0.6", 7500)},
     true,
     0,
     {7500},
     7402},
    {"OnlyMulticastChannelKeepsTheReadersUnicast",
     {fakeLocator("10.0.0.5", 7411)},
     {},
     {fakeLocator("239.255.0.2", 7402)},
     true,
     0,
     {7411},
     7402},
    {"NoMulticastInterfaceNoMulticastCandidate",
     {fakeLocator("10.0.0.5", 7411)},
     {fakeLocator("239.255.0.1", 7401)},
     {},
     false,
     0,
     {7411},
     0},
    {"ReaderMulticastWithAnInterface",
     {fakeLocator("10.0.0.5", 7411)},
     {fakeLocator("239.255.0.1", 7401)},
     {},
     true,
     0,
     {7411},
     7401},
    {"SharedMemoryPrunesUdpOfThisHostAndWan", {SHMEM, UDP_HERE, WAN, UDP_ELSEWHERE}, {}, {}, false, 0, {7600, 7630}, 0},
    {"SkipSameHostPruningKeepsThemAll",
     {SHMEM, UDP_HERE, WAN, UDP_ELSEWHERE},
     {},
     {},
     false,
     1,
     {7600, 7610, 7620, 7630},
     0},
    {"WithoutSharedMemoryWanStays", {WAN, fakeLocator("10.0.0.5", 7411)}, {}, {}, false, 0, {7620, 7411}, 0},
    {"EighteenAreCappedAtSixteen", manyLocators(18), {}, {}, false, 0, manyPorts(16), 0},
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// CandidateCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const CandidateCase &c, std::ostream *os) { *os << c.name; }

class Candidates : public RemoteReaderFixture, public ::testing::WithParamInterface<CandidateCase> {};

TEST_P(Candidates, FollowTheChoiceRules)
{
    const CandidateCase &c = GetParam();
    /* The UDPv4 transport tells which addresses are this host's (and may
     * bring a multicast interface of its own). */
    bool udp = false;
    // Looks at the reader's unicast list only; rows without a UDPv4 locator there run without that
    // transport. The transport has to be installed before the writer is created.
    for (const ORXNetioLocator &l : c.unicast) udp = udp || l.kind == ZEPH_TRANSPORT_CLASSID_UDPv4;
    if (udp) installUdpv4();
    fake_->parent.multicastInterfaceAvailable = c.multicastInterface ? 1 : 0;
    VRAKWeakReference wr;
    COMMENDSrWriterServiceWriterProperty wp = defaults();
    // The same for every row, so the difference between the two shared-memory rows comes from
    // skipSameHostPruning alone.
    wp.udpv4ShmemPreference = 1;
    ASSERT_EQ(1, create(OID, &wp, &wr));
    COMMENDSrWriterServiceWriterRO ro;
    ASSERT_TRUE(writerRecord(OID, &ro, nullptr));
    ReaderProperty p;
    p.unicast(c.unicast);
    // An empty list is not handed over, so the property keeps the pointer it was set up with. The
    // same goes for the channel below, and the rows without a channel therefore test an absent
    // channel and not an empty one.
    if (!c.multicast.empty()) {
        p.multicastList.set(c.multicast);
        p.p.multicastLocators = p.multicastList.get();
    }
    if (!c.channel.empty()) {
        p.channelList.set(c.channel);
        p.p.channelLocators = p.channelList.get();
    }
    p.p.skipSameHostPruning = c.skipSameHostPruning;
    COMMENDRemoteReaderCandidates candidates;
    // The candidates are initialized with the writer's own plug-in pool and finalized at the end
    // of the test. The choice function is called directly, so no reader is created and only the
    // selection is tested.
    COMMENDRemoteReaderCandidates_initialize(&candidates, ro.localWriter.transportPluginPool);
    logtest::captured().clear();
    ASSERT_EQ(1, COMMENDSrWriterService_getCandidateRemoteReaderLocatorsFromProperty(service_, &candidates, &ro, &p.p,
                                                                                     &READER_A, worker_));
    std::vector<uint32_t> ports;
    for (int32_t i = 0; i < candidates.unicastCount; ++i) {
        ports.push_back(candidates.unicast[i].locator.port);
        EXPECT_NE(candidates.unicast[i].plugins, nullptr) << "each candidate has its plug-in array";
    }
    EXPECT_EQ(c.unicastPorts, ports);
    // Compares two truth values, since port 0 in the row stands for no multicast candidate. The
    // port itself is read only when a candidate is expected.
    EXPECT_EQ(c.multicastPort != 0, candidates.hasMulticast != 0);
    if (c.multicastPort != 0) {
        EXPECT_EQ(c.multicastPort, candidates.multicast.locator.port);
    }
    // Counts instead of merely searching: the row with eighteen locators must log the cap exactly
    // once, and every other row must not log it at all. The message gives both the number offered
    // and the number used.
    EXPECT_EQ(c.unicast.size() > 16 ? 1 : 0, logtest::countLogged("18 unicast locators of remote reader "
                                                                  "0x0A0A0A0A,0x0B0B0B0B,0x0C0C0C0C:0x00000107; "
                                                                  "the first 16 are used"));
    COMMENDRemoteReaderCandidates_finalize(&candidates);
}

INSTANTIATE_TEST_SUITE_P(Choice, Candidates, ::testing::ValuesIn(kCandidateCases),
                         [](const ::testing::TestParamInfo<CandidateCase> &i) { return std::string(i.param.name); });

TEST_F(SrWriterServiceRemoteReaderTest, ASeventeenthUnicastLocatorIsNotWrittenPastTheRecord)
{
    // Twenty locators against room for sixteen in the reader's record. Unlike the candidate test,
    // this one goes through the whole assertion, so records, heartbeat destinations and removal
    // all have to agree on sixteen.
    const VRAKWeakReference wr = writerWithDefaults(OID);
    ReaderProperty p;
    p.unicast(manyLocators(20));
    ASSERT_EQ(1, assertReader(wr, READER_A, p)) << cfgtest::allLogged();
    COMMENDSrWriterServiceRemoteReaderRW r;
    ASSERT_TRUE(readerRecord(OID, READER_A, &r));
    EXPECT_EQ(16u, r.unicastLocatorCount);
    EXPECT_EQ(16u, locatorRecords(OID).size());
    EXPECT_EQ(16, port_.destinationCounts.back()) << "the preemptive heartbeat goes to all of them";
    ASSERT_EQ(1, ws()->removeRemoteReader(ws(), OID, &READER_A, worker_));
    // The removal releases the statistics of all sixteen destinations; one left over would mean
    // the creation and the removal counted the locators differently.
    EXPECT_TRUE(statsRecords(OID).empty());
}

/* ---- Unreachable locators ------------------------------------------------------ */

TEST_F(SrWriterServiceRemoteReaderTest, AReaderWithoutReachableLocatorsIsCreatedAndReported)
{
    const VRAKWeakReference wr = writerWithDefaults(OID);
    ReaderProperty p;
    // Two locators of an unknown kind and one for shared memory, which has no transport here
    // either. They separate three behaviors: the message is logged for the first locator only, the
    // listener is called for each unknown one, and shared memory goes unmentioned.
    p.unicast({kindLocator(0x4444, "10.9.9.9", 7411), kindLocator(0x4444, "10.9.9.9", 7412),
               kindLocator(ZEPH_TRANSPORT_CLASSID_SHMEM, "0.0.0.0", 7413)});
    logtest::captured().clear();
    ASSERT_EQ(1, assertReader(wr, READER_A, p)) << cfgtest::allLogged();
    COMMENDSrWriterServiceRemoteReaderRW r;
    ASSERT_TRUE(readerRecord(OID, READER_A, &r));
    EXPECT_EQ(0u, r.unicastLocatorCount);
    EXPECT_EQ(1, logtest::countLogged("using a non-addressable locator")) << "the first candidate only";
    EXPECT_EQ(1, logtest::countLogged("has no addressable locators"));
    EXPECT_EQ(2, logtest::countLogged("user manual")) << "both messages point to the documentation";
    ASSERT_EQ(2u, calls_.unreachable.size()) << "one call per candidate; shared memory is silent";
    EXPECT_EQ(7411u, calls_.unreachable[0].port);
    EXPECT_EQ(7412u, calls_.unreachable[1].port);
    EXPECT_TRUE(port_.messages.empty()) << "nobody to send the preemptive heartbeat to";
    EXPECT_EQ(1u, interpreterRows().size()) << "its acknowledgements would still reach the writer";
    COMMENDSrWriterServiceWriterRW w;
    ASSERT_TRUE(writerRecord(OID, nullptr, &w));
    EXPECT_EQ(1, w.activeRemoteReaderCount);

    /* A listener refusing the news fails the assertion, and nothing stays. */
    calls_.unreachableAnswer = 0;
    // With the listener now answering 0, the same property that succeeded for reader A fails for
    // reader B. The active count stays at 1, which is A alone, so B's share was taken back.
    EXPECT_EQ(0, assertReader(wr, READER_B, p));
    COMMENDSrWriterServiceRemoteReaderRW b;
    EXPECT_FALSE(readerRecord(OID, READER_B, &b));
    ASSERT_TRUE(writerRecord(OID, nullptr, &w));
    EXPECT_EQ(1, w.activeRemoteReaderCount);
}

TEST_F(SrWriterServiceRemoteReaderTest, AnUnreachableMulticastLocatorIsReportedAndTheReaderServedByUnicast)
{
    fake_->parent.multicastInterfaceAvailable = 1;
    const VRAKWeakReference wr = writerWithDefaults(OID);
    ReaderProperty p;
    p.unicast({fakeLocator("10.0.0.5", 7411)});
    // The multicast address is well formed but its kind has no transport. The reader must fall
    // back completely: no multicast destination and no group, but a unicast locator record, which
    // a reader served by multicast of this writer would not have.
    p.multicast({kindLocator(0x4444, "239.255.0.1", 7401)});
    ASSERT_EQ(1, assertReader(wr, READER_A, p)) << cfgtest::allLogged();
    EXPECT_EQ(1, logtest::countLogged("using a non-addressable multicast locator"));
    ASSERT_EQ(1u, calls_.unreachable.size());
    COMMENDSrWriterServiceRemoteReaderRW r;
    ASSERT_TRUE(readerRecord(OID, READER_A, &r));
    EXPECT_FALSE(COMMENDSrWriterService_isValidWeakReference(&r.multicastDestinationWR));
    EXPECT_FALSE(COMMENDSrWriterService_isValidWeakReference(&r.groupWR));
    EXPECT_TRUE(COMMENDSrWriterService_isValidWeakReference(&r.unicastLocatorWR[0]));
}

/* ---- Designated encapsulations and filters ------------------------------------- */

TEST_F(SrWriterServiceRemoteReaderTest, TheFirstReaderDesignatesTheEncapsulationAndLaterOnesConfirmIt)
{
    const VRAKWeakReference wr = writerWithDefaults(OID);
    ReaderProperty a;
    // The reader lists its encapsulations in order of preference. The 7 is passed over and the 2
    // taken before the 1 is looked at, so the result shows that the reader's order decides.
    a.unicast({fakeLocator("10.0.0.5", 7411, {7, 2, 1})});
    ASSERT_EQ(1, assertReader(wr, READER_A, a));
    COMMENDSrWriterServiceRemoteReaderRW r;
    ASSERT_TRUE(readerRecord(OID, READER_A, &r));
    EXPECT_EQ(2, r.unicastEncapsulation[0]) << "the reader's first choice the writer's transport carries";
    EXPECT_EQ(1u, r.unicastEncapsulationIndex[0]);
    auto locators = locatorRecords(OID);
    ASSERT_EQ(1u, locators.size());
    EXPECT_EQ(2, locators[0].rw.designatedEncapsulation);
    EXPECT_EQ(1, locators[0].rw.designatedEncapsulationIndex);
    EXPECT_TRUE(calls_.unreachable.empty());

    ReaderProperty b;
    // Reader B offers only 1 while the shared locator record is already designated 2. The
    // assertion still returns 1, but the listener is told once and B's encapsulation is recorded
    // as -1; the record keeps 2, which reader A depends on.
    b.unicast({fakeLocator("10.0.0.5", 7411, {1})});
    ASSERT_EQ(1, assertReader(wr, READER_B, b)) << "reported, not refused";
    ASSERT_EQ(1u, calls_.unreachable.size());
    locators = locatorRecords(OID);
    EXPECT_EQ(2, locators[0].rw.designatedEncapsulation) << "the designation stays";
    ASSERT_TRUE(readerRecord(OID, READER_B, &r));
    EXPECT_EQ(-1, r.unicastEncapsulation[0]);
}

TEST_F(SrWriterServiceRemoteReaderTest, OnlySlottedReadersCountAsFiltered)
{
    const VRAKWeakReference wr = writerWithDefaults(OID);
    std::vector<MIGRtpsGuid> readers;
    for (uint32_t i = 0; i < 5; ++i) {
        // Shifting i by eight bits changes the object id from 0x107 to 0x207 and so on up to
        // 0x507, giving five readers that differ in that word only.
        readers.push_back(MIGRtpsGuid{0x11, 0x22, 0x33, 0x107 + (i << 8)});
        ReaderProperty p;
        p.unicast({fakeLocator("10.0.0.5", 7411)});
        // The filter indexes run from 0 to 4, so the expected count of four includes index 0: zero
        // is a real filter, and having none is expressed by
        // COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE.
        p.p.filterIndex = (int32_t)i;
        ASSERT_EQ(1, assertReader(wr, readers.back(), p));
    }
    auto locators = locatorRecords(OID);
    ASSERT_EQ(1u, locators.size());
    // The record has slots for four readers while its list holds all five. Filter counting has to
    // follow the slots, both here and when readers leave; otherwise the count would not return to
    // zero below.
    EXPECT_EQ(4, locators[0].rw.remoteReaderCount);
    EXPECT_EQ(4, locators[0].rw.filteredReaderCount) << "the fifth reader has no slot to be filtered through";
    EXPECT_EQ(5, VRAKInlineList_getSize(&locators[0].rw.remoteReaderList));
    for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(1, ws()->removeRemoteReader(ws(), OID, &readers[i], worker_));
    locators = locatorRecords(OID);
    ASSERT_EQ(1u, locators.size());
    // The fifth reader is still on the list but does not move up into a freed slot, so both counts
    // are 0 while the record itself lives on.
    EXPECT_EQ(0, locators[0].rw.remoteReaderCount);
    EXPECT_EQ(0, locators[0].rw.filteredReaderCount) << "no filtered count outlives the filtered readers";

    /* A slotted reader gaining and losing its filter on re-assertion. */
    ReaderProperty p;
    p.unicast({fakeLocator("10.0.0.5", 7411)});
    // Reader A takes one of the freed slots without a filter. Setting index 9 raises the count
    // from 0 to 1, and taking the filter away lowers it to 0 again. The leftover fifth reader has
    // a filter of its own but does not disturb these numbers.
    ASSERT_EQ(1, assertReader(wr, READER_A, p));
    p.p.filterIndex = 9;
    ASSERT_EQ(1, assertReader(wr, READER_A, p));
    EXPECT_EQ(1, locatorRecords(OID)[0].rw.filteredReaderCount) << "the slotted reader now counts";
    p.p.filterIndex = COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE;
    ASSERT_EQ(1, assertReader(wr, READER_A, p));
    EXPECT_EQ(0, locatorRecords(OID)[0].rw.filteredReaderCount);
    ASSERT_EQ(1, ws()->removeRemoteReader(ws(), OID, &READER_A, worker_));
    // The locator record goes only after this second removal, because the reader without a slot
    // held a reference to it as well.
    ASSERT_EQ(1, ws()->removeRemoteReader(ws(), OID, &readers[4], worker_));
    EXPECT_TRUE(locatorRecords(OID).empty());
}

/* ---- Re-assertion ---------------------------------------------------------------- */

TEST_F(SrWriterServiceRemoteReaderTest, ReassertingWithTheSameLocatorsChangesNothing)
{
    const VRAKWeakReference wr = writerWithDefaults(OID);
    ReaderProperty p;
    p.unicast({fakeLocator("10.0.0.5", 7411, {2})});
    VRAKWeakReference first, again;
    ASSERT_EQ(1, assertReader(wr, READER_A, p, nullptr, &first));
    COMMENDSrWriterServiceRemoteReaderRW before, after;
    COMMENDSrWriterServiceWriterRW w1, w2;
    ASSERT_TRUE(readerRecord(OID, READER_A, &before));
    ASSERT_TRUE(writerRecord(OID, nullptr, &w1));
    // The message and listener counts are noted just before the second assertion, so the later
    // comparison shows that it neither sent a heartbeat nor called the listener.
    const size_t sent = port_.messages.size();
    const size_t ackModes = calls_.ackModes.size();
    // The filter and the virtual heartbeat flag do change, and they have to reach the record even
    // though the locators are the same. Only the destinations, counts and messages are expected to
    // stay as they were.
    p.p.filterIndex = 3;
    p.p.expectsVirtualHeartbeat = 1;
    int32_t existed = 0;
    ASSERT_EQ(1, assertReader(wr, READER_A, p, &existed, &again)) << cfgtest::allLogged();
    EXPECT_EQ(1, existed);
    // The same weak reference means that the record was updated in place and not removed and
    // created anew, so references held elsewhere stay valid.
    EXPECT_EQ(0, memcmp(&first, &again, sizeof first));
    ASSERT_TRUE(readerRecord(OID, READER_A, &after));
    ASSERT_TRUE(writerRecord(OID, nullptr, &w2));
    EXPECT_EQ(sent, port_.messages.size()) << "no heartbeat";
    EXPECT_EQ(ackModes, calls_.ackModes.size()) << "no listener";
    EXPECT_EQ(w1.activeRemoteReaderCount, w2.activeRemoteReaderCount);
    EXPECT_EQ(w1.heartbeatCount, w2.heartbeatCount);
    EXPECT_EQ(0, memcmp(&before.unicastDestinationWR[0], &after.unicastDestinationWR[0], sizeof(VRAKWeakReference)));
    EXPECT_EQ(0, memcmp(&before.unicastLocatorWR[0], &after.unicastLocatorWR[0], sizeof(VRAKWeakReference)));
    EXPECT_EQ(2, after.unicastEncapsulation[0]);
    EXPECT_EQ(3, after.filterIndex);
    EXPECT_EQ(1, after.expectsVirtualHeartbeat);
    // A re-assertion that takes the destination again without giving back the old use would leave
    // 2 here and keep the destination alive after the reader's removal.
    EXPECT_EQ(1, statsRecords(OID)[0].refCount) << "a kept destination counts its reader once";
    EXPECT_EQ(1, locatorRecords(OID)[0].rw.refcount);
    EXPECT_EQ(1, calls_.newPairs);
}

TEST_F(SrWriterServiceRemoteReaderTest, ReassertingWithOtherLocatorsReplacesThemAndTheirMessageSize)
{
    // A second transport whose largest message is 1400 instead of 9216. It is installed and given
    // its default routes before the writer is created, so that the writer can reach locators of
    // kind 0x7E58.
    faketransport::Fake *small = fake(0x7E58, "small", {}, 32, 1400);
    install(small, "small");
    ASSERT_EQ(1, ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_));
    const VRAKWeakReference wr = writerWithDefaults(OID);
    ReaderProperty p;
    p.unicast({fakeLocator("10.0.0.5", 7411)});
    ASSERT_EQ(1, assertReader(wr, READER_A, p));
    COMMENDSrWriterServiceRemoteReaderRW r;
    ASSERT_TRUE(readerRecord(OID, READER_A, &r));
    // Kept for the check after the move, when the record already holds the new destination and no
    // longer tells of the old one.
    const VRAKWeakReference old = r.unicastDestinationWR[0];
    EXPECT_EQ(9216u, r.unicastMessageSizeMax);

    ReaderProperty moved;
    moved.unicast({kindLocator(0x7E58, "10.0.0.6", 7412)});
    logtest::captured().clear();
    ASSERT_EQ(1, assertReader(wr, READER_A, moved)) << cfgtest::allLogged();
    ASSERT_TRUE(readerRecord(OID, READER_A, &r));
    EXPECT_EQ(1u, r.unicastLocatorCount);
    EXPECT_FALSE(destinationAlive(old));
    EXPECT_TRUE(destinationAlive(r.unicastDestinationWR[0]));
    // Moving from the transport with 9216 to the one with 1400 has to lower the limit. A size
    // remembered from the old locator would let messages grow beyond what the new transport
    // carries.
    EXPECT_EQ(1400u, r.unicastMessageSizeMax) << "the size the old locator implied goes with it";
    EXPECT_EQ(1, logtest::countLogged("deleted for remote reader"));
    EXPECT_EQ(1, logtest::countLogged("added to remote reader"));
    const auto locators = locatorRecords(OID);
    ASSERT_EQ(1u, locators.size());
    EXPECT_EQ(1400u, locators[0].rw.destinationMessageSizeMax);
    EXPECT_EQ(1u, statsRecords(OID).size());
    // The old locator's pair and the new one were each reported as new, and only the old one has
    // been deleted so far.
    EXPECT_EQ(2, calls_.newPairs);
    EXPECT_EQ(1, calls_.deletedPairs);

    /* Back to no reachable locator at all: the size goes too. */
    ReaderProperty none;
    // An assertion without any locator succeeds and keeps the reader, but takes the last
    // destination away. The limit becomes 0 because no locator is left to imply one.
    ASSERT_EQ(1, assertReader(wr, READER_A, none));
    ASSERT_TRUE(readerRecord(OID, READER_A, &r));
    EXPECT_EQ(0u, r.unicastLocatorCount);
    EXPECT_EQ(0u, r.unicastMessageSizeMax);
    EXPECT_TRUE(locatorRecords(OID).empty());
    EXPECT_TRUE(statsRecords(OID).empty());
}

TEST_F(SrWriterServiceRemoteReaderTest, ReassertingMovesAReaderBetweenMulticastAndUnicast)
{
    fake_->parent.multicastInterfaceAvailable = 1;
    const VRAKWeakReference wr = writerWithDefaults(OID);
    ReaderProperty both;
    both.unicast({fakeLocator("10.0.0.5", 7411)});
    both.multicast({fakeLocator("239.255.0.1", 7401)});
    ASSERT_EQ(1, assertReader(wr, READER_A, both));
    COMMENDSrWriterServiceRemoteReaderRW r;
    ASSERT_TRUE(readerRecord(OID, READER_A, &r));
    const VRAKWeakReference multicast = r.multicastDestinationWR;

    /* The same multicast locator again: nothing changes. */
    ASSERT_EQ(1, assertReader(wr, READER_A, both));
    ASSERT_TRUE(readerRecord(OID, READER_A, &r));
    EXPECT_EQ(0, memcmp(&multicast, &r.multicastDestinationWR, sizeof multicast));

    // Drops the multicast locator while the unicast one stays. The unicast destination existed all
    // along, but its locator record did not, so the re-assertion has to create that record and
    // remove the multicast one.
    ReaderProperty unicastOnly;
    unicastOnly.unicast({fakeLocator("10.0.0.5", 7411)});
    logtest::captured().clear();
    ASSERT_EQ(1, assertReader(wr, READER_A, unicastOnly)) << cfgtest::allLogged();
    EXPECT_EQ(1, logtest::countLogged("has stopped having addressable multicast locators"));
    EXPECT_FALSE(destinationAlive(multicast));
    ASSERT_TRUE(readerRecord(OID, READER_A, &r));
    EXPECT_FALSE(COMMENDSrWriterService_isValidWeakReference(&r.multicastDestinationWR));
    EXPECT_TRUE(COMMENDSrWriterService_isValidWeakReference(&r.unicastLocatorWR[0]))
        << "served by unicast now, with a unicast locator record";
    auto locators = locatorRecords(OID);
    ASSERT_EQ(1u, locators.size());
    EXPECT_EQ(0, locators[0].key.isMulticast);
    COMMENDSrWriterServiceWriterRW w;
    ASSERT_TRUE(writerRecord(OID, nullptr, &w));
    EXPECT_EQ(0, w.multicastLocatorCount);
    EXPECT_EQ(0, VRAKInlineList_getSize(&w.unicastPendingAckList)) << "it owes no acknowledgement yet";
    EXPECT_EQ(0, VRAKInlineList_getSize(&w.multicastReaderList));

    ReaderProperty moved;
    moved.unicast({fakeLocator("10.0.0.5", 7411)});
    // A different group address from the first one, so the reader cannot come back to leftovers of
    // the old multicast records; their destination was already checked to be dead.
    moved.multicast({fakeLocator("239.255.0.9", 7401)});
    logtest::captured().clear();
    ASSERT_EQ(1, assertReader(wr, READER_A, moved)) << cfgtest::allLogged();
    EXPECT_EQ(1, logtest::countLogged("has gained addressable multicast locators"));
    ASSERT_TRUE(readerRecord(OID, READER_A, &r));
    EXPECT_TRUE(COMMENDSrWriterService_isValidWeakReference(&r.multicastLocatorWR));
    EXPECT_FALSE(COMMENDSrWriterService_isValidWeakReference(&r.unicastLocatorWR[0]))
        << "the unicast record goes when multicast serves the reader again";
    locators = locatorRecords(OID);
    ASSERT_EQ(1u, locators.size());
    EXPECT_EQ(1, locators[0].key.isMulticast);
    ASSERT_TRUE(writerRecord(OID, nullptr, &w));
    EXPECT_EQ(1, VRAKInlineList_getSize(&w.multicastReaderList));
    ASSERT_EQ(1, ws()->removeRemoteReader(ws(), OID, &READER_A, worker_));
    EXPECT_TRUE(locatorRecords(OID).empty());
    // After a way from multicast to unicast and back, one removal must still clear everything. A
    // count taken twice or not given back during a move would leave a record here.
    EXPECT_TRUE(statsRecords(OID).empty());
}

/* ---- Starting point, heartbeats and acknowledgement modes -------------------------- */

TEST_F(SrWriterServiceRemoteReaderTest, ALateJoinerStartsAtTheFirstSampleWithOneEvent)
{
    // The history runs from 3 to 10 and acknowledgement is open from 6. A reader that wants the
    // history starts at 3, has 10 as its target, and counts as below the first unacknowledged
    // sample because 3 is less than 6.
    const VRAKSequenceNumber first = {0, 3}, last = {0, 10}, firstUnacked = {0, 6};
    VRAKWeakReference wr;
    COMMENDSrWriterServiceWriterProperty wp = defaults();
    wp.initialHeartbeatEpoch = 20;
    ASSERT_EQ(1, create(OID, &wp, &wr, &first, &last, &firstUnacked));
    ReaderProperty p;
    p.unicast({fakeLocator("10.0.0.5", 7411)});
    p.p.durabilityKind = 1;
    // Clears what creating the writer posted, so the single late-joiner event counted below comes
    // from the assertion.
    events_.posts.clear();
    ASSERT_EQ(1, assertReader(wr, READER_A, p)) << cfgtest::allLogged();
    COMMENDSrWriterServiceRemoteReaderRW r;
    ASSERT_TRUE(readerRecord(OID, READER_A, &r));
    EXPECT_EQ(3u, r.lowestUnackedSn.low);
    EXPECT_NE(0u, r.readerStateFlags & COMMEND_SRW_READER_STATE_LATE_JOINER);
    EXPECT_EQ(1, r.lateJoinerHeartbeatNeeded);
    EXPECT_EQ(0, r.lateJoinerCaughtUp);
    EXPECT_EQ(10u, r.lateJoinerTargetSn.low);
    EXPECT_EQ(1, calls_.queueUpdates);
    auto posts = postsTo(service_->sendLateJoinerHeartbeatListener);
    ASSERT_EQ(1u, posts.size());
    EXPECT_EQ(COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH, posts[0].cookieLength);
    // The event carries its cookie as plain bytes, so it is copied into a typed variable before
    // its fields are read.
    COMMENDSrWriterServiceHeartbeatCookie cookie;
    memcpy(&cookie, posts[0].cookie.u.bytes, sizeof cookie);
    EXPECT_EQ(0, memcmp(&cookie.writerWR, &wr, sizeof wr));
    EXPECT_EQ(1, cookie.heartbeatEventEpoch);
    EXPECT_EQ(0, posts[0].time.sec) << "at once";
    EXPECT_EQ("ASSERT REMOTE DR 0x%08X", posts[0].activity);
    COMMENDSrWriterServiceWriterRW w;
    ASSERT_TRUE(writerRecord(OID, nullptr, &w));
    EXPECT_EQ(1, w.lateJoinerHeartbeatPending);
    // One past the last sample: 10 + 1 = 11.
    EXPECT_EQ(11u, w.lateJoinerVirtualSn.low);
    EXPECT_EQ(1, w.remoteReadersBelowFirstUnackedSn);
    ASSERT_EQ(1u, port_.messages.size());
    EXPECT_EQ(gentest::hex(preemptiveHeartbeat(READER_A, OID, 3, 10, 21)), gentest::hex(port_.messages[0]))
        << "the whole history is announced";

    // The posts are not cleared before the second reader joins, so a total of one means that B
    // found the event still pending and posted none of its own.
    ASSERT_EQ(1, assertReader(wr, READER_B, p));
    EXPECT_EQ(1u, postsTo(service_->sendLateJoinerHeartbeatListener).size()) << "one event serves both";
}

TEST_F(SrWriterServiceRemoteReaderTest, ALateJoinerWithoutPositiveAcksGetsADeadlineOnlyWithSamples)
{
    const VRAKSequenceNumber first = {0, 1};
    // Two writers, one without samples (last 0, before first 1) and one with samples 1 to 10.
    // Shifting lastLow by eight bits gives the second its own object id, 0xBC2 beside 0x1C2, so
    // both can exist in the same tables.
    for (uint32_t lastLow : {0u, 10u}) {
        const VRAKSequenceNumber last = {0, lastLow};
        const uint32_t oid = OID + (lastLow << 8);
        VRAKWeakReference wr;
        COMMENDSrWriterServiceWriterProperty wp = defaults();
        ASSERT_EQ(1, create(oid, &wp, &wr, &first, &last));
        ReaderProperty p;
        p.unicast({fakeLocator("10.0.0.5", 7411)});
        p.p.durabilityKind = 1;
        p.p.noPositiveAcks = 1;
        // A fixed time makes the deadline predictable. It is set before the assertion, which
        // derives the deadline from it.
        time_.now = ORXNtpTime{500, 0};
        ASSERT_EQ(1, assertReader(wr, READER_A, p));
        COMMENDSrWriterServiceRemoteReaderRW r;
        COMMENDSrWriterServiceWriterRW w;
        ASSERT_TRUE(readerRecord(oid, READER_A, &r));
        ASSERT_TRUE(writerRecord(oid, nullptr, &w));
        if (lastLow == 0) {
            EXPECT_EQ(0, r.lateJoinerHeartbeatNeeded);
            EXPECT_EQ(0, r.lateJoinerDeadline.sec);
        } else {
            // The deadline is 500 seconds plus the sample keep duration found in the writer's
            // record, so the expectation follows the defaults instead of repeating a number.
            // Without samples there is nothing to wait for, and the deadline stays 0.
            ORXNtpTime expected;
            ORXNtpTime_add(&expected, &time_.now, &w.sampleKeepDuration);
            EXPECT_EQ(1, r.lateJoinerHeartbeatNeeded);
            EXPECT_EQ(expected.sec, r.lateJoinerDeadline.sec);
            EXPECT_EQ(expected.frac, r.lateJoinerDeadline.frac);
        }
        EXPECT_EQ(1, w.noPositiveAckReaderCount);
    }
}

// One row of the preemptive heartbeat: how far the writer has got, two writer settings and the
// submessage id expected on the wire, with 0 for a row in which nothing is sent.
struct HeartbeatCase {
    const char *name;
    uint32_t lastSn;
    int32_t batch, disable;
    uint8_t id;
};
void PrintTo(const HeartbeatCase &c, std::ostream *os) { *os << c.name; }

// The volatile reader gets an empty range in each row that sends: last 0 gives first 1 and last 0,
// and last 10 gives first 11 and last 10. The batch writer announces the same range in a
// submessage of another kind, 0x19.
const HeartbeatCase kHeartbeatCases[] = {
    {"NothingWrittenYet", 0, 0, 0, 0x07},
    {"TenWritten", 10, 0, 0, 0x07},
    {"BatchWriter", 10, 1, 0, 0x19},
    {"Disabled", 10, 0, 1, 0},
};

class PreemptiveHeartbeat : public RemoteReaderFixture, public ::testing::WithParamInterface<HeartbeatCase> {};

TEST_P(PreemptiveHeartbeat, AnnouncesNothingToFetchToAVolatileReader)
{
    const HeartbeatCase &c = GetParam();
    const VRAKSequenceNumber first = {0, 1}, last = {0, c.lastSn};
    VRAKWeakReference wr;
    COMMENDSrWriterServiceWriterProperty wp = defaults();
    wp.disablePreemptiveHeartbeat = c.disable;
    wp.batchMode = c.batch;
    wp.initialHeartbeatEpoch = 4;
    ASSERT_EQ(1, create(OID, &wp, &wr, &first, &last));
    ReaderProperty p;
    p.unicast({fakeLocator("10.0.0.5", 7411)});
    ASSERT_EQ(1, assertReader(wr, READER_A, p));
    COMMENDSrWriterServiceRemoteReaderRW r;
    COMMENDSrWriterServiceWriterRW w;
    ASSERT_TRUE(readerRecord(OID, READER_A, &r));
    ASSERT_TRUE(writerRecord(OID, nullptr, &w));
    // Holds for the disabled row too: the reader's starting point is set whether or not a
    // heartbeat announces it.
    EXPECT_EQ(c.lastSn + 1, r.lowestUnackedSn.low);
    if (c.disable) {
        EXPECT_TRUE(port_.messages.empty());
        // Without a heartbeat the count stays at its initial 4; the rows that send one end at 5,
        // and that number is also on the wire.
        EXPECT_EQ(4, w.heartbeatCount);
        return;
    }
    ASSERT_EQ(1u, port_.messages.size());
    EXPECT_EQ(5, w.heartbeatCount);
    Bytes expected = preemptiveHeartbeat(READER_A, OID, c.lastSn + 1, c.lastSn, 5);
    if (c.id == 0x19) {
        /* HEARTBEAT_BATCH: the virtual pair after the SNs (first virtual
         * after the last, as for a volatile reader). */
        expected = gentest::rtpsHeader();
        // The body grows from 28 to 44 octets by one more pair of sequence numbers, 2 x 8 = 16.
        // For last 10 the four numbers are 11, 10, 11, 10, followed by the count 5.
        gentest::putHeader(expected, 0x0E, 0x01, 12, true);
        gentest::putBE32(expected, READER_A.hostId);
        gentest::putBE32(expected, READER_A.appId);
        gentest::putBE32(expected, READER_A.instanceId);
        gentest::putHeader(expected, 0x19, 0x01 | 0x02, 44, true);
        gentest::putBE32(expected, READER_A.objectId);
        gentest::putBE32(expected, OID);
        gentest::putSn(expected, 0, c.lastSn + 1, true);
        gentest::putSn(expected, 0, c.lastSn, true);
        gentest::putSn(expected, 0, c.lastSn + 1, true);
        gentest::putSn(expected, 0, c.lastSn, true);
        gentest::put32(expected, 5, true);
    }
    EXPECT_EQ(gentest::hex(expected), gentest::hex(port_.messages[0]));
}

INSTANTIATE_TEST_SUITE_P(Creation, PreemptiveHeartbeat, ::testing::ValuesIn(kHeartbeatCases),
                         [](const ::testing::TestParamInfo<HeartbeatCase> &i) { return std::string(i.param.name); });

TEST_F(SrWriterServiceRemoteReaderTest, TheAckModeListenerHearsEveryChangeOfTheMix)
{
    // Both readers use the same locator, so their destinations are shared and the listener's calls
    // come from the acknowledgement modes alone.
    const VRAKWeakReference wr = writerWithDefaults(OID);
    ReaderProperty positive, silent;
    positive.unicast({fakeLocator("10.0.0.5", 7411)});
    silent.unicast({fakeLocator("10.0.0.5", 7411)});
    silent.p.noPositiveAcks = 1;
    using Flags = std::pair<int32_t, int32_t>;
    /* Alone, a reader without positive acknowledgements. */
    ASSERT_EQ(1, assertReader(wr, READER_B, silent));
    ASSERT_EQ(1, ws()->removeRemoteReader(ws(), OID, &READER_B, worker_));
    // The last entry, with both flags 0, shows that the listener also hears when the writer is
    // left without readers.
    EXPECT_EQ((std::vector<Flags>{{0, 1}, {0, 0}}), calls_.ackModes);
    /* Beside a positively acknowledging one. */
    calls_.ackModes.clear();
    ASSERT_EQ(1, assertReader(wr, READER_A, positive));
    ASSERT_EQ(1, assertReader(wr, READER_B, silent));
    ASSERT_EQ(1, ws()->removeRemoteReader(ws(), OID, &READER_B, worker_));
    // The listener is told of the second reader's arrival and of its departure. The flags describe
    // the whole set of readers after each change and not the reader that caused it.
    EXPECT_EQ((std::vector<Flags>{{1, 0}, {1, 1}, {1, 0}}), calls_.ackModes);
    COMMENDSrWriterServiceWriterRW w;
    ASSERT_TRUE(writerRecord(OID, nullptr, &w));
    EXPECT_EQ(0, w.noPositiveAckReaderCount);
    EXPECT_EQ(1, w.activeRemoteReaderCount);
}

/* ---- Failures and the writer's end ------------------------------------------------ */

TEST_F(SrWriterServiceRemoteReaderTest, AFailedPreemptiveHeartbeatLeavesNothingOfTheReader)
{
    // The reader has a unicast and a multicast locator, so undoing its creation has to cover the
    // group, both destinations, the shared locator record and the statistics.
    fake_->parent.multicastInterfaceAvailable = 1;
    const VRAKWeakReference wr = writerWithDefaults(OID);
    ReaderProperty p;
    p.unicast({fakeLocator("10.0.0.5", 7411)});
    p.multicast({fakeLocator("239.255.0.1", 7401)});
    ASSERT_EQ(1, assertReader(wr, READER_A, p));
    COMMENDSrWriterServiceWriterRW before, after;
    // The writer, its locator records and its statistics are copied with only reader A present.
    // After the failed assertion of B they must read the same, since B shares each of these
    // records with A.
    ASSERT_TRUE(writerRecord(OID, nullptr, &before));
    const auto locatorsBefore = locatorRecords(OID);
    const auto statsBefore = statsRecords(OID);

    // The port refuses to send, so the assertion fails at a point where shared counts may already
    // have been raised for B. Sending is allowed again right after, so that the checks and the
    // removal below run under normal conditions.
    port_.sendOk = false;
    calls_.ackModes.clear();
    EXPECT_EQ(0, assertReader(wr, READER_B, p));
    port_.sendOk = true;
    COMMENDSrWriterServiceRemoteReaderRW b;
    EXPECT_FALSE(readerRecord(OID, READER_B, &b));
    ASSERT_TRUE(writerRecord(OID, nullptr, &after));
    EXPECT_EQ(before.activeRemoteReaderCount, after.activeRemoteReaderCount);
    EXPECT_EQ(before.remoteReadersAtFirstUnackedSn, after.remoteReadersAtFirstUnackedSn);
    EXPECT_EQ(before.remoteReadersBelowFirstUnackedSn, after.remoteReadersBelowFirstUnackedSn);
    EXPECT_EQ(before.multicastLocatorCount, after.multicastLocatorCount);
    EXPECT_EQ(1, VRAKInlineList_getSize(&after.multicastReaderList));
    const auto locatorsAfter = locatorRecords(OID);
    ASSERT_EQ(locatorsBefore.size(), locatorsAfter.size());
    EXPECT_EQ(locatorsBefore[0].rw.refcount, locatorsAfter[0].rw.refcount);
    const auto statsAfter = statsRecords(OID);
    ASSERT_EQ(statsBefore.size(), statsAfter.size());
    for (size_t i = 0; i < statsAfter.size(); ++i) EXPECT_EQ(statsBefore[i].refCount, statsAfter[i].refCount);
    EXPECT_EQ(1u, interpreterRows().size()) << "only the first reader is registered";
    EXPECT_EQ(1, recordCount(COMMEND_SRW_TABLE_GROUP));

    /* The first reader alone holds the destinations: removing it frees them. */
    COMMENDSrWriterServiceRemoteReaderRW a;
    // The counts alone cannot show a sender reference that B took and did not return. That both
    // destinations die with reader A proves that there was none.
    ASSERT_TRUE(readerRecord(OID, READER_A, &a));
    ASSERT_EQ(1, ws()->removeRemoteReader(ws(), OID, &READER_A, worker_));
    EXPECT_FALSE(destinationAlive(a.unicastDestinationWR[0]));
    EXPECT_FALSE(destinationAlive(a.multicastDestinationWR));
}

TEST_F(SrWriterServiceRemoteReaderTest, DestroyingTheWriterReleasesItsReaders)
{
    fake_->parent.multicastInterfaceAvailable = 1;
    const VRAKWeakReference wr = writerWithDefaults(OID);
    ReaderProperty p;
    p.unicast({fakeLocator("10.0.0.5", 7411)});
    p.multicast({fakeLocator("239.255.0.1", 7401)});
    ReaderProperty q;
    // The second reader has a unicast address of its own, so the writer holds both a multicast and
    // a unicast locator record when it is destroyed.
    q.unicast({fakeLocator("10.0.0.7", 7411)});
    ASSERT_EQ(1, assertReader(wr, READER_A, p));
    ASSERT_EQ(1, assertReader(wr, READER_B, q));
    COMMENDSrWriterServiceRemoteReaderRW a, b;
    // The readers are not removed beforehand, so destroying the writer has to do it. Their records
    // are copied now because the destination references are needed after the records have gone.
    ASSERT_TRUE(readerRecord(OID, READER_A, &a));
    ASSERT_TRUE(readerRecord(OID, READER_B, &b));
    ASSERT_EQ(1, ws()->destroyWriter(ws(), OID, worker_)) << cfgtest::allLogged();
    cleanup();
    EXPECT_FALSE(destinationAlive(a.unicastDestinationWR[0]));
    EXPECT_FALSE(destinationAlive(a.multicastDestinationWR));
    EXPECT_FALSE(destinationAlive(b.unicastDestinationWR[0]));
    EXPECT_TRUE(interpreterRows().empty());
    // Starts at table 0 and so includes the writer's own records, unlike the check after a refused
    // reader, where the writer lives on.
    for (int t = 0; t < COMMEND_SRW_TABLE_COUNT; ++t) EXPECT_EQ(0, recordCount((COMMENDSrWriterServiceTable)t)) << t;
}

TEST_F(SrWriterServiceRemoteReaderTest, AJoiningReaderMakesTheReadersThereLearnTheUnannouncedRange)
{
    VRAKWeakReference wr;
    COMMENDSrWriterServiceWriterProperty wp = defaults(); /* pushOnWrite */
    ASSERT_EQ(1, create(OID, &wp, &wr));
    ReaderProperty p;
    p.unicast({fakeLocator("10.0.0.5", 7411)});
    ASSERT_EQ(1, assertReader(wr, READER_A, p));
    /* Samples 1 to 5 written while none was announced to the destination. */
    changeWriter(OID, [](COMMENDSrWriterServiceWriterRW *w) { w->lastSn = VRAKSequenceNumber{0, 5}; });
    // Discards reader A's own preemptive heartbeat. It used heartbeat count 1, which is why B's
    // carries 2.
    port_.messages.clear();
    ASSERT_EQ(1, assertReader(wr, READER_B, p)) << cfgtest::allLogged();
    ASSERT_EQ(2u, port_.messages.size()) << "the GAP, then B's preemptive heartbeat";
    /* The GAP message: INFO_DST to A, then GAP (0x08) from the writer to A
     * for 1 up to 6. */
    const Bytes &gap = port_.messages[0];
    Bytes expectedHead = gentest::rtpsHeader();
    gentest::putHeader(expectedHead, 0x0E, 0x01, 12, true);
    gentest::putBE32(expectedHead, READER_A.hostId);
    gentest::putBE32(expectedHead, READER_A.appId);
    gentest::putBE32(expectedHead, READER_A.instanceId);
    ASSERT_GT(gap.size(), expectedHead.size() + 24);
    EXPECT_EQ(gentest::hex(expectedHead), gentest::hex(Bytes(gap.begin(), gap.begin() + (long)expectedHead.size())));
    const size_t at = expectedHead.size();
    EXPECT_EQ(0x08, gap[at]) << "a GAP";
    Bytes ids;
    // These 24 octets follow the 4-octet submessage header: reader id, writer id, gapStart 1 and
    // list base 6. A GAP declares the numbers from gapStart up to just before the base irrelevant,
    // here 1 to 5. The header's flags and length and what follows the base are not compared.
    gentest::putBE32(ids, READER_A.objectId);
    gentest::putBE32(ids, OID);
    gentest::putSn(ids, 0, 1, true); /* gapStart */
    gentest::putSn(ids, 0, 6, true); /* the list's base: up to 5 */
    EXPECT_EQ(gentest::hex(ids), gentest::hex(Bytes(gap.begin() + (long)at + 4, gap.begin() + (long)at + 4 + 24)));
    EXPECT_EQ(gentest::hex(preemptiveHeartbeat(READER_B, OID, 6, 5, 2)), gentest::hex(port_.messages[1]));
    const auto locators = locatorRecords(OID);
    ASSERT_EQ(1u, locators.size());
    // Had the record stayed at 0, the next joining reader would cause the same GAP again.
    EXPECT_EQ(5u, locators[0].rw.highestSnAnnounced.low) << "moved up to the writer's after the GAP";
    EXPECT_EQ(5u, locators[0].rw.highestSnSent.low);
}

/* A write puts every reader without a multicast locator back on the list of
 * readers owing an acknowledgement, one that no locator record reaches too;
 * a removed reader and one whose creation was undone are not reached (the
 * address sanitizer sees a record left behind). */
TEST_F(SrWriterServiceRemoteReaderTest, AWriteListsEveryReaderLeftAndNoneGone)
{
    const MIGRtpsGuid READER_C = {0x01010101, 0x02020202, 0x03030303, 0x00000307};
    const VRAKWeakReference wr = writerWithDefaults(OID);
    ReaderProperty unreachable;
    unreachable.unicast({kindLocator(0x4444, "10.9.9.9", 7411)});
    ReaderProperty reachable;
    reachable.unicast({fakeLocator("10.0.0.7", 7411)});
    VRAKWeakReference readerA = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
    // The listener still accepts unreachable locators here, so reader A is created without a
    // single locator record. It can therefore be reached through the writer's list of readers but
    // not through its locators.
    ASSERT_EQ(1, assertReader(wr, READER_A, unreachable, nullptr, &readerA)) << cfgtest::allLogged();
    ASSERT_EQ(1, assertReader(wr, READER_B, reachable)) << cfgtest::allLogged();
    // From here on the listener refuses, so the same property that worked for A makes the creation
    // of C fail and be undone.
    calls_.unreachableAnswer = 0;
    ASSERT_EQ(0, assertReader(wr, READER_C, unreachable)) << "its creation is undone";
    ASSERT_EQ(1, ws()->removeRemoteReader(ws(), OID, &READER_B, worker_)) << cfgtest::allLogged();

    /* Reader A acknowledged everything: off the writer's lists. */
    VRAKCursor *c = nullptr;
    // The cursor leads to the record in the table itself. A copy, as readerRecord gives, would not
    // do, because taking the reader off the writer's lists changes the list node inside the
    // record.
    ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->remoteReaderCursor[3], &c, nullptr, worker_));
    ASSERT_EQ(1, VRAKCursor_gotoWeakReference(c, nullptr, &readerA));
    auto *a = (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(c, nullptr);
    VRAKCursor_finish(c);
    ASSERT_NE(a, nullptr);
    const VRAKInlineList *pending = nullptr;
    // The address of the live list is noted together with the change. It cannot be taken from
    // writerRecord, whose result is a copy with a list at another address.
    changeWriter(OID, [&](COMMENDSrWriterServiceWriterRW *w) {
        COMMENDSrWriterService_removeRemoteReaderFromWriterLists(a, w);
        pending = &w->unicastPendingAckList;
    });

    writeFirstSample(wr);

    COMMENDSrWriterServiceRemoteReaderRW r;
    ASSERT_TRUE(readerRecord(OID, READER_A, &r));
    // The node points to the list it is on, so this proves that the write put reader A back on the
    // pending list and not on another one.
    EXPECT_EQ(pending, r.writerListNode.inlineList) << "reader A owes the sample";
    COMMENDSrWriterServiceWriterRW w;
    ASSERT_TRUE(writerRecord(OID, nullptr, &w));
    // One entry each, although three readers were asserted: B was removed and C undone, and
    // neither may remain on the pending list or on the list of reader records.
    EXPECT_EQ(1, VRAKInlineList_getSize(&w.unicastPendingAckList)) << "reader A only";
    EXPECT_EQ(1, VRAKInlineList_getSize(&w.readerRecordList));
}

/* The writer's list of its locator records, which a write walks, holds the
 * records of the table and only those, in the table's order: after readers
 * whose locators come in no order (one of them by multicast), a removal
 * and an undone creation; a write then reaches every record in use (the
 * address sanitizer sees a record left on the list after its removal). */
TEST_F(SrWriterServiceRemoteReaderTest, TheWritersLocatorListFollowsTheTable)
{
    const MIGRtpsGuid READER_C = {0x01010101, 0x02020202, 0x03030303, 0x00000307};
    fake_->parent.multicastInterfaceAvailable = 1;
    const VRAKWeakReference wr = writerWithDefaults(OID);
    ReaderProperty a;
    // The addresses are out of order within a reader and between readers, so a list that merely
    // appends new records would differ from the table's sorted order.
    a.unicast({fakeLocator("10.0.0.9", 7411), fakeLocator("10.0.0.3", 7411)});
    ReaderProperty b;
    b.unicast({fakeLocator("10.0.0.7", 7411), fakeLocator("10.0.0.1", 7411)});
    b.multicast({fakeLocator("239.255.0.1", 7401)});
    ReaderProperty c;
    c.unicast({fakeLocator("10.0.0.2", 7411), kindLocator(0x4444, "10.9.9.9", 7411)});
    ASSERT_EQ(1, assertReader(wr, READER_A, a)) << cfgtest::allLogged();
    ASSERT_EQ(1, assertReader(wr, READER_B, b)) << cfgtest::allLogged();
    calls_.unreachableAnswer = 0;
    ASSERT_EQ(0, assertReader(wr, READER_C, c)) << "its creation is undone";
    ASSERT_EQ(1, ws()->removeRemoteReader(ws(), OID, &READER_A, worker_)) << cfgtest::allLogged();
    ReaderProperty d;
    // Reader A returns with addresses other than those it left with. Together with reader B's
    // multicast record this gives the three records expected below.
    d.unicast({fakeLocator("10.0.0.8", 7411), fakeLocator("10.0.0.4", 7411)});
    ASSERT_EQ(1, assertReader(wr, READER_A, d)) << cfgtest::allLogged();

    /* The table's records of the writer, in its order. */
    struct Record {
        // Key and reference are both kept: the key shows that the order is right, and the
        // reference that the list entry is this very record and not a stale one with an equal key.
        COMMENDWriterServiceLocatorKey key;
        VRAKWeakReference wr;
    };
    std::vector<Record> table;
    VRAKCursor *cursor = nullptr;
    ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->locatorCursor[2], &cursor, nullptr, worker_));
    // The cursor is placed before the first record, so the first step of the loop reaches it. The
    // key is copied in each round because the cursor moves on, and records of other writers are
    // skipped.
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        Record r;
        memcpy(&r.key, VRAKCursor_getKeyFnc(cursor), sizeof r.key);
        ASSERT_EQ(1, VRAKCursor_getWeakReference(cursor, nullptr, &r.wr));
        if (r.key.writerOid == OID) table.push_back(r);
    }
    VRAKCursor_finish(cursor);
    ASSERT_EQ(3u, table.size()) << "reader A's two unicast records and reader B's multicast one";
    // Walks the list inside the writer's live record and compares it place by place with the
    // table. The bound is checked before the index is used, so a list that is too long fails
    // instead of reading past the vector; a failed ASSERT leaves only this lambda.
    changeWriter(OID, [&](COMMENDSrWriterServiceWriterRW *w) {
        size_t i = 0;
        for (VRAKInlineListNode *node = VRAKInlineList_getFirst(&w->locatorRecordList); node != nullptr;
             node = VRAKInlineListNode_getNext(node), ++i) {
            const COMMENDWriterServiceLocatorRW *l = zeph::commend::detail::locatorOfRecordNode(node);
            ASSERT_LT(i, table.size()) << "a record the table no longer holds";
            EXPECT_EQ(0, COMMENDWriterServiceLocatorKey_compare(&l->recordKey, &table[i].key)) << "place " << i;
            EXPECT_EQ(0, VRAKWeakReference_compare(&l->recordWR, &table[i].wr)) << "place " << i;
        }
        // The loop alone would accept a list that ends early, so the number of nodes visited is
        // compared as well.
        EXPECT_EQ(table.size(), i) << "a record of the table left off the list";
    });

    writeFirstSample(wr);
    // The write walks the list just checked, so a record missing from it would still show 0 as the
    // highest sample sent instead of 1.
    for (const auto &l : locatorRecords(OID)) {
        EXPECT_EQ(1u, l.rw.highestSnSent.low) << (l.key.isMulticast ? "the multicast record" : "a unicast record");
    }
}

} // namespace
