/* The reliable writer's write path through the real generator: messages
 * gathered by the destination array and split by encapsulation, the
 * filtered route and its content-filter parameter octet for octet, lazy
 * GAPs, piggy-backed HEARTBEATs, the first unacknowledged sequence number
 * and the events of a write; then a write over UDPv4 on loopback read by
 * tshark. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "SrWriterServiceWriteTestSupport.h"
#include "commend/facade/ReceiveBitmap.h"
#include "support/AllocFailureWalk.h"
#include "support/PcapTestSupport.h"
#include "vrak/table/Table.h"

namespace {

using namespace srwtest;
using reliabilitytest::Submessage;

uint32_t le32At(const std::string &b, size_t at)
{
    // Each char goes through uint8_t first. Where char is signed, an octet such as A0 would
    // otherwise widen to FFFFFFA0 and spoil the higher octets. The offset counts from the start of
    // the submessage, its four-octet header included.
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}

/* Entity ids are big-endian on the wire. */
uint32_t be32At(const std::string &b, size_t at)
{
    // Same casts as above with the order reversed: octets 00 00 02 07 give 0x00000207, the entity
    // id of readerGuidOf(1).
    return (uint32_t)(uint8_t)b[at] << 24 | (uint32_t)(uint8_t)b[at + 1] << 16 | (uint32_t)(uint8_t)b[at + 2] << 8 |
           (uint32_t)(uint8_t)b[at + 3];
}

// Leaves only the submessages a test is about. Destination and timestamp submessages come and go
// with the route taken, so tests interested in them look for them with first() or count the raw
// list.
std::vector<uint8_t> idsOf(const std::vector<Submessage> &m)
{
    std::vector<uint8_t> ids;
    for (const Submessage &s : m) {
        if (s.id != 0x0E && s.id != 0x09) ids.push_back(s.id); /* INFO_DST and INFO_TS aside */
    }
    return ids;
}

// The result points into m, so m has to be a named vector if the pointer is used later; on a
// temporary it is good only for a null check in the same expression. Null means no such
// submessage.
const Submessage *first(const std::vector<Submessage> &m, uint8_t id)
{
    for (const Submessage &s : m) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

/* ---- Gathering ------------------------------------------------------------------ */

class SrwGatherTest : public SrWriterServiceWriteFixture, public ::testing::WithParamInterface<int> {
protected:
    // Two destinations per message, the smallest length at which both sharing and splitting can be
    // seen.
    void SetUp() override { SetUpWith(2); }
};

/* N destinations of one encapsulation with two per message: ceil(N / 2)
 * messages, each with its copy of the DATA and of the due HEARTBEAT, all
 * HEARTBEATs of the write with one count. */
TEST_P(SrwGatherTest, DestinationsShareMessagesUpToTheArrayLength)
{
    const int n = GetParam();
    std::vector<VRAKWeakReference> locators;
    for (int i = 0; i < n; ++i) {
        // One locator per reader, so the number of destinations equals the number of readers.
        locators.push_back(addLocator(destinationOf(10 + (uint32_t)i)));
        addReader({readerGuidOf((uint32_t)i), {locators.back()}});
    }
    // Taken before the write because the expected count is relative: the write raises it by one,
    // whatever creation left in it.
    const int32_t heartbeatsBefore = writerRW().heartbeatCount;
    auto s = sample(1);
    ASSERT_EQ(1, write(&s->sample)) << cfgtest::allLogged();

    // Rounds up: 1 and 2 destinations need one message, 3 need two and 5 need three.
    const size_t expected = (size_t)(n + 1) / 2;
    ASSERT_EQ(expected, port_.messages.size());
    const auto messages = sentSubmessages();
    for (size_t i = 0; i < expected; ++i) {
        // The condition before the question mark is the whole "or". With n = 3, message 0 is not
        // the last and has 2 destinations, while message 1 is the last of an odd number and has 1.
        EXPECT_EQ(i + 1 < expected || n % 2 == 0 ? 2 : 1, port_.destinationCounts[i]) << "message " << i;
        EXPECT_EQ((std::vector<uint8_t>{SUBMESSAGE_DATA, SUBMESSAGE_HEARTBEAT}), idsOf(messages[i]));
        const Submessage *hb = first(messages[i], SUBMESSAGE_HEARTBEAT);
        ASSERT_NE(hb, nullptr);
        // Offsets in a HEARTBEAT: header 4, reader id 4, writer id 4, first number at 12 and last
        // number at 20, each with its high word first, so the low word of the last is at 24 and
        // the count at 28.
        EXPECT_EQ((uint32_t)heartbeatsBefore + 1, le32At(hb->bytes, 28)) << "the count of the write's heartbeats";
        EXPECT_EQ(1u, le32At(hb->bytes, 24)) << "last = the destination's newest";
    }
    const COMMENDSrWriterServiceWriterRW rw = writerRW();
    EXPECT_EQ(heartbeatsBefore + 1, rw.heartbeatCount) << "once per write";
    // Counts messages and not destinations: 5 destinations give 3 here, while each destination's
    // own statistics below show 1.
    EXPECT_EQ((int32_t)expected, rw.pushedSampleSendCount);
    EXPECT_EQ(n, VRAKInlineList_getSize(&rw.unicastPendingAckList)) << "every reader owes an acknowledgement";
    EXPECT_EQ((int64_t)expected, rw.writerStatistics.pushed_sample_count);
    for (const VRAKWeakReference &l : locators) {
        const COMMENDWriterServiceLocatorRW record = locator(l);
        // Announced and sent both move to the sample, since it went out whole together with the
        // HEARTBEAT. A lazy GAP on the next write is worked out from these numbers.
        EXPECT_EQ(1u, record.highestSnAnnounced.low);
        EXPECT_EQ(1u, record.highestSnSent.low);
        EXPECT_EQ(50u, record.lastHeartbeatTime.sec);
        const COMMENDWriterServiceMatchedDestinationStatistics d = destinationStatistics(l);
        EXPECT_EQ(1, d.samplesPushedCount);
        EXPECT_EQ(1, d.heartbeatsSentCount);
    }
}

// Less than a full array, exactly full, one more than full, and two full arrays with one left
// over.
INSTANTIATE_TEST_SUITE_P(Counts, SrwGatherTest, ::testing::Values(1, 2, 3, 5),
                         [](const ::testing::TestParamInfo<int> &caseInfo) {
                             return "Destinations" + std::to_string(caseInfo.param);
                         });

/* ---- What a destination accepts ------------------------------------------------ */

/* The sender's destinations unchanged between two writes, or changed by a
 * destination of another record added or removed (each moves the sender's
 * destination epoch). */
enum class SenderChange { NONE, DESTINATION_ADDED, DESTINATION_REMOVED };

struct KeptCapabilityCase {
    const char *name;
    SenderChange change;
};
// Without this, a failing case would be printed as raw bytes instead of by its name.
void PrintTo(const KeptCapabilityCase &c, std::ostream *os) { *os << c.name; }

class SrwKeptCapabilityTest : public SrWriterServiceWriteFixture,
                              public ::testing::WithParamInterface<KeptCapabilityCase> {
protected:
    // Room for four destinations, so the array length plays no part with the single destination
    // used here.
    void SetUp() override { SetUpWith(4); }
};

/* A locator record keeps what its destination accepts while the sender's
 * destinations are unchanged. The port's message size drops to 1400 octets
 * after a first write of a 3000-octet sample (not fragmented): unchanged,
 * the next write builds from the kept size and sends the sample whole;
 * once the sender's destinations changed, it asks again and builds no
 * message above 1400 octets (the sample does not fit and is not sent). */
TEST_P(SrwKeptCapabilityTest, AskedAgainOnceTheSendersDestinationsChange)
{
    const KeptCapabilityCase &c = GetParam();
    const VRAKWeakReference l = addLocator(destinationOf(10));
    addReader({readerGuidOf(1), {l}});
    const ORXNetioLocatorInfo other = netiotest::fakeLocatorInfo("10.0.0.9", 7499);
    VRAKWeakReference otherWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    // The assertion inside returns from the lambda only, which is why each call is wrapped in
    // ASSERT_NO_FATAL_FAILURE: that is what stops the test when the destination could not be
    // added.
    const auto addOther = [&] {
        ASSERT_EQ(1, ORXNetioSender_addDestination(sender_, nullptr, nullptr, nullptr, 0, &otherWR, nullptr, &other, 1,
                                                   worker_));
    };
    // Added before the first write, so the size is kept with this destination already counted. Its
    // removal later is then the only change between the two writes.
    if (c.change == SenderChange::DESTINATION_REMOVED) {
        ASSERT_NO_FATAL_FAILURE(addOther());
    }
    auto first = sample(1, 3000);
    ASSERT_EQ(1, write(&first->sample)) << cfgtest::allLogged();
    ASSERT_EQ(1u, port_.messages.size());
    // One message longer than the payload shows that the sample went out in one piece under the
    // old limit, which the second write is compared with.
    ASSERT_GT(port_.messages[0].size(), 3000u);

    // Lowering the port's limit does not tell the writer anything by itself. Only a change of the
    // sender's destinations makes it ask again, and the Unchanged case depends on that.
    port_.messageSizeMax = 1400;
    if (c.change == SenderChange::DESTINATION_ADDED) {
        ASSERT_NO_FATAL_FAILURE(addOther());
    }
    if (c.change == SenderChange::DESTINATION_REMOVED) {
        ORXNetioSender_removeDestination(sender_, nullptr, &otherWR, worker_);
    }
    const size_t mark = port_.messages.size();
    auto second = sample(2, 3000);
    (void)write(&second->sample);
    // Stays 0 when the second write sends nothing, which is the outcome for both changed cases:
    // 3000 octets do not fit in 1400. This is also why the write's result is not checked.
    size_t largest = 0;
    for (size_t i = mark; i < port_.messages.size(); ++i) largest = std::max(largest, port_.messages[i].size());
    if (c.change == SenderChange::NONE) {
        EXPECT_GT(largest, 3000u) << "built from the kept size";
    } else {
        EXPECT_LE(largest, 1400u) << "built from the size asked again";
    }
    // Only the added destination is still there at this point; in the removed case it is already
    // gone.
    if (c.change == SenderChange::DESTINATION_ADDED) {
        ORXNetioSender_removeDestination(sender_, nullptr, &otherWR, worker_);
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, SrwKeptCapabilityTest,
                         ::testing::Values(KeptCapabilityCase{"Unchanged", SenderChange::NONE},
                                           KeptCapabilityCase{"DestinationAdded", SenderChange::DESTINATION_ADDED},
                                           KeptCapabilityCase{"DestinationRemoved", SenderChange::DESTINATION_REMOVED}),
                         [](const ::testing::TestParamInfo<KeptCapabilityCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* ---- The records a write already found ------------------------------------------ */

/* A write reaches its locators through the writer's list of them and the
 * readers of a writer with a few through its list of reader records; the
 * readers of a writer with more are reopened under the writer's area,
 * through the cursors when the reopen fails: the same outcome every way. A
 * reader removed while its locator still names it is skipped by all of
 * them, and the others are served. */
struct ReopenCase {
    const char *name;
    bool reopenFails;
    bool readerGone;
    uint32_t readers = 3; /* each with a locator of its own; more than 4 are reopened */
};

// The hook is asked about table operations by name and fails just this one. Everything else the
// write does to the tables goes on, which forces the way through the cursors.
int32_t failReopen(const char *operation) { return strcmp(operation, "reopenRecord") == 0 ? 1 : 0; }

class SrwReopenTest : public SrWriterServiceWriteFixture, public ::testing::WithParamInterface<ReopenCase> {
protected:
    void SetUp() override { SetUpWith(2); }
    void TearDown() override
    {
        // The hook is not tied to a fixture, so it has to be taken off here as well: a test that
        // stops early on an assertion would otherwise leave it set for the teardown and for later
        // tests.
        VRAKTable_setFaultHookTestOnly(nullptr);
        SrWriterServiceWriteFixture::TearDown();
    }
};

TEST_P(SrwReopenTest, BookedAndListedRecordsAreTheSameEitherWay)
{
    const ReopenCase &c = GetParam();
    std::vector<VRAKWeakReference> locators;
    std::vector<VRAKWeakReference> readers;
    for (uint32_t i = 0; i < c.readers; ++i) {
        locators.push_back(addLocator(destinationOf(10 + i)));
        readers.push_back(addReader({readerGuidOf(i), {locators.back()}}));
    }
    // Taken out after linking, so locator 1 goes on naming a reader whose record no longer exists.
    if (c.readerGone) removeReaderRecord(readers[1]);
    if (c.reopenFails) VRAKTable_setFaultHookTestOnly(failReopen);
    auto s = sample(1);
    // The result is stored and the hook removed before the assertion, so that a failure cannot
    // leave the test with the hook on. The record helpers below then also work on an undisturbed
    // table.
    const int32_t written = write(&s->sample);
    VRAKTable_setFaultHookTestOnly(nullptr);
    ASSERT_EQ(1, written) << cfgtest::allLogged();

    // Counted from all locators, the one of the gone reader included, because the destination is
    // still served: 3 locators give 2 messages and 5 give 3.
    ASSERT_EQ((c.readers + 1) / 2, port_.messages.size()); /* two destinations a message */
    const COMMENDSrWriterServiceWriterRW rw = writerRW();
    // The gone reader has no record that could owe an acknowledgement, so the list is one shorter
    // in those cases.
    EXPECT_EQ((int32_t)c.readers - (c.readerGone ? 1 : 0), VRAKInlineList_getSize(&rw.unicastPendingAckList));
    for (uint32_t i = 0; i < c.readers; ++i) {
        const COMMENDWriterServiceLocatorRW record = locator(locators[i]);
        EXPECT_EQ(50u, record.lastHeartbeatTime.sec) << i;
        EXPECT_EQ(1, destinationStatistics(locators[i]).samplesPushedCount) << i;
        // The locator checks above hold for locator 1 too, but its reader record is gone and
        // cannot be copied.
        if (c.readerGone && i == 1) continue;
        const COMMENDSrWriterServiceRemoteReaderRW r = reader(readers[i]);
        EXPECT_EQ(1, r.matchedStatistics.pushed_sample_count) << i;
        EXPECT_EQ(1, r.matchedStatistics.sent_heartbeat_count) << i;
        EXPECT_EQ(0, r.heartbeatPending) << "the HEARTBEAT went with the sample";
        // The number is noted although no HEARTBEAT is owed any more: the flag and the number are
        // separate, and only the flag is cleared.
        EXPECT_EQ(1u, r.heartbeatPendingSn.low);
    }
}

// Three readers stay within the writer's list of reader records; five go past the limit of four
// and take the other way. Each is run with and without a failing reopen, and with a reader gone.
INSTANTIATE_TEST_SUITE_P(Ways, SrwReopenTest,
                         ::testing::Values(ReopenCase{"Reopened", false, false}, ReopenCase{"ReopenFails", true, false},
                                           ReopenCase{"ReaderGoneReopened", false, true},
                                           ReopenCase{"ReaderGoneReopenFails", true, true},
                                           ReopenCase{"ManyReadersReopened", false, false, 5},
                                           ReopenCase{"ManyReadersReopenFails", true, false, 5},
                                           ReopenCase{"ManyReadersOneGoneReopenFails", true, true, 5}),
                         [](const ::testing::TestParamInfo<ReopenCase> &caseInfo) { return caseInfo.param.name; });

/* How a write reaches its writer's record: reopened under the area the
 * caller names and holds (through the record the caller keeps between
 * writes, or not), or through the writer cursor when none is named, when
 * the named one is not the writer's, or when the reopen fails. Every way
 * sends, books and moves the writer the same; a writer gone is refused
 * whichever way it is looked for (a kept record of it too), and a writer
 * made again under the same id gets the writes of its own reference. */
struct WriterRecordCase {
    const char *name;
    bool nameArea;
    bool nameWriterArea; /* else the service's area */
    bool reopenFails;
    bool keep = false; /* the caller keeps the writer's record */
};

class SrwWriterRecordTest : public SrWriterServiceWriteFixture, public ::testing::WithParamInterface<WriterRecordCase> {
protected:
    void SetUp() override { SetUpWith(2); }
    void TearDown() override
    {
        VRAKTable_setFaultHookTestOnly(nullptr);
        SrWriterServiceWriteFixture::TearDown();
    }

    /* Writes sn holding the named area around the write, as the
     * presentation layer holds its group's. */
    int32_t writeHolding(uint32_t sn, VRAKExclusiveArea *area)
    {
        // The sample lives only as long as this call, while kept_ belongs to the fixture and
        // carries what one write found over to the next.
        auto s = sample(sn);
        if (area != nullptr) {
            // The area is entered before the write because naming it in the write's arguments says
            // that the caller already holds it. It is left again on every outcome of the write.
            EXPECT_EQ(1, VRAKWorker_enterExclusiveArea(worker_, nullptr, area));
        }
        const int32_t written = write(&s->sample, nullptr, nullptr, area, GetParam().keep ? &kept_ : nullptr);
        if (area != nullptr) VRAKWorker_leaveExclusiveArea(worker_, nullptr, area);
        return written;
    }

    // Starts zeroed, which means that nothing is kept yet. The test reads readWriteArea to see
    // whether a reopen filled it.
    VRAKTableKeptRecord kept_{};
};

TEST_P(SrwWriterRecordTest, EveryWayToTheWriterSendsAndBooksTheSame)
{
    const WriterRecordCase &c = GetParam();
    std::vector<VRAKWeakReference> locators;
    for (uint32_t i = 0; i < 2; ++i) {
        locators.push_back(addLocator(destinationOf(10 + i)));
        addReader({readerGuidOf(i), {locators.back()}});
    }
    // Null when no area is named, the writer's own area, or the service's area as one that is real
    // and held but does not guard the writer.
    VRAKExclusiveArea *area = !c.nameArea ? nullptr : c.nameWriterArea ? writerEa_ : serviceEa_;
    if (c.reopenFails) VRAKTable_setFaultHookTestOnly(failReopen);
    // Two writes on purpose: the first can fill kept_, and the second can then go through it. Both
    // must book the same as without it.
    for (uint32_t sn = 1; sn <= 2; ++sn) ASSERT_EQ(1, writeHolding(sn, area)) << cfgtest::allLogged();
    VRAKTable_setFaultHookTestOnly(nullptr);

    // Two locators fit in one array of two, so each write makes a single message.
    EXPECT_EQ(2u, port_.messages.size()); /* one message to both locators per write */
    const COMMENDSrWriterServiceWriterRW rw = writerRW();
    EXPECT_EQ(2, rw.writeCount);
    EXPECT_EQ(2u, rw.lastSn.low);
    for (const VRAKWeakReference &l : locators) {
        EXPECT_EQ(2, destinationStatistics(l).samplesPushedCount);
        EXPECT_EQ(50u, locator(l).lastHeartbeatTime.sec) << "the time the write was given";
    }
    if (c.keep) {
        // Only the case that names the writer's area and has a working reopen fills the kept
        // record. With the service's area, or with the failing hook, it must stay empty, so that a
        // later write cannot start from a half-found record.
        EXPECT_EQ(c.nameWriterArea && !c.reopenFails, kept_.readWriteArea != nullptr)
            << "a reopen keeps what it found, a refused one nothing";
    }
    // kept_ is deliberately not reset: in the kept cases it still describes the destroyed writer,
    // and the write must find that out and return 0 without sending.
    ASSERT_EQ(1, COMMENDSrWriterService_destroyWriter(&service_->base, oid_, worker_));
    EXPECT_EQ(0, writeHolding(3, area));
    EXPECT_EQ(2u, port_.messages.size());

    COMMENDSrWriterServiceWriterProperty p = defaults();
    // create puts the new writer's reference into writer_, so the next write names the new record
    // while kept_ may still be about the old one. The hook is off since the first two writes, so
    // this also runs normally in the failing-reopen cases.
    ASSERT_EQ(1, create(oid_, &p, &writer_)) << cfgtest::allLogged();
    ASSERT_EQ(1, writeHolding(4, area)) << cfgtest::allLogged();
    const COMMENDSrWriterServiceWriterRW again = writerRW();
    // The count starts over with the new record. A 3 here would mean that the write had landed in
    // the old one.
    EXPECT_EQ(1, again.writeCount) << "the new writer's record took the write";
    EXPECT_EQ(4u, again.lastSn.low);
}

INSTANTIATE_TEST_SUITE_P(Ways, SrwWriterRecordTest,
                         ::testing::Values(WriterRecordCase{"NoAreaNamed", false, false, false},
                                           WriterRecordCase{"WritersAreaNamed", true, true, false},
                                           WriterRecordCase{"AnotherAreaNamed", true, false, false},
                                           WriterRecordCase{"ReopenFails", true, true, true},
                                           WriterRecordCase{"WritersAreaNamedKept", true, true, false, true},
                                           WriterRecordCase{"AnotherAreaNamedKept", true, false, false, true},
                                           WriterRecordCase{"ReopenFailsKept", true, true, true, true}),
                         [](const ::testing::TestParamInfo<WriterRecordCase> &caseInfo) {
                             return caseInfo.param.name;
                         });

class SrwEncapsulationTest : public SrWriterServiceWriteFixture {
protected:
    // Two encapsulations, and an array of four that three destinations cannot fill, so a split can
    // only come from the encapsulation.
    void SetUp() override { SetUpWith(4, 2); }
};

TEST_F(SrwEncapsulationTest, AnotherEncapsulationBeginsAnotherMessage)
{
    // The last two arguments are the encapsulation id and its index in the writer's list: a uses
    // id 1 at index 0, b and c use id 2 at index 1.
    const VRAKWeakReference a = addLocator(destinationOf(10), false, 1, 0);
    const VRAKWeakReference b = addLocator(destinationOf(11), false, 2, 1);
    const VRAKWeakReference c = addLocator(destinationOf(12), false, 2, 1);
    addReader({readerGuidOf(1), {a}});
    addReader({readerGuidOf(2), {b}});
    addReader({readerGuidOf(3), {c}});
    auto s = sample(1);
    ASSERT_EQ(1, write(&s->sample)) << cfgtest::allLogged();
    ASSERT_EQ(2u, port_.messages.size()) << "the array is not full, the encapsulation changes";
    EXPECT_EQ(1, port_.destinationCounts[0]);
    EXPECT_EQ(2, port_.destinationCounts[1]);
}

/* Writes keep the largest sample's bytes for the send-window event. */
TEST_F(SrwEncapsulationTest, WritesKeepTheLargestSampleSize)
{
    const VRAKWeakReference a = addLocator(destinationOf(10), false, 1, 0);
    addReader({readerGuidOf(1), {a}});
    // The largest is in the middle, so the test sees the value both rise from 100 to 300 and not
    // fall back to 200.
    const size_t sizes[] = {100, 300, 200};
    for (uint32_t i = 0; i < 3; ++i) {
        auto s = sample(i + 1, sizes[i]);
        ASSERT_EQ(1, write(&s->sample)) << cfgtest::allLogged();
    }
    EXPECT_EQ(300, writerRW().largestSampleBytes);
}

/* A directed sample goes to its reader's destinations only, unless virtual
 * heartbeats are configured: then every destination gets it. */
TEST_F(SrwEncapsulationTest, DirectedSampleReachesAllWhenVirtualHeartbeatsAreConfigured)
{
    const VRAKWeakReference a = addLocator(destinationOf(10));
    const VRAKWeakReference b = addLocator(destinationOf(11));
    addReader({readerGuidOf(1), {a}});
    addReader({readerGuidOf(2), {b}});
    auto directed = sample(1);
    // Naming a reader in the sample is what makes it directed. Reader 2 sits behind locator b
    // only.
    directed->sample.readerGuid = readerGuidOf(2);
    ASSERT_EQ(1, write(&directed->sample)) << cfgtest::allLogged();
    ASSERT_EQ(1u, port_.messages.size());
    EXPECT_EQ(1, port_.destinationCounts[0]);
    EXPECT_EQ(0u, locator(a).highestSnAnnounced.low) << "the other destination is not told";

    // Changed in the live record between the two writes, so the second runs with destination a
    // still behind by sample 1, and that is what produces the GAP.
    changeWriter(WRITE_OID, [](COMMENDSrWriterServiceWriterRW *rw) { rw->samplesPerVirtualHeartbeat = 5; });
    port_.messages.clear();
    // Cleared together with the messages, as the counts are looked up by message index.
    port_.destinationCounts.clear();
    auto next = sample(2);
    next->sample.readerGuid = readerGuidOf(2);
    ASSERT_EQ(1, write(&next->sample)) << cfgtest::allLogged();
    ASSERT_EQ(2u, port_.messages.size());
    EXPECT_EQ((std::vector<uint8_t>{SUBMESSAGE_GAP}), idsOf(sentSubmessages()[0])) << "sample 1 never went there";
    // The GAP in message 0 goes to a alone; the DATA in message 1 is shared by a and b, although
    // the sample names reader 2.
    EXPECT_EQ(2, port_.destinationCounts[1]);
}

class SrwFragmentTest : public SrWriterServiceWriteFixture {
protected:
    void SetUp() override
    {
        // The lambda captures nothing, which it must not, since SetUpWith takes a plain function
        // pointer.
        SetUpWith(4, 1, [](COMMENDSrWriterServiceWriterProperty *p) { p->fragmentationEnabled = 1; });
    }
};

/* 10 000 octets in fragments of 1 024: fragments 1 to 10 and no more,
 * however many each DATA_FRAG carries. */
TEST_F(SrwFragmentTest, FragmentRunEndsAtTheLastFragment)
{
    const VRAKWeakReference l = addLocator(destinationOf(10));
    addReader({readerGuidOf(1), {l}});
    // At 1400 octets a message has room for one fragment of 1024 but not for two, so the sample
    // needs many messages, and the run has to be carried on correctly from one to the next.
    reliabilitytest::modifyRecord<COMMENDWriterServiceLocatorRW>(
        service_->locatorCursor[2], l, worker_,
        [](COMMENDWriterServiceLocatorRW *rw, VRAKCursor *) { rw->destinationMessageSizeMax = 1400; });
    auto s = sample(1, 10000);
    s->sample.fragmentSize = 1024;
    ASSERT_EQ(1, write(&s->sample)) << cfgtest::allLogged();
    std::vector<uint32_t> covered;
    for (const auto &m : sentSubmessages()) {
        for (const Submessage &f : m) {
            if (f.id != 0x16) continue; /* DATA_FRAG */
            // In a DATA_FRAG the starting fragment number follows the sequence number, at offset
            // 24, and the number of fragments in the submessage is the two octets at 28. Start 3
            // with count 2 covers fragments 3 and 4.
            const uint32_t start = le32At(f.bytes, 24);
            const uint32_t count = (uint32_t)(uint8_t)f.bytes[28] | (uint32_t)(uint8_t)f.bytes[29] << 8;
            for (uint32_t i = 0; i < count; ++i) covered.push_back(start + i);
        }
    }
    std::vector<uint32_t> expected;
    // 10 000 / 1 024 is a little under 9.8, so the tenth fragment is the last and is shorter: 10
    // 000 - 9 * 1 024 = 784 octets.
    for (uint32_t i = 1; i <= 10; ++i) expected.push_back(i);
    // Comparing the lists whole catches a missing fragment, one sent twice, one out of order and
    // one past the end.
    EXPECT_EQ(expected, covered);
    EXPECT_EQ(1024u, (uint32_t)s->sample.fragmentSize);
}

/* ---- Piggy-backed heartbeats ------------------------------------------------------ */

struct CadenceCase {
    const char *name;
    int32_t samplesPerHeartbeat;
    // Indexed by sequence number minus one, so it must have an entry for each of the three writes
    // in the test.
    std::vector<bool> heartbeatInWrite; /* writes 1, 2, 3 */
};
void PrintTo(const CadenceCase &c, std::ostream *os) { *os << c.name; }

class SrwCadenceTest : public SrWriterServiceWriteFixture, public ::testing::WithParamInterface<CadenceCase> {
protected:
    void SetUp() override { SetUpWith(4); }
};

TEST_P(SrwCadenceTest, HeartbeatRidesEveryNthWrite)
{
    const CadenceCase &c = GetParam();
    // Set in the writer's live record before the first write, so the cadence counts from write 1:
    // with 3, writes 1 and 2 go without and write 3 carries the HEARTBEAT.
    changeWriter(WRITE_OID,
                 [&](COMMENDSrWriterServiceWriterRW *rw) { rw->samplesPerPiggybackHeartbeat = c.samplesPerHeartbeat; });
    const VRAKWeakReference l = addLocator(destinationOf(10));
    addReader({readerGuidOf(1), {l}});
    for (uint32_t sn = 1; sn <= 3; ++sn) {
        // Cleared in each round, so that m[0] below is the message of this write and not of the
        // first.
        port_.messages.clear();
        auto s = sample(sn);
        ASSERT_EQ(1, write(&s->sample)) << cfgtest::allLogged();
        ASSERT_FALSE(port_.messages.empty());
        const auto m = sentSubmessages();
        EXPECT_EQ(c.heartbeatInWrite[sn - 1], first(m[0], SUBMESSAGE_HEARTBEAT) != nullptr) << "write " << sn;
    }
}

/* A write that cannot post the lapsed periodic heartbeat again sends a
 * HEARTBEAT with its sample whatever the cadence: its readers answer, and
 * ask for it if they miss it, without the periodic one. */
TEST_F(SrwCadenceTest, AWriteThatCannotWakeTheLapsedHeartbeatCarriesOne)
{
    // With a cadence of 3, the first write would not carry a HEARTBEAT. One in the message can
    // therefore only come from the failed posting.
    changeWriter(WRITE_OID, [](COMMENDSrWriterServiceWriterRW *rw) {
        rw->samplesPerPiggybackHeartbeat = 3;
        rw->heartbeatIdle = 1;
    });
    const VRAKWeakReference l = addLocator(destinationOf(10));
    addReader({readerGuidOf(1), {l}});
    {
        // The braces keep the lock to the flag alone; the write below runs without it held.
        std::lock_guard<std::mutex> lock(events_.mutex);
        events_.fail = true;
    }
    auto s = sample(1);
    (void)write(&s->sample);
    {
        std::lock_guard<std::mutex> lock(events_.mutex);
        events_.fail = false;
    }
    // The log line proves that the posting was tried and refused. Without it, the HEARTBEAT could
    // not be put down to the failure.
    EXPECT_NE(cfgtest::allLogged().find("!add heartbeat event"), std::string::npos);
    ASSERT_FALSE(port_.messages.empty());
    EXPECT_NE(nullptr, first(sentSubmessages()[0], SUBMESSAGE_HEARTBEAT));
    EXPECT_EQ(1, writerRW().heartbeatIdle) << "the next write tries again";
}

INSTANTIATE_TEST_SUITE_P(Cadence, SrwCadenceTest,
                         ::testing::Values(CadenceCase{"Every", 1, {true, true, true}},
                                           CadenceCase{"Never", 0, {false, false, false}},
                                           CadenceCase{"EveryThird", 3, {false, false, true}}),
                         [](const ::testing::TestParamInfo<CadenceCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* ---- The filtered route ------------------------------------------------------------- */

class SrwFilterTest : public SrWriterServiceWriteFixture {
protected:
    void SetUp() override
    {
        SetUpWith(4);
        // Capacity for four filter indexes, more than any test of this fixture takes.
        ASSERT_EQ(1, COMMENDFilterStatus_init(&status_, 4));
    }
    void TearDown() override
    {
        // Released before the base teardown, and after each test, also when one stops early on an
        // assertion.
        COMMENDFilterStatus_finalize(&status_);
        SrWriterServiceWriteFixture::TearDown();
    }
    COMMENDFilterStatus status_{};
};

/* Three readers behind one unicast destination, the second filtering the
 * sample out: that destination gets its own message whose
 * PID_CONTENT_FILTER_INFO says n = 3 with bits 31 and 29 set; the next
 * message goes without it; the sample comes back as it was given. */
TEST_F(SrwFilterTest, FilteredDestinationCarriesTheExactFilterParameter)
{
    const VRAKWeakReference shared = addLocator(destinationOf(10));
    const VRAKWeakReference other = addLocator(destinationOf(11));
    VRAKWeakReference readers[3];
    for (uint32_t i = 0; i < 3; ++i) {
        ReaderSpec spec{readerGuidOf(i), {shared}};
        // Indexes are handed out in order, so reader i has index i. The bits of status_.result
        // refer to these indexes, which ties the mask below to readers[1].
        spec.filterIndex = COMMENDFilterStatus_allocateIndex(&status_, 4);
        // Gives the three readers signatures of 11, 22 and 33, so that the order of the signatures
        // in the parameter can be checked as well.
        spec.signature = (uint8_t)(0x11 * (i + 1));
        readers[i] = addReader(spec);
    }
    // A destination with no filtering reader. It shows that the parameter made for the shared
    // destination does not leak into the ordinary message.
    addReader({readerGuidOf(9), {other}});
    status_.result = 1u << 1;                                                         /* index 1 dropped the sample */
    // The length is given because the string contains zero octets, at which a plain literal would
    // be cut off.
    const std::string ownQos("\x70\x00\x04\x00\xAB\xCD\xEF\x01\x01\x00\x00\x00", 12); /* one parameter, sentinel */
    auto s = sample(1, 8, ownQos);
    // The write extends the inline QoS for the filtered destination by way of the sample itself,
    // so the caller's view has to be compared before and after.
    const MIGGeneratorSample before = s->sample;
    ASSERT_EQ(1, write(&s->sample, &status_)) << cfgtest::allLogged();

    ASSERT_EQ(2u, port_.messages.size());
    const auto messages = sentSubmessages();
    const Submessage *filtered = first(messages[0], SUBMESSAGE_DATA);
    ASSERT_NE(filtered, nullptr);
    ASSERT_TRUE(filtered->flags & MIG_RTPS_DATA_FLAG_Q);
    /* The sample's own parameter first, then the filter parameter. */
    const size_t qos = 24;
    EXPECT_EQ(ownQos.substr(0, 8), filtered->bytes.substr(qos, 8));
    // Length 3C is 60: one bitmap count (4), one bitmap (4), the signature count (4) and three
    // signatures of 16. The bitmap A0000000 counts from its top bit: readers 0 and 2 have their
    // bits set, and bit 30, for reader 1, is clear because it dropped the sample.
    std::string expected("\x55\x00\x3C\x00\x01\x00\x00\x00\x00\x00\x00\xA0\x03\x00\x00\x00", 16);
    expected += std::string(16, '\x11') + std::string(16, '\x22') + std::string(16, '\x33');
    // The list's end marker. It has to follow the filter parameter directly, so the sample's own
    // marker must have been moved and not left in the middle.
    expected += std::string("\x01\x00\x00\x00", 4);
    EXPECT_EQ(reliabilitytest::hex(expected), reliabilitytest::hex(filtered->bytes.substr(qos + 8, expected.size())));
    EXPECT_EQ(1, port_.destinationCounts[0]);

    const Submessage *plain = first(messages[1], SUBMESSAGE_DATA);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(ownQos.substr(0, 8), plain->bytes.substr(qos, 8)) << "the gathered message has the sample's own only";
    // Here the end marker comes straight after the sample's own parameter, which leaves no room
    // for a filter parameter.
    EXPECT_EQ(std::string("\x01\x00\x00\x00", 4), plain->bytes.substr(qos + 8, 4));

    EXPECT_EQ(before.inlineQos.pointer, s->sample.inlineQos.pointer);
    EXPECT_EQ(before.inlineQos.length, s->sample.inlineQos.length);
    EXPECT_EQ(before.flags, s->sample.flags);
    // Only the reader whose bit is set in the result counts the sample as filtered; the other two
    // received it.
    EXPECT_EQ(1, reader(readers[1]).matchedStatistics.filtered_sample_count);
    EXPECT_EQ(0, reader(readers[0]).matchedStatistics.filtered_sample_count);
    // The destination notes the write that already served it on the filtered route. The count
    // equals the writer's own, so the ordinary route can tell within the same write that it has
    // nothing left to do there.
    EXPECT_EQ((uint64_t)writerRW().writeCount, locator(shared).lastFilteredWriteCount);
}

/* Two listed readers behind one destination: the destination gets the
 * sample once. */
TEST_F(SrwFilterTest, DestinationOfTwoListedReadersIsServedOnce)
{
    const VRAKWeakReference shared = addLocator(destinationOf(10));
    const VRAKWeakReference a = addReader({readerGuidOf(1), {shared}});
    const VRAKWeakReference b = addReader({readerGuidOf(2), {shared}});
    VRAKInlineList list;
    VRAKInlineList_init(&list);
    // The nodes are on the stack, so the list is valid in this test only.
    VRAKInlineListWRNode nodes[2]{};
    nodes[0].weakReference = a;
    nodes[1].weakReference = b;
    VRAKInlineList_addNodeToBackEA(&list, &nodes[0].node);
    VRAKInlineList_addNodeToBackEA(&list, &nodes[1].node);
    status_.firstRemoteReaderList = &list;
    auto s = sample(1);
    ASSERT_EQ(1, write(&s->sample, &status_)) << cfgtest::allLogged();
    // Taken out before nodes goes out of scope and before the teardown finalizes the status, which
    // must not find a list of dead nodes in it.
    status_.firstRemoteReaderList = nullptr;
    ASSERT_EQ(1u, port_.messages.size());
    EXPECT_EQ(1, port_.destinationCounts[0]);
}

struct AllFilteredCase {
    const char *name;
    int32_t samplesPerVirtualHeartbeat;
    bool gap;
};
void PrintTo(const AllFilteredCase &c, std::ostream *os) { *os << c.name; }

class SrwAllFilteredTest : public SrwFilterTest, public ::testing::WithParamInterface<AllFilteredCase> {};

/* Every reader of a destination filters the sample out: nothing goes there,
 * unless virtual heartbeats are configured, when a GAP of the sample's
 * sequence number does. */
TEST_P(SrwAllFilteredTest, DestinationWhoseReadersAllDropTheSample)
{
    changeWriter(WRITE_OID, [&](COMMENDSrWriterServiceWriterRW *rw) {
        rw->samplesPerVirtualHeartbeat = GetParam().samplesPerVirtualHeartbeat;
    });
    const VRAKWeakReference l = addLocator(destinationOf(10));
    for (uint32_t i = 0; i < 2; ++i) {
        ReaderSpec spec{readerGuidOf(i), {l}};
        // Both readers get an index, so both count as filtering. One reader without an index would
        // be enough for the destination to be sent the sample.
        spec.filterIndex = COMMENDFilterStatus_allocateIndex(&status_, 4);
        addReader(spec);
    }
    // Bits 0 and 1: both readers dropped the sample.
    status_.result = 0x3;
    auto s = sample(4);
    ASSERT_EQ(1, write(&s->sample, &status_)) << cfgtest::allLogged();
    if (!GetParam().gap) {
        EXPECT_TRUE(port_.messages.empty());
        return;
    }
    ASSERT_EQ(1u, port_.messages.size());
    const auto m = sentSubmessages();
    // One GAP per reader, both in one message, since a GAP to a unicast destination names its
    // reader.
    EXPECT_EQ((std::vector<uint8_t>{SUBMESSAGE_GAP, SUBMESSAGE_GAP}), idsOf(m[0]));
    const Submessage *gap = first(m[0], SUBMESSAGE_GAP);
    // Offsets in a GAP: after the header and the two entity ids, the start's low word is at 16,
    // the list base's low word at 24 and the number of bits at 28. Start 4 with base 5 and no bits
    // covers exactly number 4.
    EXPECT_EQ(4u, le32At(gap->bytes, 16)) << "gapStart";
    EXPECT_EQ(5u, le32At(gap->bytes, 24)) << "list base";
    EXPECT_EQ(0u, le32At(gap->bytes, 28)) << "no bits";
}

// -1 leaves virtual heartbeats unconfigured; with 5, readers are told even of samples that none of
// them wanted.
INSTANTIATE_TEST_SUITE_P(VirtualHeartbeats, SrwAllFilteredTest,
                         ::testing::Values(AllFilteredCase{"Off", -1, false}, AllFilteredCase{"On", 5, true}),
                         [](const ::testing::TestParamInfo<AllFilteredCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* ---- Lazy GAPs ------------------------------------------------------------------------ */

struct LazyGapCase {
    const char *name;
    uint32_t announced;
    bool gap;
};
void PrintTo(const LazyGapCase &c, std::ostream *os) { *os << c.name; }

class SrwLazyGapTest : public SrWriterServiceWriteFixture, public ::testing::WithParamInterface<LazyGapCase> {
protected:
    void SetUp() override { SetUpWith(4); }
};

TEST_P(SrwLazyGapTest, DestinationLearnsOfWhatItMissedBeforeTheSample)
{
    const VRAKWeakReference l = addLocator(destinationOf(10));
    const VRAKWeakReference r0 = addReader({readerGuidOf(0), {l}});
    addReader({readerGuidOf(1), {l}});
    // Pretends that the destination was last told of this number. Sample 10 then leaves either no
    // hole (9) or a hole of 8 and 9 (7).
    reliabilitytest::modifyRecord<COMMENDWriterServiceLocatorRW>(
        service_->locatorCursor[2], l, worker_,
        [](COMMENDWriterServiceLocatorRW *rw, VRAKCursor *) { rw->highestSnAnnounced = snOf(GetParam().announced); });
    auto s = sample(10);
    ASSERT_EQ(1, write(&s->sample)) << cfgtest::allLogged();
    const auto m = sentSubmessages();
    // The GAPs travel in a message of their own ahead of the sample, so a hole shows as one
    // message more.
    ASSERT_EQ(GetParam().gap ? 2u : 1u, m.size());
    if (GetParam().gap) {
        EXPECT_EQ((std::vector<uint8_t>{SUBMESSAGE_GAP, SUBMESSAGE_GAP}), idsOf(m[0]));
        const Submessage *g = first(m[0], SUBMESSAGE_GAP);
        EXPECT_EQ(readerGuidOf(0).objectId, be32At(g->bytes, 4)) << "addressed to the reader";
        EXPECT_EQ(WRITE_OID, be32At(g->bytes, 8));
        EXPECT_EQ(8u, le32At(g->bytes, 16)) << "from the first sequence number not announced";
        // The list base is the first number not covered: start 8 and base 10 declare 8 and 9
        // irrelevant and leave 10 to the DATA that follows.
        EXPECT_EQ(10u, le32At(g->bytes, 24)) << "up to the sample";
        EXPECT_EQ(0u, le32At(g->bytes, 28));
        EXPECT_EQ(1, reader(r0).matchedStatistics.sent_gap_count);
    }
    // Holds in both cases, because the DATA message is the last one with or without a GAP before
    // it.
    EXPECT_EQ(SUBMESSAGE_DATA, idsOf(m.back())[0]);
    EXPECT_EQ(10u, locator(l).highestSnAnnounced.low);
}

INSTANTIATE_TEST_SUITE_P(Announced, SrwLazyGapTest,
                         ::testing::Values(LazyGapCase{"JustBefore", 9, false}, LazyGapCase{"ThreeBefore", 7, true}),
                         [](const ::testing::TestParamInfo<LazyGapCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

class SrwGapToLocatorTest : public SrWriterServiceWriteFixture {
protected:
    void SetUp() override { SetUpWith(4); }
    // Calls the internal function without a write around it, so the cursors and areas a write
    // would have open are prepared here. start is 3 in each test.
    int32_t sendGap(const VRAKWeakReference &l, const MIGRtpsGuid *excluded)
    {
        Cursors c;
        openCursors(&c);
        EXPECT_EQ(1, VRAKCursor_gotoWeakReference(c.locators, nullptr, &l));
        const auto *key = (const COMMENDWriterServiceLocatorKey *)VRAKCursor_getKeyFnc(c.locators);
        // The live area of the record and not a copy, because the function changes the locator's
        // list of readers when it finds one gone.
        auto *rw = (COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(c.locators, nullptr);
        const VRAKSequenceNumber start = snOf(3);
        const int32_t ok = COMMENDSrWriterService_sendGapToLocator(
            COMMENDSrWriterServiceGapLocator_in({.service = service_,
                                                 .writerOid = &c.areas.objectId,
                                                 .writerRO = c.areas.ro,
                                                 .writerRW = c.areas.rw,
                                                 .locatorKey = key,
                                                 .locatorRW = rw,
                                                 .remoteReaderCursor = c.readers}),
            0, &start, nullptr, excluded, worker_);
        // Closed only after the call, since key, rw and the writer's areas all point into records
        // held open by these cursors.
        closeCursors(&c);
        return ok;
    }
};

/* Seventeen readers behind one destination: 8, 8 and 1 GAPs a message, the
 * excluded one without; a reader whose record is gone leaves the list. */
TEST_F(SrwGapToLocatorTest, UnicastGapsGoEightToAMessage)
{
    const VRAKWeakReference l = addLocator(destinationOf(10));
    std::vector<VRAKWeakReference> readers;
    // Nineteen readers less the gone one and the excluded one make the seventeen that are told: 8
    // + 8 + 1.
    for (uint32_t i = 0; i < 19; ++i) readers.push_back(addReader({readerGuidOf(i), {l}}));
    /* Reader 18 disappears. */
    removeReaderRecord(readers[18]);
    const MIGRtpsGuid excluded = readerGuidOf(5);
    ASSERT_EQ(1, sendGap(l, &excluded)) << cfgtest::allLogged();
    const auto m = sentSubmessages();
    ASSERT_EQ(3u, m.size());
    EXPECT_EQ(8u, idsOf(m[0]).size());
    EXPECT_EQ(8u, idsOf(m[1]).size());
    EXPECT_EQ(1u, idsOf(m[2]).size());
    for (const auto &message : m) {
        for (const Submessage &g : message) {
            if (g.id == SUBMESSAGE_GAP) {
                EXPECT_NE(excluded.objectId, be32At(g.bytes, 4));
            }
        }
    }
    const COMMENDWriterServiceLocatorRW after = locator(l);
    // The excluded reader keeps its node, as it was only passed over this time. The reader whose
    // record is gone loses its node, so later walks do not look for it again: 19 - 1 = 18.
    EXPECT_EQ(18, VRAKInlineList_getSize(&after.remoteReaderList)) << "the gone reader's node left";
    EXPECT_EQ(17, writerRW().writerStatistics.sent_gap_count);
}

TEST_F(SrwGapToLocatorTest, MulticastDestinationGetsOneGapToEveryReader)
{
    const VRAKWeakReference m = addLocator(destinationOf(50), true);
    // No unicast locators, with m as the multicast one, so the locator record knows these readers
    // only through its reader array and has an empty list.
    const VRAKWeakReference r = addReader({readerGuidOf(1), {}, m});
    addReader({readerGuidOf(2), {}, m});
    ASSERT_EQ(1, sendGap(m, nullptr)) << cfgtest::allLogged();
    const auto sent = sentSubmessages();
    ASSERT_EQ(1u, sent.size());
    ASSERT_EQ(1u, idsOf(sent[0]).size());
    EXPECT_EQ(0u, be32At(first(sent[0], SUBMESSAGE_GAP)->bytes, 4)) << "the unknown reader";
    // A single GAP on the wire still counts for each reader it was meant for, so that the
    // statistics of a matched reader do not depend on how it is reached.
    EXPECT_EQ(1, reader(r).matchedStatistics.sent_gap_count) << "counted for each reader of the record";
}

/* ---- The first unacknowledged sequence number and the events ------------------------- */

class SrwFirstUnackedTest : public SrWriterServiceWriteFixture {
protected:
    void SetUp() override { SetUpWith(4); }
};

TEST_F(SrwFirstUnackedTest, WithoutReadersItIsOnePastTheLastAndNothingIsSent)
{
    auto s = sample(7);
    // Starts at 0:0, which the write cannot give as an answer here, so a value of 8 shows that it
    // was filled in.
    VRAKSequenceNumber out{0, 0};
    ASSERT_EQ(1, write(&s->sample, nullptr, &out)) << cfgtest::allLogged();
    // Nobody can owe an acknowledgement for sample 7, so the first unacknowledged number is the
    // one that the next sample will have.
    EXPECT_EQ(8u, out.low);
    EXPECT_TRUE(port_.messages.empty());
    const COMMENDSrWriterServiceWriterRW rw = writerRW();
    EXPECT_EQ(8u, rw.firstUnackedSn.low);
    EXPECT_EQ(8u, rw.firstUnackedVirtualSn.low);
    EXPECT_EQ(8u, rw.writerStatistics.first_unacknowledged_sample_sequence_number.low);
    EXPECT_TRUE(postsTo(service_->sendHeartbeatListener).empty()) << "a caller that asks is told instead";

    /* Without the out-argument, on a heartbeat boundary: the periodic
     * heartbeat is posted at once with the writer's cookie. */
    auto next = sample(8);
    ASSERT_EQ(1, write(&next->sample));
    const auto posts = postsTo(service_->sendHeartbeatListener);
    ASSERT_EQ(1u, posts.size());
    // A time of zero is already past, so the event runs as soon as possible instead of after a
    // period.
    EXPECT_EQ(0u, posts[0].time.sec);
    EXPECT_EQ(COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH, posts[0].cookieLength);
    // Would be 9 if this write had moved it. Only a write whose caller asks for the number sets it
    // directly; otherwise the posted event is left to deal with it.
    EXPECT_EQ(8u, writerRW().firstUnackedSn.low) << "left alone";
}

TEST_F(SrwFirstUnackedTest, ReadersWithoutPositiveAcksGetTheAckStateEvent)
{
    // Readers without positive acknowledgements stay silent when all is well, so samples count as
    // acknowledged by time alone: here after a separation of 2 s.
    changeWriter(WRITE_OID, [](COMMENDSrWriterServiceWriterRW *rw) {
        rw->noPositiveAckReaderCount = 1;
        rw->sampleMinSeparation = ORXNtpTime{2, 0};
    });
    auto s = sample(1);
    ASSERT_EQ(1, write(&s->sample));
    auto again = sample(2);
    ASSERT_EQ(1, write(&again->sample));
    const auto posts = postsTo(service_->ackDelayUpdateListener);
    // The second write finds the event still marked as posted and adds none. Without that mark,
    // each write would add another.
    ASSERT_EQ(1u, posts.size()) << "one pending at a time";
    const COMMENDSrWriterServiceWriterRW rw = writerRW();
    EXPECT_EQ(1, rw.ackStateUpdateEventPosted);
    // Reckoned from the fixture's clock and not from the 50 s given to the write.
    EXPECT_EQ(time_.now.sec + 2, rw.nextAckStateUpdateTime.sec);
    EXPECT_EQ(rw.nextAckStateUpdateTime.sec, posts[0].time.sec);
}

/* A periodic heartbeat that lapsed (nothing to announce): the next write
 * posts it for one period after the write's time, once; a posting that
 * fails leaves it lapsed for the write after. */
TEST_F(SrwFirstUnackedTest, TheWriteAfterALapsedHeartbeatPostsItOnce)
{
    const ORXNtpTime period = {0, 0x83126F}; /* 2 ms */
    changeWriter(WRITE_OID, [&](COMMENDSrWriterServiceWriterRW *rw) {
        rw->heartbeatIdle = 1;
        rw->currentHeartbeatPeriod = period;
        // Set by hand without a reader record. There is nowhere to send, so the events are all
        // that these writes leave to look at.
        rw->activeRemoteReaderCount = 1; /* no heartbeat at once for a writer without readers */
    });
    {
        std::lock_guard<std::mutex> lock(events_.mutex);
        events_.fail = true;
    }
    auto refused = sample(1);
    (void)write(&refused->sample); /* the write's other events are refused too */
    // Still marked as lapsed after the refusal. If the mark were cleared first, no later write
    // would try and the periodic heartbeat would stay off.
    EXPECT_EQ(1, writerRW().heartbeatIdle);
    EXPECT_TRUE(logtest::logged("!add heartbeat event"));
    {
        std::lock_guard<std::mutex> lock(events_.mutex);
        events_.fail = false;
    }

    auto s = sample(2);
    // The lapsed event is posted here and the mark cleared, so the write of sample 3 finds nothing
    // to post.
    ASSERT_EQ(1, write(&s->sample));
    auto again = sample(3);
    ASSERT_EQ(1, write(&again->sample));
    const auto posts = postsTo(service_->sendHeartbeatListener);
    ASSERT_EQ(1u, posts.size()) << "only the first write after the lapsed event posts";
    const ORXNtpTime written = {50, 0}; /* the fixture's write time */
    ORXNtpTime due;
    ORXNtpTime_add(&due, &written, &period);
    // Due at 50 s plus 2 ms. The comparison covers seconds and fraction, so a post reckoned from
    // another clock would fail.
    EXPECT_EQ(0, ORXNtpTime_compare(&due, &posts[0].time));
    const COMMENDSrWriterServiceWriterRW rw = writerRW();
    COMMENDSrWriterServiceHeartbeatCookie cookie;
    ASSERT_EQ(COMMEND_SRW_HEARTBEAT_COOKIE_LENGTH, posts[0].cookieLength);
    // Copied out instead of cast, because a byte buffer need not be aligned for the cookie's type.
    memcpy(&cookie, posts[0].cookie.u.bytes, sizeof cookie);
    EXPECT_EQ(0, VRAKWeakReference_compare(&writer_, &cookie.writerWR));
    // The cookie has to carry the epoch the writer has now: the event can be matched with the
    // writer's current periodic heartbeat only if the two are equal.
    EXPECT_EQ(rw.heartbeatEventEpoch, cookie.heartbeatEventEpoch);
    EXPECT_EQ(0, rw.heartbeatIdle);
}

/* A send-window event that lapsed on an idle writer: the next write posts
 * it for one review period after the write's time, once; a writer whose
 * window is fixed has no such event to post. */
TEST_F(SrwFirstUnackedTest, TheWriteAfterALapsedSendWindowEventPostsItOnce)
{
    const ORXNtpTime period = {0, 0x19999999}; /* 100 ms */
    // Both rounds use one writer, so the posts are cleared and the three fields set again at the
    // start of each.
    for (const int32_t dynamic : {0, 1}) {
        SCOPED_TRACE(dynamic ? "dynamic window" : "fixed window");
        {
            std::lock_guard<std::mutex> lock(events_.mutex);
            events_.posts.clear();
        }
        changeWriter(WRITE_OID, [&](COMMENDSrWriterServiceWriterRW *rw) {
            rw->sendWindowIsDynamic = dynamic;
            rw->sendWindowEventPosted = 0;
            rw->sendWindowUpdatePeriod = period;
        });
        // Keeps the numbers rising over the rounds: 1 and 2 with the fixed window, 3 and 4 with
        // the dynamic one.
        auto s = sample(1 + 2 * (uint32_t)dynamic);
        ASSERT_EQ(1, write(&s->sample));
        auto again = sample(2 + 2 * (uint32_t)dynamic);
        ASSERT_EQ(1, write(&again->sample));
        const auto posts = postsTo(service_->sendWindowListener);
        // With a dynamic window the flag goes from 0 to 1 and keeps the second write from posting;
        // with a fixed one it stays 0 although both writes saw it unset.
        EXPECT_EQ(dynamic, writerRW().sendWindowEventPosted);
        if (!dynamic) {
            EXPECT_TRUE(posts.empty());
            continue;
        }
        ASSERT_EQ(1u, posts.size()) << "only the first write after the lapsed event posts";
        const ORXNtpTime written = {50, 0}; /* the fixture's write time */
        ORXNtpTime due;
        ORXNtpTime_add(&due, &written, &period);
        EXPECT_EQ(0, ORXNtpTime_compare(&due, &posts[0].time));
        // This event's cookie is the bare reference to the writer, without the epoch the
        // heartbeat's cookie has.
        ASSERT_EQ((int32_t)sizeof(VRAKWeakReference), posts[0].cookieLength);
        EXPECT_EQ(0, memcmp(&writer_, posts[0].cookie.u.bytes, sizeof writer_));
    }
}

class SrwNoPushTest : public SrWriterServiceWriteFixture {
protected:
    void SetUp() override
    {
        // Uses the base set-up directly, because the service's array length is of no interest when
        // nothing is sent. oid_ keeps its initial value, the same id as given to create.
        SrWriterServiceFixture::SetUp();
        COMMENDSrWriterServiceWriterProperty p = defaults();
        p.pushOnWrite = 0;
        ASSERT_EQ(1, create(WRITE_OID, &p, &writer_)) << cfgtest::allLogged();
    }
};

TEST_F(SrwNoPushTest, NothingIsSentAndTheFirstUnackedIsLeftToTheAcknowledgements)
{
    const VRAKWeakReference l = addLocator(destinationOf(10));
    addReader({readerGuidOf(1), {l}});
    auto s = sample(1);
    VRAKSequenceNumber out{0, 0};
    ASSERT_EQ(1, write(&s->sample, nullptr, &out)) << cfgtest::allLogged();
    EXPECT_TRUE(port_.messages.empty());
    // Unlike for a writer without readers, the out-argument is left as the caller set it: a reader
    // exists and has yet to acknowledge.
    EXPECT_EQ(0u, out.low);
    // The writer has taken the sample even though nothing went out, so a later heartbeat can
    // announce it.
    EXPECT_EQ(1u, writerRW().lastSn.low);
}

/* ---- Failures ------------------------------------------------------------------------------ */

TEST_F(SrwFirstUnackedTest, DestinationThatCannotTakeTheSampleFailsTheWriteAndTheSampleComesBack)
{
    const VRAKWeakReference l = addLocator(destinationOf(10));
    addReader({readerGuidOf(1), {l}});
    reliabilitytest::modifyRecord<COMMENDWriterServiceLocatorRW>(
        service_->locatorCursor[2], l, worker_, [](COMMENDWriterServiceLocatorRW *rw, VRAKCursor *) {
            rw->destinationMessageSizeMax = 10; /* not even the overhead fits */
        });
    const std::string ownQos("\x70\x00\x04\x00\xAB\xCD\xEF\x01\x01\x00\x00\x00", 12);
    auto s = sample(1, 8, ownQos);
    // Compared after the failure, since the way out on an error has to give the sample back just
    // as a successful write does.
    const MIGGeneratorSample before = s->sample;
    EXPECT_EQ(0, write(&s->sample));
    EXPECT_TRUE(port_.messages.empty());
    EXPECT_EQ(before.inlineQos.pointer, s->sample.inlineQos.pointer);
    EXPECT_EQ(before.flags, s->sample.flags);
    // The write counts although it failed. A cadence based on this number therefore moves on with
    // failed writes too.
    EXPECT_EQ(1, writerRW().writeCount) << "the bookkeeping before the failure stays";
}

/* ---- Over UDPv4 on loopback --------------------------------------------------------------- */

/* ---- Directed samples ------------------------------------------------------------- */

struct DirectedCase {
    const char *name;
    uint32_t oid;
    bool addressed; /* the submessages name the directed reader */
};
void PrintTo(const DirectedCase &c, std::ostream *os) { *os << c.name; }

class SrwDirectedTest : public SrWriterServiceWriteFixture, public ::testing::WithParamInterface<DirectedCase> {
protected:
    // The object id comes from the case, so the helpers below must use oid_ and not WRITE_OID.
    void SetUp() override { SetUpWith(4, 1, nullptr, GetParam().oid); }
};

/* A directed sample goes to its reader's destination only. The writer of
 * object id 0xFF0202C3 addresses its DATA and piggy-backed HEARTBEAT to
 * that reader (INFO_DST with its prefix, its entity id); any other writer
 * sends them to the unknown reader. */
TEST_P(SrwDirectedTest, DirectedSampleIsAddressedOnlyByTheServiceRequestWriter)
{
    const DirectedCase &c = GetParam();
    const VRAKWeakReference a = addLocator(destinationOf(10));
    const VRAKWeakReference b = addLocator(destinationOf(11));
    addReader({readerGuidOf(1), {a}});
    addReader({readerGuidOf(2), {b}});
    // A cadence of 1 makes the HEARTBEAT ride with this write, so the addressing of both
    // submessages can be checked in one message.
    changeWriter(oid_, [](COMMENDSrWriterServiceWriterRW *w) { w->samplesPerPiggybackHeartbeat = 1; });
    auto directed = sample(1);
    directed->sample.readerGuid = readerGuidOf(2);
    ASSERT_EQ(1, write(&directed->sample)) << cfgtest::allLogged();

    ASSERT_EQ(1u, port_.messages.size());
    const std::vector<Submessage> m = sentSubmessages()[0];
    ASSERT_EQ((std::vector<uint8_t>{SUBMESSAGE_DATA, SUBMESSAGE_HEARTBEAT}), idsOf(m));
    // Reader 2 has entity id ((2 + 1) << 8) | 0x07 = 0x00000307; 0 is the unknown reader.
    const uint32_t readerId = c.addressed ? readerGuidOf(2).objectId : 0u;
    for (uint8_t id : {(uint8_t)SUBMESSAGE_DATA, (uint8_t)SUBMESSAGE_HEARTBEAT}) {
        const Submessage *sm = first(m, id);
        // A DATA has four more octets, the extra flags and the offset field, between its header
        // and the reader id. Its ids are therefore at 8 and 12, where a HEARTBEAT has them at 4
        // and 8.
        EXPECT_EQ(readerId, be32At(sm->bytes, id == SUBMESSAGE_DATA ? 8 : 4)) << "submessage 0x" << std::hex << (int)id;
        EXPECT_EQ(c.oid, be32At(sm->bytes, id == SUBMESSAGE_DATA ? 12 : 8));
    }
    const Submessage *infoDestination = first(m, 0x0E);
    // An entity id alone names a reader only within one participant, so the addressed case needs
    // the INFO_DST as well, and the other must not have it.
    ASSERT_EQ(c.addressed, infoDestination != nullptr);
    if (infoDestination != nullptr) {
        const MIGRtpsGuid g = readerGuidOf(2);
        // Twelve octets of GUID prefix directly after the four-octet header, the three words in
        // big-endian order.
        EXPECT_EQ(reliabilitytest::be32(g.hostId) + reliabilitytest::be32(g.appId) +
                      reliabilitytest::be32(g.instanceId),
                  infoDestination->bytes.substr(4, 12));
    }
    EXPECT_EQ(0u, locator(a).highestSnAnnounced.low) << "the other destination is not walked";
}

INSTANTIATE_TEST_SUITE_P(Writers, SrwDirectedTest,
                         ::testing::Values(DirectedCase{"ServiceRequestWriter", 0xFF0202C3u, true},
                                           DirectedCase{"UserWriter", WRITE_OID, false}),
                         [](const ::testing::TestParamInfo<DirectedCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* ---- Per-reader heartbeats ----------------------------------------------------------- */

/* The write after one that listed reader A (its sample 1 announced, a
 * HEARTBEAT owed) reaches none of the writer's unicast destinations (the
 * only one is out of use). Whether A gets a HEARTBEAT of its own, and its
 * octets: E flag only (an answer is wanted), A's entity, the writer, first
 * = the writer's firstSn, last = what A's destinations announced, then for
 * the batch and session kinds the virtual pair, and the write's count. */
struct PerReaderCase {
    const char *name;
    int32_t batchMode;
    int32_t sessionMode;
    // AsListed leaves the state as the first write made it; the other four each take away one
    // condition for the reader's own HEARTBEAT, so each must end in silence.
    enum { AsListed, NotDue, FlagClear, AlreadyAnnounced, AllListed } change;
    std::string heartbeat; /* the submessage's octets; empty: nothing is sent */
};
void PrintTo(const PerReaderCase &c, std::ostream *os) { *os << c.name; }

// Reader 1's entity id 0x00000207, then the writer's 0x000001C2, both big-endian whatever the E
// flag says.
const std::string kPerReaderIds = std::string("\x00\x00\x02\x07\x00\x00\x01\xC2", 8);
// High word 0 and then low word 1, each little-endian: the number written by the first write.
const std::string kSnOne = std::string("\x00\x00\x00\x00\x01\x00\x00\x00", 8);
// The test sets the writer's count to 4 before the write, which raises it to 5.
const std::string kCountFive = std::string("\x05\x00\x00\x00", 4);

class SrwPerReaderHeartbeatTest : public SrWriterServiceWriteFixture,
                                  public ::testing::WithParamInterface<PerReaderCase> {
protected:
    void SetUp() override { SetUpWith(4); }
};

TEST_P(SrwPerReaderHeartbeatTest, ReaderTheMessagesMissedGetsItsOwnHeartbeat)
{
    const PerReaderCase &c = GetParam();
    const VRAKWeakReference l = addLocator(destinationOf(10));
    const VRAKWeakReference a = addReader({readerGuidOf(1), {l}});
    // With a cadence of 2, write 1 carries no HEARTBEAT and leaves one owed, and write 2 is when
    // it falls due. The locator count of 1 says that a unicast destination may have been missed.
    changeWriter(oid_, [](COMMENDSrWriterServiceWriterRW *w) {
        w->samplesPerPiggybackHeartbeat = 2;
        w->unicastOnlyLocatorCount = 1;
    });
    auto one = sample(1);
    ASSERT_EQ(1, write(&one->sample)) << cfgtest::allLogged();
    ASSERT_EQ(1, reader(a).heartbeatPending) << "no piggy-backed HEARTBEAT: A owes one";

    // Out of use, so the second write passes over the only locator. Reader A still has a
    // destination of its own in its record, which is where its HEARTBEAT goes.
    reliabilitytest::modifyRecord<COMMENDWriterServiceLocatorRW>(
        service_->locatorCursor[2], l, worker_,
        [](COMMENDWriterServiceLocatorRW *r, VRAKCursor *) { r->usagecount = 0; });
    reliabilitytest::modifyRecord<COMMENDSrWriterServiceRemoteReaderRW>(
        service_->remoteReaderCursor[3], a, worker_, [&](COMMENDSrWriterServiceRemoteReaderRW *r, VRAKCursor *) {
            if (c.change == PerReaderCase::FlagClear) r->heartbeatPending = 0;
            // Owed for number 2, the sample being written, and not for an earlier one, so there is
            // nothing older that the reader still has to hear about.
            if (c.change == PerReaderCase::AlreadyAnnounced) r->heartbeatPendingSn = snOf(2);
        });
    // The modes are set after the first write, so that write is the same in every case and only
    // the second one differs.
    changeWriter(oid_, [&](COMMENDSrWriterServiceWriterRW *w) {
        w->batchMode = c.batchMode;
        w->sessionMode = c.sessionMode;
        w->firstSn = snOf(1);
        w->firstVirtualSn = snOf(1);
        w->heartbeatCount = 4;
        // Write 2 is not a multiple of 3, so no HEARTBEAT is due.
        if (c.change == PerReaderCase::NotDue) w->samplesPerPiggybackHeartbeat = 3;
        if (c.change == PerReaderCase::AllListed) w->unicastOnlyLocatorCount = 0;
    });
    // Read before the second write because the statistics run on from creation and the first
    // write; only the difference is checked.
    const int64_t heartbeatsBefore = writerRW().statistics->sent_heartbeat_count;
    port_.messages.clear();
    port_.destinationCounts.clear();
    auto two = sample(2);
    ASSERT_EQ(1, write(&two->sample)) << cfgtest::allLogged();

    if (c.heartbeat.empty()) {
        EXPECT_TRUE(port_.messages.empty());
        return;
    }
    ASSERT_EQ(1u, port_.messages.size());
    const std::vector<Submessage> m = sentSubmessages()[0];
    ASSERT_EQ(1u, idsOf(m).size());
    // The first expected octet is the submessage id, so the case itself says which kind to look
    // for.
    const Submessage *h = first(m, (uint8_t)c.heartbeat[0]);
    ASSERT_NE(h, nullptr);
    // The last number is 1 and not 2: sample 2 was not sent to this reader, so the HEARTBEAT must
    // not announce it.
    EXPECT_EQ(reliabilitytest::hex(c.heartbeat), reliabilitytest::hex(h->bytes));
    EXPECT_NE(first(m, 0x0E), nullptr) << "INFO_DST names A's participant";
    EXPECT_EQ(1, port_.destinationCounts[0]) << "A's own unicast destination";
    const COMMENDSrWriterServiceRemoteReaderRW after = reader(a);
    EXPECT_EQ(0, after.heartbeatPending);
    EXPECT_EQ(1, after.matchedStatistics.sent_heartbeat_count);
    EXPECT_EQ(5, writerRW().heartbeatCount) << "one count for the write";
    EXPECT_EQ(heartbeatsBefore + 1, writerRW().statistics->sent_heartbeat_count);
}

// After the id and the E flag comes the length: 1C is 28, for two ids (8), first and last (16) and
// the count (4). The batch and session kinds have a second pair of numbers, which adds 16 and
// gives 2C, 44.
INSTANTIATE_TEST_SUITE_P(
    Cases, SrwPerReaderHeartbeatTest,
    ::testing::Values(PerReaderCase{"Heartbeat", 0, 0, PerReaderCase::AsListed,
                                    std::string("\x07\x01\x1C\x00", 4) + kPerReaderIds + kSnOne + kSnOne + kCountFive},
                      PerReaderCase{"HeartbeatBatch", 1, 0, PerReaderCase::AsListed,
                                    std::string("\x19\x01\x2C\x00", 4) + kPerReaderIds + kSnOne + kSnOne + kSnOne +
                                        kSnOne + kCountFive},
                      PerReaderCase{"HeartbeatSession", 0, 1, PerReaderCase::AsListed,
                                    std::string("\x1B\x01\x2C\x00", 4) + kPerReaderIds + kSnOne + kSnOne + kSnOne +
                                        kSnOne + kCountFive},
                      PerReaderCase{"NotDue", 0, 0, PerReaderCase::NotDue, ""},
                      PerReaderCase{"NoHeartbeatOwed", 0, 0, PerReaderCase::FlagClear, ""},
                      PerReaderCase{"OwedForThisSample", 0, 0, PerReaderCase::AlreadyAnnounced, ""},
                      PerReaderCase{"EveryDestinationListed", 0, 0, PerReaderCase::AllListed, ""}),
    [](const ::testing::TestParamInfo<PerReaderCase> &caseInfo) { return std::string(caseInfo.param.name); });

class SrwLoopbackTest : public SrWriterServiceWriteFixture {
protected:
    void SetUp() override
    {
        // Fragmentation is on so that one test can show whole and fragmented samples; the message
        // size decides which is used.
        SetUpWith(4, 1, [](COMMENDSrWriterServiceWriterProperty *p) { p->fragmentationEnabled = 1; });
        receiver_ = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(receiver_, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in a is 0, so the system picks a free one. getsockname below reads it back, and
        // a then serves as the destination of the sending socket.
        ASSERT_EQ(0, bind(receiver_, (sockaddr *)&a, sizeof a));
        socklen_t len = sizeof a;
        ASSERT_EQ(0, getsockname(receiver_, (sockaddr *)&a, &len));
        // Giving the port a real socket makes it send each message besides recording it, so what
        // was recorded can be compared with what arrived.
        port_.socket = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(port_.socket, 0);
        port_.dest = a;
        portNumber_ = ntohs(a.sin_port);
    }
    void TearDown() override
    {
        if (port_.socket >= 0) close(port_.socket);
        // Set back to -1 after closing, so the base teardown does not see a closed descriptor as
        // usable.
        port_.socket = -1;
        if (receiver_ >= 0) close(receiver_);
        SrWriterServiceWriteFixture::TearDown();
    }
    std::vector<std::string> receiveAll()
    {
        std::vector<std::string> out;
        // Larger than any UDP datagram over IPv4, so no message is cut short.
        char buffer[65536];
        pollfd p{receiver_, POLLIN, 0};
        // There is no count to wait for; 200 ms without a datagram is taken as the end. The writes
        // are over by the time this is called.
        while (poll(&p, 1, 200) > 0) {
            const ssize_t n = recv(receiver_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            out.emplace_back(buffer, (size_t)n);
        }
        return out;
    }
    int receiver_ = -1;
    uint16_t portNumber_ = 0;
};

/* A lazy GAP, a filtered DATA with its parameter and a fragmented sample
 * with its HEARTBEAT, sent through a real socket, read back and dissected
 * by tshark without a malformed packet. */
TEST_F(SrwLoopbackTest, TrafficReadByTheRtpsDissector)
{
    COMMENDFilterStatus status;
    ASSERT_EQ(1, COMMENDFilterStatus_init(&status, 2));
    const VRAKWeakReference l = addLocator(destinationOf(10));
    for (uint32_t i = 0; i < 2; ++i) {
        ReaderSpec spec{readerGuidOf(i), {l}};
        spec.filterIndex = COMMENDFilterStatus_allocateIndex(&status, 2);
        spec.signature = (uint8_t)(0x40 + i);
        addReader(spec);
    }
    // Told up to 1 and given sample 3, the destination has missed number 2 only, and each of its
    // two readers gets a GAP for it. That is where the two "gapStart: 2" below come from.
    reliabilitytest::modifyRecord<COMMENDWriterServiceLocatorRW>(
        service_->locatorCursor[2], l, worker_,
        [](COMMENDWriterServiceLocatorRW *rw, VRAKCursor *) { rw->highestSnAnnounced = snOf(1); });
    // Reader 1 drops the sample and reader 0 takes it, so the DATA is still sent and carries the
    // filter parameter.
    status.result = 0x2;
    auto filtered = sample(3);
    ASSERT_EQ(1, write(&filtered->sample, &status)) << cfgtest::allLogged();
    // Released before the next write, which is given no status at all.
    COMMENDFilterStatus_finalize(&status);
    reliabilitytest::modifyRecord<COMMENDWriterServiceLocatorRW>(service_->locatorCursor[2], l, worker_,
                                                                 [](COMMENDWriterServiceLocatorRW *rw, VRAKCursor *) {
                                                                     // With no filtering readers left on the record, the
                                                                     // second sample takes the ordinary route. The
                                                                     // smaller size makes its 5000 octets go out in
                                                                     // fragments.
                                                                     rw->filteredReaderCount = 0;
                                                                     rw->destinationMessageSizeMax = 1400;
                                                                 });
    auto large = sample(4, 5000);
    ASSERT_EQ(1, write(&large->sample)) << cfgtest::allLogged();

    const std::vector<std::string> received = receiveAll();
    ASSERT_EQ(port_.messages.size(), received.size());
    // At least one message each for the GAPs, for the filtered DATA and for the fragmented sample.
    ASSERT_GE(received.size(), 3u);
    // Placed after the checks on the received datagrams, so those still run where tshark is
    // missing.
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    const std::string verbose = pcaptest::dissectRtps(received, portNumber_);
    ASSERT_NE(verbose.find("Real-Time Publish-Subscribe Wire Protocol"), std::string::npos) << verbose;
    EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("PID_CONTENT_FILTER_INFO"), std::string::npos) << verbose;
    EXPECT_EQ(pcaptest::countOf(verbose, "gapStart: 2\n"), 2u) << verbose;
    EXPECT_GE(pcaptest::countOf(verbose, "sampleSize: 5000\n"), 1u) << verbose;
    // Exactly once: a second first fragment would mean that the sample had been started again.
    EXPECT_EQ(pcaptest::countOf(verbose, "fragmentStartingNum: 1\n"), 1u) << verbose;
    EXPECT_NE(verbose.find("HEARTBEAT"), std::string::npos) << verbose;
}

/* ---- What a worker's writes use ---------------------------------------------- */

class SrwWorkerObjectsTest : public SrWriterServiceWriteFixture {
protected:
    void SetUp() override { SetUpWith(2); }
};

/* A worker's first write makes what the worker's writes use (its three
 * destination arrays and inline-QoS buffer, one object, and its cursors
 * and generator context): a write on a new worker whose allocation fails
 * on the way fails and leaves nothing behind, the worker's next write
 * sends, and destroying the worker frees them all. */
TEST_F(SrwWorkerObjectsTest, FirstWriteOfAWorkerSurvivesEveryAllocationFailure)
{
    // The locator is made inside the braces, so that it exists before addReader links to it.
    addReader({readerGuidOf(1), {addLocator(destinationOf(10))}});
    auto s = sample(1);
    const ORXNtpTime now{50, 0};
    COMMENDSrWriterServiceWriteFurther further = {&now, nullptr, nullptr};
    const allocwalk::Result r = allocwalk::walk([&] {
        // A new worker in every round, because only the first write of a worker makes these
        // allocations; the fixture's own worker would have them after one round. A worker that
        // could not be created counts as a failed round.
        VRAKWorker *other = VRAKWorkerFactory_createWorker(factory_, "second");
        if (other == nullptr) return false;
        const size_t sentBefore = port_.messages.size();
        // The same sample and sequence number serve for every attempt. That works because a write
        // hands the sample back as it was given, also when it fails.
        auto writeOn = [&] {
            return ws()->write(ws(), nullptr, &writer_, nullptr, nullptr, &s->sample, &further, nullptr, nullptr,
                               other) == 1;
        };
        bool wrote = writeOn();
        // The second attempt follows a failed one on the same worker, so anything left half made
        // by the first would show here.
        if (!wrote) {
            wrote = writeOn();
            EXPECT_TRUE(wrote) << "the write after the failed one";
        }
        // Compared with the count at the start of the round, since messages pile up over all
        // rounds.
        EXPECT_LT(sentBefore, port_.messages.size()) << "the worker's write sent";
        // Done whatever the writes gave, so that each round ends with nothing of its worker left
        // behind.
        VRAKWorkerFactory_destroyWorkerEx(factory_, other, nullptr);
        return wrote;
    });
    EXPECT_TRUE(r.completed);
    // More than three points at which an allocation could fail. Fewer would mean that the walk had
    // not reached the worker's first-write objects, and the test would prove nothing.
    EXPECT_GT(r.failurePoints, 3) << "the worker objects' four allocations at least";
}

} // namespace
