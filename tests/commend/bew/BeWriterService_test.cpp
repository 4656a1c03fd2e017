/* The best-effort writer service: writers, remote readers and their
 * groups, the write path (batching, content filter info, lazy GAPs,
 * fragments), liveliness and statistics, over the real sender and
 * generator with recording fake transports. */
#include "commend/bew/BeWriterServiceTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "commend/facade/ExplicitDestinationSend.h"
#include "commend/facade/ReceiveBitmap.h"
#include "commend/facade/WriterSampleSend.h"
#include "support/AllocFailureWalk.h"
#include "support/PcapTestSupport.h"
#include "vrak/table/Table.h"
#include "vrak/worker/Worker.h"

namespace bewtest {
namespace {

using Fixture = BeWriterFixture;

TEST_F(Fixture, ServiceWithoutPropertyAndDuplicateWriter)
{
    service_ = COMMENDBeWriterService_new(database_, &facade_, nullptr, serviceEa_, worker_);
    ASSERT_NE(service_, nullptr);
    EXPECT_EQ(service_->destinationsPerMessage, 16);
    EXPECT_EQ(service_->parent.stateChanged, nullptr);
    const VRAKWeakReference writer = createWriter();
    /* A second writer with the same object id is refused and changes nothing. */
    VRAKWeakReference again = VRAK_WEAK_REFERENCE_INITIALIZER;
    const COMMENDSrWriterServiceWriterProperty p = writerProperty();
    EXPECT_EQ(service_->parent.createWriter(&service_->parent, &again, WRITER_OID, &sampleListener_, nullptr, nullptr,
                                            nullptr, &p, nullptr, nullptr, nullptr, nullptr, nullptr, writerEa_,
                                            worker_),
              0);
    EXPECT_TRUE(logtest::logged("!precondition"));
    EXPECT_EQ(matchedDestinationCount(writer), 0);
    /* A writer with no remote reader: write succeeds and sends nothing. */
    auto s = sample(1);
    EXPECT_TRUE(write(writer, &s->sample));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(writerStatistics(writer).samplesPushedCount, 0);
}

/* A null sample listener marks a writer being destroyed (its asynchronous
 * jobs would be dropped without a word), so creation refuses a writer
 * without one, as it does a missing area, worker or service: logged, no
 * record left, the object id free for the next attempt. */
TEST_F(Fixture, CreateWriterRefusesMissingArgumentsAloud)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const COMMENDSrWriterServiceWriterProperty p = writerProperty();
    struct Case {
        const char *name;
        bool service, sampleListener, area, worker;
    };
    for (const Case c :
         {Case{"no sample listener", true, false, true, true}, Case{"no writer area", true, true, false, true},
          Case{"no worker", true, true, true, false}, Case{"no service", false, true, true, true}}) {
        logtest::clearCaptured();
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        EXPECT_EQ(COMMENDBeWriterService_createWriter(
                      c.service ? &service_->parent : nullptr, &wr, WRITER_OID,
                      c.sampleListener ? &sampleListener_ : nullptr, nullptr, &statusListener_, nullptr, &p, nullptr,
                      nullptr, nullptr, nullptr, nullptr, c.area ? writerEa_ : nullptr, c.worker ? worker_ : nullptr),
                  0)
            << c.name;
        EXPECT_TRUE(logtest::logged("!precondition")) << c.name;
        EXPECT_EQ(wr.manager, nullptr) << c.name;
        EXPECT_EQ(service_->parent.destroyWriter(&service_->parent, WRITER_OID, worker_), 0) << c.name;
    }
    /* Nothing was left under the id: the writer can be made now. */
    const VRAKWeakReference writer = createWriter();
    auto s = sample(1);
    EXPECT_TRUE(write(writer, &s->sample));
}

TEST_F(Fixture, ConstructionRefusesMissingArguments)
{
    EXPECT_EQ(COMMENDBeWriterService_new(nullptr, &facade_, nullptr, serviceEa_, worker_), nullptr);
    EXPECT_EQ(COMMENDBeWriterService_new(database_, nullptr, nullptr, serviceEa_, worker_), nullptr);
    EXPECT_EQ(COMMENDBeWriterService_new(database_, &facade_, nullptr, nullptr, worker_), nullptr);
    COMMENDBeWriterServiceProperty p = COMMEND_BE_WRITER_SERVICE_PROPERTY_DEFAULT;
    p.destinationsPerMessage = 0;
    EXPECT_EQ(COMMENDBeWriterService_new(database_, &facade_, &p, serviceEa_, worker_), nullptr);
}

TEST_F(Fixture, ReadersSharingALocatorShareOneGroup)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    ASSERT_TRUE(assertReader(writer, readerGuid(2), readerProperty({7411})));
    EXPECT_EQ(matchedDestinationCount(writer), 1);
    EXPECT_EQ(newPairs_, std::vector<uint32_t>{7411});

    auto s = sample(1);
    ASSERT_TRUE(write(writer, &s->sample));
    const std::vector<std::string> to = sentTo(7411);
    ASSERT_EQ(to.size(), 1u);
    /* Two readers on the destination: addressed to no particular reader. */
    const std::vector<Submessage> data = submessagesOf(to[0], MIG_RTPS_DATA);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].be32(4), 0u);         /* reader entity id */
    EXPECT_EQ(data[0].be32(8), WRITER_OID); /* writer entity id */
    EXPECT_EQ(destinationPrefixBefore(to[0], MIG_RTPS_DATA).hostId, 0u);

    /* Removing one keeps the group; removing both removes it once. */
    const MIGRtpsGuid first = readerGuid(1), second = readerGuid(2);
    ASSERT_EQ(service_->parent.removeRemoteReader(&service_->parent, WRITER_OID, &first, worker_), 1);
    EXPECT_EQ(matchedDestinationCount(writer), 1);
    EXPECT_TRUE(deletedPairs_.empty());
    ASSERT_EQ(service_->parent.removeRemoteReader(&service_->parent, WRITER_OID, &second, worker_), 1);
    EXPECT_EQ(matchedDestinationCount(writer), 0);
    EXPECT_EQ(deletedPairs_, std::vector<uint32_t>{7411});
    /* The destination's last reference went with it. */
    VRAKWeakReference destination = VRAK_WEAK_REFERENCE_INITIALIZER;
    const ORXNetioLocatorInfo info = netiotest::fakeLocatorInfo("10.0.0.1", 7411);
    EXPECT_EQ(ORXNetioSender_getWRFromLocatorInfo(sender_, &destination, &info, worker_), 0);
}

TEST_F(Fixture, DirectedSampleToALoneReaderCarriesItsGuid)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    ASSERT_TRUE(assertReader(writer, readerGuid(2), readerProperty({7412})));
    auto s = sample(1);
    s->sample.readerGuid = readerGuid(2);
    ASSERT_TRUE(write(writer, &s->sample));
    /* Only the directed reader's destination gets it, with its GUID. */
    EXPECT_TRUE(sentTo(7411).empty());
    const std::vector<std::string> to = sentTo(7412);
    ASSERT_EQ(to.size(), 1u);
    const std::vector<Submessage> data = submessagesOf(to[0], MIG_RTPS_DATA);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].be32(4), readerGuid(2).objectId);
    EXPECT_EQ(destinationPrefixBefore(to[0], MIG_RTPS_DATA).hostId, readerGuid(2).hostId);
}


TEST_F(Fixture, BatchesFollowDestinationsPerMessage)
{
    ASSERT_NO_FATAL_FAILURE(makeService(4));
    const VRAKWeakReference writer = createWriter();
    for (uint32_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(assertReader(writer, readerGuid(i), readerProperty({7500 + i})));
    }
    MessageCounter counter(generator_);
    /* The first write walks the group table, the second the groups the
     * writer kept: the same batches. */
    for (int32_t sn = 1; sn <= 2; ++sn) {
        SCOPED_TRACE(sn);
        const int before = counter.messages;
        auto s = sample(sn);
        ASSERT_TRUE(write(writer, &s->sample));
        EXPECT_EQ(counter.messages - before, 3); /* 4 + 4 + 2 destinations */
        EXPECT_EQ(sent().size(), 10u * (size_t)sn);
        for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(sentTo(7500 + i).size(), (size_t)sn) << i;
        /* Counted once per group in the writer's statistics, in the readers'. */
        EXPECT_EQ(writerStatistics(writer).samplesPushedCount, 10 * sn);
        COMMENDWriterServiceMatchedSubscriptionStatistics st{};
        const MIGRtpsGuid guid = readerGuid(3);
        ASSERT_EQ(service_->parent.getMatchedSubscriptionStatistics(&service_->parent, &st, &guid, &writer, 0, worker_),
                  1);
        EXPECT_EQ(st.samplesPushedCount, sn);
        EXPECT_GT(st.samplesPushedBytes, 0);
    }
    counter.stop();
}

/* How a write reaches the writer's record and the records a batch counts:
 * reopened under the area the caller names (the writer's record through
 * the record the caller keeps of it from write to write), or through the
 * cursors when no area is named, when the named one is not the writer's,
 * or when the reopen fails. Every way sends and counts the same. */
struct RecordAccessCase {
    const char *name;
    bool nameWriterArea; /* else the service's area, or none */
    bool nameArea;
    bool reopenFails;
};

int32_t failReopen(const char *operation) { return strcmp(operation, "reopenRecord") == 0 ? 1 : 0; }

class RecordAccessTest : public BeWriterFixture, public ::testing::WithParamInterface<RecordAccessCase> {
protected:
    void TearDown() override
    {
        VRAKTable_setFaultHookTestOnly(nullptr);
        BeWriterFixture::TearDown();
    }
};

TEST_P(RecordAccessTest, EveryWayToTheRecordsSendsAndCountsTheSame)
{
    const RecordAccessCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeService(4));
    const VRAKWeakReference writer = createWriter();
    for (uint32_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(assertReader(writer, readerGuid(i), readerProperty({7500 + i})));
    }
    VRAKExclusiveArea *area = !c.nameArea ? nullptr : c.nameWriterArea ? writerEa_ : serviceEa_;
    VRAKTableKeptRecord kept{};
    COMMENDBeWriterServiceWriteFurther further = {area, &kept};
    if (c.reopenFails) VRAKTable_setFaultHookTestOnly(failReopen);
    /* The named area is held around the write, as the presentation layer
     * holds its group's. */
    const auto writeHolding = [&](MIGGeneratorSample *s) {
        if (area != nullptr) {
            EXPECT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, area), 1);
        }
        const int32_t written = service_->parent.write(&service_->parent, nullptr, &writer, nullptr, nullptr, s,
                                                       area != nullptr ? &further : nullptr, nullptr, nullptr, worker_);
        if (area != nullptr) VRAKWorker_leaveExclusiveArea(worker_, nullptr, area);
        return written;
    };
    MessageCounter counter(generator_);
    for (uint32_t sn = 1; sn <= 2; ++sn) {
        auto s = sample(sn);
        ASSERT_EQ(writeHolding(&s->sample), 1) << cfgtest::allLogged();
        /* Only a reopen under the writer's own area keeps its record. */
        EXPECT_EQ(kept.table != nullptr, c.nameWriterArea && !c.reopenFails) << sn;
    }
    VRAKTable_setFaultHookTestOnly(nullptr);
    counter.stop();
    EXPECT_EQ(counter.messages, 6); /* 4 + 4 + 2 destinations, twice */
    EXPECT_EQ(sent().size(), 20u);
    EXPECT_EQ(writerStatistics(writer).samplesPushedCount, 20);
    for (uint32_t i = 0; i < 10; ++i) {
        COMMENDWriterServiceMatchedSubscriptionStatistics st{};
        const MIGRtpsGuid guid = readerGuid(i);
        ASSERT_EQ(service_->parent.getMatchedSubscriptionStatistics(&service_->parent, &st, &guid, &writer, 0, worker_),
                  1);
        EXPECT_EQ(st.samplesPushedCount, 2) << i;
    }
    /* A writer gone is refused whichever way it is looked for, its kept
     * record too. */
    ASSERT_EQ(service_->parent.destroyWriter(&service_->parent, WRITER_OID, worker_), 1);
    writers_.clear();
    auto late = sample(3);
    EXPECT_EQ(writeHolding(&late->sample), 0);
    EXPECT_EQ(sent().size(), 20u);
    EXPECT_EQ(kept.table, nullptr);
}

/* A writer with one group sends its message while the group walk still
 * holds the group, and counts it there: each way counts the writer, the
 * readers and the group once per sample, also when the group's readers
 * change between writes (the group keeps the reader records it counted
 * on, which must follow). */
TEST_P(RecordAccessTest, ASoleGroupSendsAndCountsTheSame)
{
    const RecordAccessCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeService(4));
    const VRAKWeakReference writer = createWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    VRAKExclusiveArea *area = !c.nameArea ? nullptr : c.nameWriterArea ? writerEa_ : serviceEa_;
    VRAKTableKeptRecord kept{};
    COMMENDBeWriterServiceWriteFurther further = {area, &kept};
    const auto writeSn = [&](uint32_t sn) {
        auto s = sample(sn);
        if (area != nullptr) {
            EXPECT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, area), 1);
        }
        const int32_t written =
            service_->parent.write(&service_->parent, nullptr, &writer, nullptr, nullptr, &s->sample,
                                   area != nullptr ? &further : nullptr, nullptr, nullptr, worker_);
        if (area != nullptr) VRAKWorker_leaveExclusiveArea(worker_, nullptr, area);
        return written;
    };
    const auto pushedTo = [&](uint32_t reader) {
        COMMENDWriterServiceMatchedSubscriptionStatistics st{};
        const MIGRtpsGuid guid = readerGuid(reader);
        EXPECT_EQ(service_->parent.getMatchedSubscriptionStatistics(&service_->parent, &st, &guid, &writer, 0, worker_),
                  1);
        return st.samplesPushedCount;
    };
    if (c.reopenFails) VRAKTable_setFaultHookTestOnly(failReopen);
    for (uint32_t sn = 1; sn <= 3; ++sn) ASSERT_EQ(writeSn(sn), 1) << cfgtest::allLogged();
    /* A second reader joins the group, the first leaves it, a third joins:
     * each write counts the readers the group lists then. */
    ASSERT_TRUE(assertReader(writer, readerGuid(2), readerProperty({7411})));
    ASSERT_EQ(writeSn(4), 1) << cfgtest::allLogged();
    const MIGRtpsGuid firstReader = readerGuid(1);
    ASSERT_EQ(service_->parent.removeRemoteReader(&service_->parent, WRITER_OID, &firstReader, worker_), 1);
    ASSERT_TRUE(assertReader(writer, readerGuid(3), readerProperty({7411})));
    ASSERT_EQ(writeSn(5), 1) << cfgtest::allLogged();
    ASSERT_EQ(writeSn(6), 1) << cfgtest::allLogged();
    VRAKTable_setFaultHookTestOnly(nullptr);
    EXPECT_EQ(pushedTo(2), 3);
    EXPECT_EQ(pushedTo(3), 2);
    EXPECT_EQ(sentTo(7411).size(), 6u);
    const COMMENDWriterServiceLocalWriterStatistics w = writerStatistics(writer);
    EXPECT_EQ(w.samplesPushedCount, 6);
    COMMENDWriterServiceMatchedSubscriptionStatistics group{};
    const ORXNetioLocatorInfo info = netiotest::fakeLocatorInfo("10.0.0.1", 7411);
    ASSERT_EQ(service_->parent.getMatchedSubscriptionStatisticsByLocator(&service_->parent, &group, &info.locator,
                                                                         &writer, 0, worker_),
              1);
    EXPECT_EQ(group.samplesPushedCount, 6);
    EXPECT_EQ(group.samplesPushedBytes, w.samplesPushedBytes);
}

INSTANTIATE_TEST_SUITE_P(Ways, RecordAccessTest,
                         ::testing::Values(RecordAccessCase{"NoAreaNamed", false, false, false},
                                           RecordAccessCase{"WritersAreaNamed", true, true, false},
                                           RecordAccessCase{"AnotherAreaNamed", false, true, false},
                                           RecordAccessCase{"ReopenFails", true, true, true}),
                         [](const ::testing::TestParamInfo<RecordAccessCase> &caseInfo) {
                             return caseInfo.param.name;
                         });

TEST_F(Fixture, LazyGapCoversWhatTheGroupNeverGot)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    auto s = sample(5);
    ASSERT_TRUE(write(writer, &s->sample));
    const std::vector<std::string> to = sentTo(7411);
    ASSERT_EQ(to.size(), 2u); /* the GAP, then the DATA */
    const std::vector<Submessage> gap = submessagesOf(to[0], MIG_RTPS_GAP);
    ASSERT_EQ(gap.size(), 1u);
    EXPECT_EQ(gap[0].be32(0), readerGuid(1).objectId);
    EXPECT_EQ(gap[0].be32(4), WRITER_OID);
    EXPECT_EQ(gap[0].u32(8), 0u); /* gapStart (0, 1) */
    EXPECT_EQ(gap[0].u32(12), 1u);
    EXPECT_EQ(gap[0].u32(16), 0u); /* gapList base (0, 5), no bits */
    EXPECT_EQ(gap[0].u32(20), 5u);
    EXPECT_EQ(gap[0].u32(24), 0u);
    EXPECT_EQ(submessagesOf(to[1], MIG_RTPS_DATA).size(), 1u);
    const COMMENDWriterServiceLocalWriterStatistics st = writerStatistics(writer);
    EXPECT_EQ(st.gapsSentCount, 1);
    EXPECT_GT(st.gapsSentBytes, 0);
    /* The next sample follows on: no GAP. */
    auto next = sample(6);
    ASSERT_TRUE(write(writer, &next->sample));
    ASSERT_EQ(sentTo(7411).size(), 3u);
    EXPECT_TRUE(submessagesOf(sentTo(7411)[2], MIG_RTPS_GAP).empty());
}

/* A writer without readers sends nothing; the groups that readers make,
 * leave and make again are each served, the first sample of a new group
 * after a GAP over what the writer wrote before it. */
TEST_F(Fixture, GroupsMadeAfterWritesAndAfterTheLastReaderLeftAreServed)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    for (int32_t sn = 1; sn <= 3; ++sn) {
        auto s = sample(sn);
        ASSERT_TRUE(write(writer, &s->sample));
    }
    EXPECT_TRUE(sentTo(7411).empty());

    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    auto fourth = sample(4);
    ASSERT_TRUE(write(writer, &fourth->sample));
    ASSERT_EQ(sentTo(7411).size(), 2u); /* the GAP over 1 to 3, then the DATA */
    const std::vector<Submessage> gap = submessagesOf(sentTo(7411)[0], MIG_RTPS_GAP);
    ASSERT_EQ(gap.size(), 1u);
    EXPECT_EQ(gap[0].u32(12), 1u); /* gapStart (0, 1) */
    EXPECT_EQ(gap[0].u32(20), 4u); /* gapList base (0, 4) */
    EXPECT_EQ(submessagesOf(sentTo(7411)[1], MIG_RTPS_DATA).size(), 1u);

    /* The reader moves to another locator: its old group goes, the new one
     * is served. */
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7412})));
    auto fifth = sample(5);
    ASSERT_TRUE(write(writer, &fifth->sample));
    EXPECT_EQ(sentTo(7411).size(), 2u);
    ASSERT_FALSE(sentTo(7412).empty());
    EXPECT_EQ(submessagesOf(sentTo(7412).back(), MIG_RTPS_DATA).size(), 1u);

    const MIGRtpsGuid guid = readerGuid(1);
    ASSERT_EQ(service_->parent.removeRemoteReader(&service_->parent, WRITER_OID, &guid, worker_), 1);
    const size_t sentBefore = sentTo(7412).size();
    auto sixth = sample(6);
    ASSERT_TRUE(write(writer, &sixth->sample));
    EXPECT_EQ(sentTo(7412).size(), sentBefore);

    ASSERT_TRUE(assertReader(writer, readerGuid(2), readerProperty({7413})));
    auto seventh = sample(7);
    ASSERT_TRUE(write(writer, &seventh->sample));
    ASSERT_FALSE(sentTo(7413).empty());
    EXPECT_EQ(submessagesOf(sentTo(7413).back(), MIG_RTPS_DATA).size(), 1u);
}

/* The writer's area as it stands (a copy), and a group record removed
 * behind the service's back, as a removal that the writer never heard of. */
class KeptGroupsTest : public BeWriterFixture {
protected:
    COMMENDBeWriterServiceWriterRW writerArea(const VRAKWeakReference &writer)
    {
        COMMENDBeWriterServiceWriterRW rw;
        memset(&rw, 0, sizeof(rw));
        VRAKCursor *cursor = nullptr;
        EXPECT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(service_->writerCursor[2], &cursor, nullptr, worker_), 1);
        if (cursor == nullptr) return rw;
        EXPECT_EQ(VRAKCursor_gotoWeakReference(cursor, nullptr, &writer), 1);
        EXPECT_EQ(VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0), 1);
        VRAKCursor_finish(cursor);
        return rw;
    }

    void removeGroupRecord(const VRAKWeakReference &group)
    {
        VRAKCursor *cursor = nullptr;
        ASSERT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(service_->groupCursor[2], &cursor, nullptr, worker_), 1);
        EXPECT_EQ(VRAKCursor_lockTable(cursor, nullptr), 1);
        EXPECT_EQ(VRAKCursor_gotoWeakReference(cursor, nullptr, &group), 1);
        EXPECT_EQ(VRAKCursor_removeRecord(cursor, nullptr, nullptr), 1);
        VRAKCursor_finish(cursor);
    }

    /* Writes sample sn and says which of the ports got its DATA. */
    std::vector<uint32_t> portsReached(const VRAKWeakReference &writer, int32_t sn, const std::vector<uint32_t> &ports)
    {
        std::vector<size_t> before;
        for (uint32_t port : ports) before.push_back(sentTo(port).size());
        auto s = sample(sn);
        EXPECT_TRUE(write(writer, &s->sample)) << cfgtest::allLogged();
        std::vector<uint32_t> reached;
        for (size_t i = 0; i < ports.size(); ++i) {
            const std::vector<std::string> to = sentTo(ports[i]);
            if (to.size() > before[i] && !submessagesOf(to.back(), MIG_RTPS_DATA).empty()) reached.push_back(ports[i]);
        }
        return reached;
    }
};

TEST_F(KeptGroupsTest, GroupsMadeOrRemovedBetweenWritesReachOrLeaveTheNextWrite)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    const std::vector<uint32_t> ports = {7421, 7422, 7423};
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7421})));
    ASSERT_TRUE(assertReader(writer, readerGuid(2), readerProperty({7422})));
    EXPECT_EQ(writerArea(writer).keptGroupCount, -1); /* nothing walked yet */

    /* The first write walks the table and leaves the list; the second
     * serves the same groups from it. */
    EXPECT_EQ(portsReached(writer, 1, ports), (std::vector<uint32_t>{7421, 7422}));
    COMMENDBeWriterServiceWriterRW rw = writerArea(writer);
    EXPECT_EQ(rw.keptGroupCount, 2);
    EXPECT_EQ(rw.keptGroupGeneration, rw.groupGeneration);
    EXPECT_EQ(portsReached(writer, 2, ports), (std::vector<uint32_t>{7421, 7422}));

    /* A group made between writes makes the list stale: the next write
     * reaches it too, and keeps the three. */
    ASSERT_TRUE(assertReader(writer, readerGuid(3), readerProperty({7423})));
    rw = writerArea(writer);
    EXPECT_NE(rw.keptGroupGeneration, rw.groupGeneration);
    EXPECT_EQ(portsReached(writer, 3, ports), ports);
    EXPECT_EQ(writerArea(writer).keptGroupCount, 3);

    /* A group removed between writes leaves the next one. */
    const MIGRtpsGuid first = readerGuid(1);
    ASSERT_EQ(service_->parent.removeRemoteReader(&service_->parent, WRITER_OID, &first, worker_), 1);
    EXPECT_EQ(portsReached(writer, 4, ports), (std::vector<uint32_t>{7422, 7423}));
    EXPECT_EQ(portsReached(writer, 5, ports), (std::vector<uint32_t>{7422, 7423}));
    EXPECT_EQ(writerArea(writer).keptGroupCount, 2);

    /* A reader joining a group that exists changes no group: the list
     * stays, and the write still counts the new reader's sample. */
    ASSERT_TRUE(assertReader(writer, readerGuid(4), readerProperty({7423})));
    rw = writerArea(writer);
    EXPECT_EQ(rw.keptGroupGeneration, rw.groupGeneration);
    const std::vector<std::string> before = sentTo(7423);
    EXPECT_EQ(portsReached(writer, 6, ports), (std::vector<uint32_t>{7422, 7423}));
    const std::vector<Submessage> data = submessagesOf(sentTo(7423).back(), MIG_RTPS_DATA);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].be32(4), 0u); /* two readers on it now: no reader named */
    EXPECT_EQ(writerStatistics(writer).samplesPushedCount, 2 + 2 + 3 + 2 + 2 + 2);
}

TEST_F(KeptGroupsTest, AGroupRemovedBehindTheListIsRefusedByItsEpoch)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    const std::vector<uint32_t> ports = {7431, 7432, 7433};
    for (uint32_t i = 0; i < ports.size(); ++i) {
        ASSERT_TRUE(assertReader(writer, readerGuid(i + 1), readerProperty({ports[i]})));
    }
    EXPECT_EQ(portsReached(writer, 1, ports), ports);
    COMMENDBeWriterServiceWriterRW rw = writerArea(writer);
    ASSERT_EQ(rw.keptGroupCount, 3);

    /* The middle group's record goes without the writer being told: its
     * kept reference no longer resolves, the write drops the list, serves
     * the groups still there through the table and keeps those. */
    ASSERT_NO_FATAL_FAILURE(removeGroupRecord(rw.keptGroups[1].reference));
    EXPECT_EQ(portsReached(writer, 2, ports), (std::vector<uint32_t>{7431, 7433}));
    rw = writerArea(writer);
    EXPECT_EQ(rw.keptGroupCount, 2);
    EXPECT_EQ(portsReached(writer, 3, ports), (std::vector<uint32_t>{7431, 7433}));

    /* The first group refused: the ones after it are still served once. */
    ASSERT_NO_FATAL_FAILURE(removeGroupRecord(rw.keptGroups[0].reference));
    const size_t before = sentTo(7433).size();
    EXPECT_EQ(portsReached(writer, 4, ports), (std::vector<uint32_t>{7433}));
    EXPECT_EQ(sentTo(7433).size(), before + 1);
    EXPECT_EQ(writerArea(writer).keptGroupCount, 1);
}

/* A writer takes room for its kept list from the service only once it has
 * groups to keep; a writer that finds no room keeps nothing and still
 * reaches every group through the table, and keeps its list later. */
TEST_F(KeptGroupsTest, AListIsTakenWithTheFirstGroupsAndItsAbsenceCostsNoSample)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference lone = createWriter();
    EXPECT_TRUE(portsReached(lone, 1, {7441}).empty());
    EXPECT_EQ(writerArea(lone).keptGroups, nullptr);
    ASSERT_TRUE(assertReader(lone, readerGuid(1), readerProperty({7441})));
    EXPECT_EQ(portsReached(lone, 2, {7441}), (std::vector<uint32_t>{7441}));
    EXPECT_NE(writerArea(lone).keptGroups, nullptr);

    const uint32_t otherOid = WRITER_OID + 0x100u;
    const VRAKWeakReference other = createWriter(nullptr, otherOid);
    const std::vector<uint32_t> ports = {7442, 7443};
    ASSERT_TRUE(assertReader(other, readerGuid(2), readerProperty({7442})));
    ASSERT_TRUE(assertReader(other, readerGuid(3), readerProperty({7443})));
    /* The only allocation of this write: the pool's room for a second list. */
    zeph::osapi::detail::heapFailAllocation(1, true, false);
    EXPECT_EQ(portsReached(other, 1, ports), ports);
    EXPECT_EQ(zeph::osapi::detail::heapFaultDisarm(), 1);
    COMMENDBeWriterServiceWriterRW rw = writerArea(other);
    EXPECT_EQ(rw.keptGroups, nullptr);
    EXPECT_EQ(rw.keptGroupCount, -1);
    EXPECT_EQ(portsReached(other, 2, ports), ports);
    rw = writerArea(other);
    EXPECT_NE(rw.keptGroups, nullptr);
    EXPECT_EQ(rw.keptGroupCount, 2);
    EXPECT_EQ(portsReached(other, 3, ports), ports);
}

TEST_F(Fixture, NoGapWhenTheWriterSendsNone)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    COMMENDSrWriterServiceWriterProperty p = writerProperty();
    p.gapEnabled = 0;
    const VRAKWeakReference writer = createWriter(&p);
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    auto s = sample(5);
    ASSERT_TRUE(write(writer, &s->sample));
    ASSERT_EQ(sentTo(7411).size(), 1u);
    EXPECT_TRUE(submessagesOf(sentTo(7411)[0], MIG_RTPS_GAP).empty());
}

TEST_F(Fixture, LargeSamplesGoAsFragments)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    auto s = sample(1, 20000);
    ASSERT_TRUE(write(writer, &s->sample)) << cfgtest::allLogged();
    int fragments = 0;
    size_t payload = 0;
    for (const std::string &m : sentTo(7411)) {
        EXPECT_LE(m.size(), (size_t)messageSizeMax_);
        for (const Submessage &f : submessagesOf(m, MIG_RTPS_DATA_FRAG)) {
            ++fragments;
            EXPECT_EQ(f.u32(28), 20000u); /* sample size */
            payload += f.body.size();
        }
        EXPECT_TRUE(submessagesOf(m, MIG_RTPS_DATA).empty());
    }
    EXPECT_GE(fragments, 3);
    EXPECT_GT(payload, 20000u);
    const COMMENDWriterServiceLocalWriterStatistics st = writerStatistics(writer);
    EXPECT_EQ(st.samplesPushedCount, 1);
    EXPECT_EQ(st.fragmentsPushedCount, fragments);
}

TEST_F(Fixture, ContentFilterInfoNamesEachCountedReader)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    COMMENDBeWriterServiceRemoteReaderProperty *a = readerProperty({7411});
    a->filterIndex = 0;
    for (int i = 0; i < 4; ++i) a->filterSignature[i] = 0x11111111u * (uint32_t)(i + 1);
    COMMENDBeWriterServiceRemoteReaderProperty *b = readerProperty({7411});
    b->filterIndex = 1;
    for (int i = 0; i < 4; ++i) b->filterSignature[i] = 0xA0A0A0A0u + (uint32_t)i;
    ASSERT_TRUE(assertReader(writer, readerGuid(1), a));
    ASSERT_TRUE(assertReader(writer, readerGuid(2), b));

    COMMENDFilterStatus status;
    ASSERT_EQ(COMMENDFilterStatus_init(&status, 2), 1);
    ASSERT_EQ(COMMENDFilterStatus_allocateIndex(&status, 2), 0);
    ASSERT_EQ(COMMENDFilterStatus_allocateIndex(&status, 2), 1);
    status.result = 0x2; /* index 1 dropped the sample */

    const std::string presentationQos("\x70\x00\x04\x00\x01\x02\x03\x04\x01\x00\x00\x00", 12);
    auto s = sample(1, 8, presentationQos);
    ASSERT_TRUE(write(writer, &s->sample, &status)) << cfgtest::allLogged();
    const std::vector<std::string> to = sentTo(7411);
    ASSERT_EQ(to.size(), 1u);
    const std::vector<Submessage> data = submessagesOf(to[0], MIG_RTPS_DATA);
    ASSERT_EQ(data.size(), 1u);
    ASSERT_TRUE(data[0].flags & MIG_RTPS_DATA_FLAG_Q);
    /* The presentation layer's parameter, then the filter info, then the sentinel. */
    const std::string &body = data[0].body;
    const size_t qos = 20;
    std::string expected = presentationQos.substr(0, 8);
    const uint8_t header[] = {0x55, 0x00, 44, 0x00, 1, 0, 0, 0, 0, 0, 0, 0x80, 2, 0, 0, 0};
    expected.append(reinterpret_cast<const char *>(header), sizeof(header));
    expected.append(reinterpret_cast<const char *>(a->filterSignature), 16);
    expected.append(reinterpret_cast<const char *>(b->filterSignature), 16);
    expected.append("\x01\x00\x00\x00", 4);
    ASSERT_GE(body.size(), qos + expected.size());
    EXPECT_EQ(body.substr(qos, expected.size()), expected);
    /* The sample's inline QoS is as it was. */
    EXPECT_EQ(s->sample.inlineQos.length, 12);
    EXPECT_EQ(std::string(s->sample.inlineQos.pointer, 12), presentationQos);
    EXPECT_TRUE(s->sample.flags & MIG_RTPS_DATA_FLAG_Q);

    /* Every listed reader dropped it: nothing goes, counted as filtered. */
    status.result = 0x3;
    auto dropped = sample(2);
    ASSERT_TRUE(write(writer, &dropped->sample, &status));
    EXPECT_EQ(sentTo(7411).size(), 1u);
    EXPECT_EQ(writerStatistics(writer).samplesFilteredCount, 1);
    EXPECT_EQ(s->sample.flags & MIG_RTPS_DATA_FLAG_Q, MIG_RTPS_DATA_FLAG_Q);
    EXPECT_FALSE(dropped->sample.flags & MIG_RTPS_DATA_FLAG_Q);

    /* Invalidating a reader's filter unlists it: the group goes unfiltered. */
    const MIGRtpsGuid second = readerGuid(2);
    ASSERT_EQ(service_->parent.invalidateRemoteReaderFilter(&service_->parent, WRITER_OID, &second, worker_), 1);
    auto plain = sample(3);
    ASSERT_TRUE(write(writer, &plain->sample, &status));
    ASSERT_EQ(sentTo(7411).size(), 3u); /* a GAP for sn 2, then the DATA */
    const std::vector<Submessage> unfiltered = submessagesOf(sentTo(7411)[2], MIG_RTPS_DATA);
    ASSERT_EQ(unfiltered.size(), 1u);
    EXPECT_FALSE(unfiltered[0].flags & MIG_RTPS_DATA_FLAG_Q);
    COMMENDFilterStatus_finalize(&status);
}

TEST_F(Fixture, ContentFilterInfoParameterBytes)
{
    const uint32_t signatures[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    uint8_t out[64];
    struct Case {
        int32_t little;
        int32_t count;
        int32_t capacity;
        int32_t written;
    } cases[] = {{1, 2, 64, 52}, {0, 2, 64, 52}, {1, 0, 64, 20}, {1, 2, 51, 0}, {1, 33, 64, 0}};
    for (const Case &c : cases) {
        memset(out, 0xEE, sizeof(out));
        EXPECT_EQ(COMMENDFacade_writeContentFilterInfo(out, c.capacity, c.little, 0x80000000u, signatures, c.count),
                  c.written)
            << c.little << " " << c.count << " " << c.capacity;
        if (c.written == 52) {
            const uint8_t le[] = {0x55, 0, 44, 0, 1, 0, 0, 0, 0, 0, 0, 0x80, 2, 0, 0, 0};
            const uint8_t be[] = {0, 0x55, 0, 44, 0, 0, 0, 1, 0x80, 0, 0, 0, 0, 0, 0, 2};
            EXPECT_EQ(memcmp(out, c.little ? le : be, 16), 0);
            EXPECT_EQ(memcmp(out + 16, signatures, 32), 0);
            const uint8_t sentinelLe[] = {1, 0, 0, 0}, sentinelBe[] = {0, 1, 0, 0};
            EXPECT_EQ(memcmp(out + 48, c.little ? sentinelLe : sentinelBe, 4), 0);
        }
    }
}

TEST_F(Fixture, TimeBasedFilterWithholdsAndTheNextSampleGetsAGap)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    COMMENDBeWriterServiceRemoteReaderProperty *p = readerProperty({7411});
    p->minimumSeparation = ORXNtpTime{1, 0};
    ASSERT_TRUE(assertReader(writer, readerGuid(1), p));
    auto first = sample(1);
    ASSERT_TRUE(write(writer, &first->sample));
    auto soon = sample(2);
    soon->sample.sourceTimestamp = ORXNtpTime{100, 0x80000000u};
    ASSERT_TRUE(write(writer, &soon->sample));
    EXPECT_EQ(sentTo(7411).size(), 1u); /* withheld, no GAP */
    EXPECT_EQ(writerStatistics(writer).samplesFilteredCount, 1);
    auto later = sample(3);
    later->sample.sourceTimestamp = ORXNtpTime{101, 0};
    ASSERT_TRUE(write(writer, &later->sample));
    const std::vector<std::string> to = sentTo(7411);
    ASSERT_EQ(to.size(), 3u);
    const std::vector<Submessage> gap = submessagesOf(to[1], MIG_RTPS_GAP);
    ASSERT_EQ(gap.size(), 1u);
    EXPECT_EQ(gap[0].u32(12), 2u);
    EXPECT_EQ(gap[0].u32(20), 3u);
}

TEST_F(Fixture, LivelinessHeartbeatsGoInBatches)
{
    ASSERT_NO_FATAL_FAILURE(makeService(16));
    COMMENDSrWriterServiceWriterProperty p = writerProperty();
    const VRAKSequenceNumber initialLast{0, 9};
    VRAKWeakReference writer = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_EQ(service_->parent.createWriter(&service_->parent, &writer, WRITER_OID, &sampleListener_, nullptr, nullptr,
                                            nullptr, &p, nullptr, &initialLast, nullptr, nullptr, nullptr, writerEa_,
                                            worker_),
              1);
    writers_.push_back(WRITER_OID);
    for (uint32_t i = 0; i < 40; ++i) {
        ASSERT_TRUE(assertReader(writer, readerGuid(i), readerProperty({7600 + i})));
    }
    MessageCounter counter(generator_);
    ASSERT_EQ(service_->parent.assertLiveliness(&service_->parent, &writer, worker_), 1);
    counter.stop();
    EXPECT_EQ(counter.messages, 3);
    std::vector<uint32_t> counts;
    for (uint32_t i = 0; i < 40; ++i) {
        const std::vector<std::string> to = sentTo(7600 + i);
        ASSERT_EQ(to.size(), 1u);
        const std::vector<Submessage> hb = submessagesOf(to[0], MIG_RTPS_HEARTBEAT);
        ASSERT_EQ(hb.size(), 1u);
        EXPECT_EQ(hb[0].flags & (MIG_RTPS_HEARTBEAT_FLAG_FINAL | MIG_RTPS_HEARTBEAT_FLAG_LIVELINESS),
                  MIG_RTPS_HEARTBEAT_FLAG_FINAL | MIG_RTPS_HEARTBEAT_FLAG_LIVELINESS);
        EXPECT_EQ(hb[0].be32(4), WRITER_OID);
        EXPECT_EQ(hb[0].u32(12), 9u); /* firstSn = lastSn */
        EXPECT_EQ(hb[0].u32(20), 9u);
        counts.push_back(hb[0].u32(24));
    }
    /* 16 destinations with count 1, 16 with 2, 8 with 3. */
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 1u), 16);
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 2u), 16);
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 3u), 8);
}

TEST_F(Fixture, StatisticsClearTheChangeCountersOnly)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    auto s = sample(1);
    ASSERT_TRUE(write(writer, &s->sample));
    const COMMENDWriterServiceLocalWriterStatistics first = writerStatistics(writer, true);
    EXPECT_EQ(first.samplesPushedCount, 1);
    EXPECT_EQ(first.samplesPushedCountChange, 1);
    const COMMENDWriterServiceLocalWriterStatistics second = writerStatistics(writer, true);
    EXPECT_EQ(second.samplesPushedCount, 1);
    EXPECT_EQ(second.samplesPushedCountChange, 0);
    EXPECT_EQ(second.samplesPushedBytes, first.samplesPushedBytes);
    EXPECT_EQ(second.samplesPushedBytesChange, 0);

    /* An unknown reader: success, output untouched. */
    COMMENDWriterServiceMatchedSubscriptionStatistics st;
    memset(&st, 0x5A, sizeof(st));
    const MIGRtpsGuid unknown = readerGuid(99);
    ASSERT_EQ(service_->parent.getMatchedSubscriptionStatistics(&service_->parent, &st, &unknown, &writer, 0, worker_),
              1);
    EXPECT_EQ(st.samplesPushedCount, 0x5A5A5A5A5A5A5A5A);

    /* By locator: the group of that destination. */
    COMMENDWriterServiceMatchedSubscriptionStatistics byLocator;
    memset(&byLocator, 0, sizeof(byLocator));
    const ORXNetioLocatorInfo info = netiotest::fakeLocatorInfo("10.0.0.1", 7411);
    ASSERT_EQ(service_->parent.getMatchedSubscriptionStatisticsByLocator(&service_->parent, &byLocator, &info.locator,
                                                                         &writer, 0, worker_),
              1);
    EXPECT_EQ(byLocator.samplesPushedCount, 1);
}

TEST_F(Fixture, ReassertingChangesNothingButResetsStatistics)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    COMMENDBeWriterServiceRemoteReaderProperty *p = readerProperty({7411, 7412});
    int32_t existed = -1;
    ASSERT_TRUE(assertReader(writer, readerGuid(1), p, &existed));
    EXPECT_EQ(existed, 0);
    auto s = sample(1);
    ASSERT_TRUE(write(writer, &s->sample));
    ASSERT_TRUE(assertReader(writer, readerGuid(1), p, &existed));
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(matchedDestinationCount(writer), 2);
    EXPECT_EQ(newPairs_.size(), 2u);
    COMMENDWriterServiceMatchedSubscriptionStatistics st{};
    const MIGRtpsGuid guid = readerGuid(1);
    ASSERT_EQ(service_->parent.getMatchedSubscriptionStatistics(&service_->parent, &st, &guid, &writer, 0, worker_), 1);
    EXPECT_EQ(st.samplesPushedCount, 0);
    /* Dropping one locator releases its group and destination. */
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7412})));
    EXPECT_EQ(matchedDestinationCount(writer), 1);
    EXPECT_EQ(deletedPairs_, std::vector<uint32_t>{7411});
    auto next = sample(2);
    ASSERT_TRUE(write(writer, &next->sample));
    EXPECT_EQ(sentTo(7411).size(), 1u);
    EXPECT_EQ(sentTo(7412).size(), 2u);
}

TEST_F(Fixture, CandidateLocatorsAreClampedToSixteen)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    std::vector<uint32_t> ports;
    for (uint32_t i = 0; i < 20; ++i) ports.push_back(7700 + i);
    COMMENDLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty(ports)));
    EXPECT_EQ(matchedDestinationCount(writer), 16);
    EXPECT_TRUE(logtest::logged("20 unicast locators of remote reader"));
    EXPECT_TRUE(logtest::logged("the first 16 are used"));
    auto s = sample(1);
    ASSERT_TRUE(write(writer, &s->sample));
    EXPECT_EQ(sent().size(), 16u);
    EXPECT_TRUE(sentTo(7716).empty());
}

TEST_F(Fixture, MatchedDestinationsRespectTheOutputCapacity)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411, 7412, 7413})));
    ORXNetioLocator out[2];
    int32_t count = 2;
    EXPECT_EQ(service_->parent.getMatchedDestinations(&service_->parent, &count, out, &writer, worker_), 0);
    EXPECT_EQ(count, 3);
    for (ORXNetioLocator &l : out) ORXNetioLocator_finalize(&l);
    ORXNetioLocator all[3];
    count = 3;
    ASSERT_EQ(service_->parent.getMatchedDestinations(&service_->parent, &count, all, &writer, worker_), 1);
    ASSERT_EQ(count, 3);
    std::vector<uint32_t> ports;
    for (ORXNetioLocator &l : all) {
        ports.push_back(l.port);
        ORXNetioLocator_finalize(&l);
    }
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(ports, (std::vector<uint32_t>{7411, 7412, 7413}));
}

TEST_F(Fixture, DestroyWriterReleasesDestinationsAndReaderNodes)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    for (uint32_t i = 0; i < 6; ++i) {
        ASSERT_TRUE(assertReader(writer, readerGuid(i), readerProperty({7411, 7420 + i})));
    }
    VRAKFastBufferPoolInfo before{};
    VRAKFastBufferPool_getInfo(service_->wrNodePool, &before);
    ASSERT_EQ(service_->parent.destroyWriter(&service_->parent, WRITER_OID, worker_), 1);
    writers_.clear();
    VRAKFastBufferPoolInfo after{};
    VRAKFastBufferPool_getInfo(service_->wrNodePool, &after);
    EXPECT_EQ(after.buffersInUse, 0);
    EXPECT_GT(before.buffersInUse, 0);
    for (uint32_t port : {7411u, 7420u, 7425u}) {
        VRAKWeakReference destination = VRAK_WEAK_REFERENCE_INITIALIZER;
        const ORXNetioLocatorInfo info = netiotest::fakeLocatorInfo("10.0.0.1", port);
        EXPECT_EQ(ORXNetioSender_getWRFromLocatorInfo(sender_, &destination, &info, worker_), 0) << port;
    }
    /* The object id can be used again. */
    createWriter();
}


TEST_F(Fixture, GroupsThatFragmentGoInTheirOwnMessages)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    ASSERT_TRUE(assertReader(writer, readerGuid(2), readerProperty({7412}, "10.0.0.1", SMALL_CLASS)));
    ASSERT_TRUE(assertReader(writer, readerGuid(3), readerProperty({7413})));
    MessageCounter counter(generator_);
    /* Whole for the large transport, fragments for the 1400-octet one;
     * the second write, over the groups the writer kept, splits alike. */
    auto s = sample(1, 1350);
    ASSERT_TRUE(write(writer, &s->sample)) << cfgtest::allLogged();
    auto again = sample(2, 1350);
    ASSERT_TRUE(write(writer, &again->sample)) << cfgtest::allLogged();
    counter.stop();
    ASSERT_EQ(sentTo(7411).size(), 2u);
    ASSERT_EQ(sentTo(7413).size(), 2u);
    for (size_t w = 0; w < 2; ++w) {
        EXPECT_EQ(submessagesOf(sentTo(7411)[w], MIG_RTPS_DATA).size(), 1u);
        EXPECT_EQ(sentTo(7411)[w], sentTo(7413)[w]); /* one batched message */
    }
    const std::vector<std::string> small = sentTo(7412, small_);
    ASSERT_GE(small.size(), 2u);
    EXPECT_EQ(small.size() % 2, 0u);
    for (const std::string &m : small) {
        EXPECT_LE(m.size(), 1400u);
        EXPECT_TRUE(submessagesOf(m, MIG_RTPS_DATA).empty());
        EXPECT_FALSE(submessagesOf(m, MIG_RTPS_DATA_FRAG).empty());
    }
    EXPECT_EQ(counter.messages, 2 + (int)small.size());
}

/* Changes of the sender's destinations outside the writer's groups, each of
 * which moves the sender's destination epoch. */
enum class SenderChange { DESTINATION_ADDED, DESTINATION_REMOVED, GROUP_DESTROYED };

struct SenderChangeCase {
    const char *name;
    SenderChange change;
};

class GroupCapabilityTest : public BeWriterFixture, public ::testing::WithParamInterface<SenderChangeCase> {};

/* A group keeps what its destination accepts while the sender's
 * destinations are unchanged. Here the fake transport's message size drops
 * from 9216 to 1400 octets and then the sender's destinations change
 * elsewhere: the next write asks again and builds no message larger than
 * 1400 octets (the sample, 3000 octets and not fragmented, does not fit and
 * is not sent), where the capability kept from the first write would have
 * sent it whole. */
TEST_P(GroupCapabilityTest, AskedAgainOnceTheSendersDestinationsChange)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    const ORXNetioLocatorInfo other = netiotest::fakeLocatorInfo("10.0.0.9", 7499);
    VRAKWeakReference otherWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    ORXNetioSenderDestinationGroup *group = nullptr;
    if (GetParam().change == SenderChange::DESTINATION_REMOVED) {
        ASSERT_EQ(
            ORXNetioSender_addDestination(sender_, nullptr, nullptr, nullptr, 0, &otherWR, nullptr, &other, 1, worker_),
            1);
    } else if (GetParam().change == SenderChange::GROUP_DESTROYED) {
        group = ORXNetioSender_createDestinationGroup(sender_);
        ASSERT_NE(group, nullptr);
    }
    auto first = sample(1, 3000);
    ASSERT_TRUE(write(writer, &first->sample)) << cfgtest::allLogged();
    ASSERT_EQ(sentTo(7411).size(), 1u);
    ASSERT_GT(sentTo(7411)[0].size(), 3000u);

    fake_->property.message_size_max = 1400;
    switch (GetParam().change) {
    case SenderChange::DESTINATION_ADDED:
        ASSERT_EQ(
            ORXNetioSender_addDestination(sender_, nullptr, nullptr, nullptr, 0, &otherWR, nullptr, &other, 1, worker_),
            1);
        break;
    case SenderChange::DESTINATION_REMOVED:
        ORXNetioSender_removeDestination(sender_, nullptr, &otherWR, worker_);
        break;
    case SenderChange::GROUP_DESTROYED: ORXNetioSender_destroyDestinationGroup(sender_, group); break;
    }
    const size_t mark = sent().size();
    auto second = sample(2, 3000);
    (void)write(writer, &second->sample);
    for (size_t i = mark; i < sent().size(); ++i) {
        EXPECT_LE(sent()[i].bytes.size(), 1400u) << GetParam().name;
    }
    fake_->property.message_size_max = messageSizeMax_;
    if (GetParam().change == SenderChange::DESTINATION_ADDED) {
        ORXNetioSender_removeDestination(sender_, nullptr, &otherWR, worker_);
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, GroupCapabilityTest,
                         ::testing::Values(SenderChangeCase{"DestinationAdded", SenderChange::DESTINATION_ADDED},
                                           SenderChangeCase{"DestinationRemoved", SenderChange::DESTINATION_REMOVED},
                                           SenderChangeCase{"GroupDestroyed", SenderChange::GROUP_DESTROYED}),
                         [](const ::testing::TestParamInfo<SenderChangeCase> &i) { return std::string(i.param.name); });

TEST_F(Fixture, MulticastReaders)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    /* Two multicast locators: refused. */
    COMMENDBeWriterServiceRemoteReaderProperty *two = readerProperty({7411});
    addMulticast(two, "239.255.0.1", 7401);
    addMulticast(two, "239.255.0.2", 7401);
    COMMENDLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    EXPECT_FALSE(assertReader(writer, readerGuid(1), two));
    EXPECT_TRUE(logtest::logged("More than one multicast receive address."));
    EXPECT_EQ(matchedDestinationCount(writer), 0);

    /* Reached through multicast only; the readers share the group. */
    for (uint32_t i = 2; i <= 3; ++i) {
        COMMENDBeWriterServiceRemoteReaderProperty *p = readerProperty({7410 + i});
        addMulticast(p, "239.255.0.1", 7401);
        ASSERT_TRUE(assertReader(writer, readerGuid(i), p));
    }
    ASSERT_TRUE(assertReader(writer, readerGuid(4), readerProperty({7420})));
    EXPECT_EQ(matchedDestinationCount(writer), 2);
    auto s = sample(3);
    ASSERT_TRUE(write(writer, &s->sample));
    EXPECT_TRUE(sentTo(7412).empty());
    EXPECT_TRUE(sentTo(7413).empty());
    const std::vector<std::string> multicast = sentTo(7401);
    ASSERT_EQ(multicast.size(), 2u); /* a GAP to every reader, then the DATA */
    const std::vector<Submessage> gap = submessagesOf(multicast[0], MIG_RTPS_GAP);
    ASSERT_EQ(gap.size(), 1u);
    EXPECT_EQ(gap[0].be32(0), 0u);
    EXPECT_EQ(submessagesOf(multicast[1], MIG_RTPS_DATA).size(), 1u);
    EXPECT_EQ(sentTo(7420).size(), 2u);
    /* The multicast group lists no reader: its readers' statistics stay. */
    COMMENDWriterServiceMatchedSubscriptionStatistics st{};
    const MIGRtpsGuid guid = readerGuid(2);
    ASSERT_EQ(service_->parent.getMatchedSubscriptionStatistics(&service_->parent, &st, &guid, &writer, 0, worker_), 1);
    EXPECT_EQ(st.samplesPushedCount, 0);
    EXPECT_EQ(writerStatistics(writer).samplesPushedCount, 2);

    /* One reader leaves: the group stays for the other. */
    ASSERT_EQ(service_->parent.removeRemoteReader(&service_->parent, WRITER_OID, &guid, worker_), 1);
    EXPECT_EQ(matchedDestinationCount(writer), 2);
    const MIGRtpsGuid last = readerGuid(3);
    ASSERT_EQ(service_->parent.removeRemoteReader(&service_->parent, WRITER_OID, &last, worker_), 1);
    EXPECT_EQ(matchedDestinationCount(writer), 1);
}

TEST_F(Fixture, FifthReaderOfAGroupIsCountedButNotListed)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    COMMENDFilterStatus status;
    ASSERT_EQ(COMMENDFilterStatus_init(&status, 8), 1);
    for (uint32_t i = 0; i < 5; ++i) {
        COMMENDBeWriterServiceRemoteReaderProperty *p = readerProperty({7411});
        p->filterIndex = COMMENDFilterStatus_allocateIndex(&status, 8);
        ASSERT_TRUE(assertReader(writer, readerGuid(i), p));
    }
    status.result = 0x1F; /* every reader dropped it */
    auto s = sample(1);
    ASSERT_TRUE(write(writer, &s->sample, &status));
    /* Five members, four listed: served without writer-side filtering. */
    ASSERT_EQ(sentTo(7411).size(), 1u);
    const std::vector<Submessage> data = submessagesOf(sentTo(7411)[0], MIG_RTPS_DATA);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_FALSE(data[0].flags & MIG_RTPS_DATA_FLAG_Q);
    EXPECT_EQ(writerStatistics(writer).samplesFilteredCount, 0);
    COMMENDFilterStatus_finalize(&status);
}

class UdpFixture : public BeWriterFixture {
protected:
    void SetUp() override
    {
        withUdp_ = true;
        BeWriterFixture::SetUp();
    }
    /* A plain socket on loopback (its port in port_) with a large buffer. */
    void openSocket()
    {
        ASSERT_NO_FATAL_FAILURE(sink_.open());
        sock_ = sink_.fd();
        port_ = sink_.port();
    }
    /* A reader property whose one locator is the socket's. */
    COMMENDBeWriterServiceRemoteReaderProperty *socketReader()
    {
        COMMENDBeWriterServiceRemoteReaderProperty *r = readerProperty({});
        const ORXNetioLocatorInfo udp = netiotest::loopbackLocatorInfo(port_);
        EXPECT_NE(ORXNetioLocatorInlineList_addNodeToBackEA(&r->unicastLocators, locatorPool_, &udp.locator), nullptr);
        return r;
    }
    std::vector<std::string> receiveAll() { return sink_.receiveAll(); }
    pcaptest::LoopbackSink sink_;
    int sock_ = -1;
    uint32_t port_ = 0;
};

/* A reader announcing a shared-memory locator is not also sent to over its
 * UDPv4 locators of this host (the shared-memory transport is not
 * installed here, so its locator is skipped silently). */
TEST_F(UdpFixture, SharedMemoryPreferenceDropsLocalUdpLocators)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    COMMENDSrWriterServiceWriterProperty p = writerProperty();
    p.udpv4ShmemPreference = 1;
    const VRAKWeakReference writer = createWriter(&p);
    struct Case {
        bool preferenceDisabled;
        int32_t destinations;
    } cases[] = {{false, 0}, {true, 1}};
    uint32_t n = 0;
    for (const Case &c : cases) {
        COMMENDBeWriterServiceRemoteReaderProperty *r =
            readerProperty({7411 + n}, "10.0.0.1", ZEPH_TRANSPORT_CLASSID_SHMEM);
        ORXNetioLocatorInfo udp = netiotest::loopbackLocatorInfo(17411 + n);
        ASSERT_NE(ORXNetioLocatorInlineList_addNodeToBackEA(&r->unicastLocators, locatorPool_, &udp.locator), nullptr);
        r->shmemPreferenceDisabled = c.preferenceDisabled ? 1 : 0;
        const int32_t before = matchedDestinationCount(writer);
        ASSERT_TRUE(assertReader(writer, readerGuid(n), r)) << cfgtest::allLogged();
        EXPECT_EQ(matchedDestinationCount(writer) - before, c.destinations) << c.preferenceDisabled;
        ++n;
    }
}

TEST_F(Fixture, KeepLivelinessEventRearmsWhileTheWriterLives)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    COMMENDSrWriterServiceWriterProperty p = writerProperty();
    p.writerDuration = ORXNtpTime{2, 0x80000000u};
    const VRAKWeakReference writer = createWriter(&p);
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, &writer, sizeof(writer));
    const ORXNtpTime now{10, 0x90000000u};
    ORXNtpTime newTime{0, 0}, newSnooze{5, 5};
    EXPECT_EQ(COMMENDBeWriterService_onKeepLivelinessEvent(&service_->keepLivelinessListener.listener, &newTime,
                                                           &newSnooze, &now, &now, &now, &cookie, worker_),
              1);
    EXPECT_EQ(newTime.sec, 13); /* 10.5625 + 2.5, the fraction carried */
    EXPECT_EQ(newTime.frac, 0x10000000u);
    EXPECT_EQ(newSnooze.sec, 0);
    EXPECT_TRUE(sent().empty()); /* no group is marked */
    /* Another generation: the event ends. */
    const uint32_t stale = 7;
    memcpy(cookie.u.bytes + sizeof(writer), &stale, sizeof(stale));
    EXPECT_EQ(COMMENDBeWriterService_onKeepLivelinessEvent(&service_->keepLivelinessListener.listener, &newTime,
                                                           &newSnooze, &now, &now, &now, &cookie, worker_),
              0);
}


/* Over the real UDPv4 transport on loopback: a filtered DATA after a lazy
 * GAP, a fragmented sample and a liveliness HEARTBEAT, read back from a
 * socket and dissected by tshark without a malformed packet. */
TEST_F(UdpFixture, LoopbackTrafficReadByTheRtpsDissector)
{
    ASSERT_NO_FATAL_FAILURE(openSocket());

    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    COMMENDFilterStatus status;
    ASSERT_EQ(COMMENDFilterStatus_init(&status, 2), 1);
    for (uint32_t i = 0; i < 2; ++i) {
        COMMENDBeWriterServiceRemoteReaderProperty *r = socketReader();
        r->filterIndex = COMMENDFilterStatus_allocateIndex(&status, 2);
        for (int w = 0; w < 4; ++w) r->filterSignature[w] = 0x01010101u * (i + 1) + (uint32_t)w;
        ASSERT_TRUE(assertReader(writer, readerGuid(i), r)) << cfgtest::allLogged();
    }
    status.result = 0x1;
    auto filtered = sample(3);
    ASSERT_TRUE(write(writer, &filtered->sample, &status));
    auto large = sample(4, 5000);
    ASSERT_TRUE(write(writer, &large->sample));
    ASSERT_EQ(service_->parent.assertLiveliness(&service_->parent, &writer, worker_), 1);
    COMMENDFilterStatus_finalize(&status);

    const std::vector<std::string> received = receiveAll();
    /* GAP, filtered DATA, the fragments (as many per message as fit), HEARTBEAT. */
    ASSERT_GE(received.size(), 4u);
    EXPECT_EQ(submessagesOf(received[0], MIG_RTPS_GAP).size(), 2u); /* one per reader of the group */
    EXPECT_EQ(submessagesOf(received[1], MIG_RTPS_DATA).size(), 1u);
    EXPECT_EQ(submessagesOf(received.back(), MIG_RTPS_HEARTBEAT).size(), 1u);
    size_t fragments = 0;
    for (size_t i = 2; i + 1 < received.size(); ++i) fragments += submessagesOf(received[i], MIG_RTPS_DATA_FRAG).size();
    EXPECT_GE(fragments, 1u);

    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    const std::string verbose = pcaptest::dissectRtps(received, (uint16_t)port_);
    ASSERT_NE(verbose.find("Real-Time Publish-Subscribe Wire Protocol"), std::string::npos) << verbose;
    EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("PID_CONTENT_FILTER_INFO"), std::string::npos) << verbose;
    EXPECT_EQ(pcaptest::countOf(verbose, "gapStart: 1\n"), 2u) << verbose;
    EXPECT_FALSE(pcaptest::hasExpertInfo(verbose)) << verbose;
    EXPECT_EQ(pcaptest::countOf(verbose, "sampleSize: 5000\n"), fragments) << verbose;
    EXPECT_EQ(pcaptest::countOf(verbose, "fragmentStartingNum: 1\n"), 1u) << verbose;
    EXPECT_NE(verbose.find("Liveliness"), std::string::npos) << verbose;
}


TEST_F(Fixture, FilterListsChooseTheReadersServed)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    VRAKWeakReference readers[4];
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(assertReader(writer, readerGuid(i), readerProperty({7411 + i}), nullptr, &readers[i]));
    }
    COMMENDBeWriterServiceRemoteReaderProperty *multicast = readerProperty({7420});
    addMulticast(multicast, "239.255.0.1", 7401);
    ASSERT_TRUE(assertReader(writer, readerGuid(3), multicast, nullptr, &readers[3]));
    /* The lists name readers 2 and 0 (and a node marked to be skipped). */
    VRAKInlineList first, second;
    VRAKInlineList_init(&first);
    VRAKInlineList_init(&second);
    VRAKInlineListWRNode nodes[3]{};
    nodes[0].weakReference = readers[2];
    nodes[1].weakReference = VRAKWeakReference{nullptr, VRAK_WEAK_REFERENCE_SLOT_NONE, 0};
    nodes[2].weakReference = readers[0];
    VRAKInlineList_addNodeToBackEA(&first, &nodes[0].node);
    VRAKInlineList_addNodeToBackEA(&first, &nodes[1].node);
    VRAKInlineList_addNodeToBackEA(&second, &nodes[2].node);
    COMMENDFilterStatus status;
    ASSERT_EQ(COMMENDFilterStatus_init(&status, 4), 1);
    status.firstRemoteReaderList = &first;
    status.secondRemoteReaderList = &second;
    MessageCounter counter(generator_);
    auto s = sample(1);
    ASSERT_TRUE(write(writer, &s->sample, &status));
    counter.stop();
    EXPECT_EQ(sentTo(7411).size(), 1u);
    EXPECT_TRUE(sentTo(7412).empty());
    EXPECT_EQ(sentTo(7413).size(), 1u);
    EXPECT_EQ(sentTo(7401).size(), 1u); /* multicast groups always */
    EXPECT_EQ(counter.messages, 1);     /* the three destinations in one batch */
    status.firstRemoteReaderList = nullptr;
    status.secondRemoteReaderList = nullptr;
    COMMENDFilterStatus_finalize(&status);
}


TEST_F(Fixture, OperationsOnMissingRecordsFailAndChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    COMMENDLog_g_instrumentationMask |= ORX_LOG_BIT_ERROR | ORX_LOG_BIT_FATAL;
    const VRAKWeakReference writer = createWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    const MIGRtpsGuid unknown = readerGuid(9);
    EXPECT_EQ(service_->parent.removeRemoteReader(&service_->parent, WRITER_OID, &unknown, worker_), 0);
    EXPECT_TRUE(logtest::logged("!goto key 0x00000102,0xAA000009,0x000000BB,0x000000CC,0x00000107"));
    EXPECT_EQ(service_->parent.invalidateRemoteReaderFilter(&service_->parent, WRITER_OID, &unknown, worker_), 0);
    EXPECT_EQ(service_->parent.destroyWriter(&service_->parent, 0x999, worker_), 0);
    EXPECT_TRUE(logtest::logged("!goto key 0x00000999"));
    EXPECT_EQ(matchedDestinationCount(writer), 1);

    /* An asynchronous writer whose job group cannot be had (no job
     * dispatcher here) is refused, and leaves no record behind. */
    COMMENDSrWriterServiceWriterProperty async = writerProperty();
    async.tokenBucket = reinterpret_cast<ORXEventJobDispatcherTokenBucket *>(&async);
    VRAKWeakReference refused = VRAK_WEAK_REFERENCE_INITIALIZER;
    EXPECT_EQ(service_->parent.createWriter(&service_->parent, &refused, 0x202, &sampleListener_, nullptr, nullptr,
                                            nullptr, &async, nullptr, nullptr, nullptr, nullptr, nullptr, writerEa_,
                                            worker_),
              0);
    EXPECT_TRUE(logtest::logged("assert job group"));
    EXPECT_EQ(service_->parent.destroyWriter(&service_->parent, 0x202, worker_), 0);

    /* After destroyWriter its weak reference no longer works. */
    ASSERT_EQ(service_->parent.destroyWriter(&service_->parent, WRITER_OID, worker_), 1);
    writers_.clear();
    auto s = sample(1);
    EXPECT_FALSE(write(writer, &s->sample));
    EXPECT_TRUE(logtest::logged("!goto WR bew writer"));
    EXPECT_EQ(service_->parent.assertLiveliness(&service_->parent, &writer, worker_), 0);
    EXPECT_FALSE(assertReader(writer, readerGuid(2), readerProperty({7412})));
    EXPECT_TRUE(sent().empty());
}


/* A run of 100,000 samples over the real UDPv4 transport to a socket on
 * loopback, at most 64 in flight: every sample arrives once, in order and
 * intact. */
TEST_F(UdpFixture, ARunOfSamplesArrivesInOrderAndIntact)
{
    ASSERT_NO_FATAL_FAILURE(openSocket());
    const int sock = sock_;
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    COMMENDBeWriterServiceRemoteReaderProperty *r = socketReader();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), r));

    constexpr uint32_t RUN = 100000;
    std::atomic<uint32_t> received{0};
    std::atomic<bool> broken{false};
    std::thread reader([&] {
        std::string b(65536, '\0');
        while (received.load() < RUN && !broken.load()) {
            pollfd p{sock, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            const ssize_t n = recv(sock, &b[0], b.size(), 0);
            if (n < 20) continue; /* the transport's ping */
            const std::vector<Submessage> data = submessagesOf(b.substr(0, (size_t)n), MIG_RTPS_DATA);
            const uint32_t expected = received.load() + 1;
            if (data.size() != 1 || data[0].u32(16) != expected || data[0].body.size() != 20 + 16 ||
                data[0].body.compare(20, 16, std::string(16, (char)('a' + expected % 26))) != 0) {
                broken.store(true);
                break;
            }
            received.store(expected);
        }
    });
    for (uint32_t sn = 1; sn <= RUN && !broken.load(); ++sn) {
        while (sn - received.load() > 64 && !broken.load()) std::this_thread::yield();
        auto s = sample((int32_t)sn, 16);
        s->data.assign(16, (char)('a' + sn % 26));
        if (!write(writer, &s->sample)) {
            ADD_FAILURE() << "write of " << sn << " failed";
            broken.store(true);
        }
    }
    reader.join();
    EXPECT_FALSE(broken.load()) << "sample " << received.load() + 1 << " did not arrive as written";
    EXPECT_EQ(received.load(), RUN);
    EXPECT_EQ(writerStatistics(writer).samplesPushedCount, (int64_t)RUN);
}


/* A 100 KiB sample over UDPv4 on loopback: the DATA_FRAG submessages, put
 * together by their fragment numbers, give back the sample octet for octet. */
TEST_F(UdpFixture, LargeSampleFragmentsReassembleIntact)
{
    ASSERT_NO_FATAL_FAILURE(openSocket());
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    COMMENDBeWriterServiceRemoteReaderProperty *r = socketReader();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), r));

    constexpr size_t SAMPLE = 100 * 1024;
    auto s = sample(1, SAMPLE);
    for (size_t i = 0; i < SAMPLE; ++i) s->data[i] = (char)(i * 7 + i / 251);
    ASSERT_TRUE(write(writer, &s->sample));

    std::string rebuilt(SAMPLE, '\0');
    std::vector<bool> seen;
    size_t fragments = 0;
    for (const std::string &b : receiveAll()) {
        for (const Submessage &f : submessagesOf(b, MIG_RTPS_DATA_FRAG)) {
            const uint32_t first = f.u32(20);
            const uint32_t count = f.u32(24) & 0xFFFF;
            const uint32_t fragmentSize = f.u32(24) >> 16;
            ASSERT_EQ(f.u32(28), SAMPLE);
            ASSERT_GT(fragmentSize, 0u);
            ASSERT_GE(first, 1u);
            if (seen.empty()) seen.assign((SAMPLE + fragmentSize - 1) / fragmentSize, false);
            const size_t offset = (size_t)(first - 1) * fragmentSize;
            const size_t octets = std::min((size_t)count * fragmentSize, SAMPLE - offset);
            ASSERT_GE(f.body.size(), 32 + octets);
            rebuilt.replace(offset, octets, f.body, 32, octets);
            for (uint32_t k = 0; k < count && first - 1 + k < seen.size(); ++k) seen[first - 1 + k] = true;
            ++fragments;
        }
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
    EXPECT_TRUE(rebuilt == s->data) << "the reassembled sample differs";
    EXPECT_GE(fragments, 2u);
    EXPECT_EQ(writerStatistics(writer).fragmentsPushedCount, (int64_t)fragments);
}

/* ---- Explicit destinations ---- */
class ExplicitDestinationFixture : public Fixture {
protected:
    void TearDown() override
    {
        ORXNetioLocatorInlineList_finalizeEA(&list_, locatorPool_);
        Fixture::TearDown();
    }
    void addLocator(uint32_t port, int32_t kind = netiotest::FAKE_CLASS)
    {
        ORXNetioLocatorInfo info = netiotest::fakeLocatorInfo("10.0.0.9", port);
        info.locator.kind = kind;
        ASSERT_NE(ORXNetioLocatorInlineList_addNodeToBackEA(&list_, locatorPool_, &info.locator), nullptr);
    }
    bool senderKnows(uint32_t port)
    {
        ORXNetioLocatorInfo info = netiotest::fakeLocatorInfo("10.0.0.9", port);
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        return ORXNetioSender_getWRFromLocatorInfo(sender_, &wr, &info, worker_) != 0;
    }
    /* DATA submessages that reached a port (a lazy GAP may precede them). */
    size_t dataTo(uint32_t port)
    {
        size_t n = 0;
        for (const std::string &m : sentTo(port)) n += submessagesOf(m, MIG_RTPS_DATA).size();
        return n;
    }
    VRAKInlineList list_ = VRAK_INLINE_LIST_INITIALIZER;
};

TEST_F(ExplicitDestinationFixture, ASampleWithDestinationsGoesToThemOnlyAndTheSenderForgetsThem)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    for (uint32_t i = 0; i < COMMEND_EXPLICIT_DESTINATIONS_PER_MESSAGE + 2; ++i) addLocator(7600 + i);
    MessageCounter counter(generator_);
    auto s = sample(1);
    s->sample.destinations = &list_;
    ASSERT_TRUE(write(writer, &s->sample)) << cfgtest::allLogged();
    EXPECT_EQ(counter.messages, 2); /* a full message, then the last two locators */
    EXPECT_TRUE(sentTo(7411).empty()) << "the matched reader gets nothing";
    for (uint32_t i = 0; i < COMMEND_EXPLICIT_DESTINATIONS_PER_MESSAGE + 2; ++i) {
        const std::vector<std::string> to = sentTo(7600 + i);
        ASSERT_EQ(to.size(), 1u) << i;
        const std::vector<Submessage> data = submessagesOf(to[0], MIG_RTPS_DATA);
        ASSERT_EQ(data.size(), 1u);
        EXPECT_EQ(data[0].be32(4), 0u) << "addressed to no particular reader";
        EXPECT_FALSE(senderKnows(7600 + i)) << "the send's reference was given back";
    }
    EXPECT_GT(writerStatistics(writer).samplesPushedBytes, 0);
    /* The list is the caller's, unchanged; the next plain write goes to the reader. */
    EXPECT_EQ(VRAKInlineList_getSize(&list_), (int32_t)COMMEND_EXPLICIT_DESTINATIONS_PER_MESSAGE + 2);
    auto plain = sample(2);
    ASSERT_TRUE(write(writer, &plain->sample));
    EXPECT_EQ(dataTo(7411), 1u);
    EXPECT_EQ(sentTo(7600).size(), 1u);
    counter.stop();
}

/* A locator that no installed transport takes (another process's
 * intra-process locator, shared memory of another host) is passed over:
 * the sample goes to the others in one message. */
TEST_F(ExplicitDestinationFixture, AnUnreachableLocatorIsPassedOverAndTheOthersGetTheSample)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    addLocator(7700);
    addLocator(7701, 0x7EEE); /* no plug-in serves this kind */
    addLocator(7702);
    auto s = sample(1);
    s->sample.destinations = &list_;
    EXPECT_TRUE(write(writer, &s->sample));
    EXPECT_EQ(sentTo(7700).size(), 1u);
    EXPECT_EQ(sentTo(7702).size(), 1u);
    EXPECT_FALSE(senderKnows(7700)) << "the send's reference was given back";
    EXPECT_FALSE(senderKnows(7702));
    /* An empty list is the usual destinations. */
    VRAKInlineList empty = VRAK_INLINE_LIST_INITIALIZER;
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7411})));
    auto plain = sample(2);
    plain->sample.destinations = &empty;
    ASSERT_TRUE(write(writer, &plain->sample));
    EXPECT_EQ(dataTo(7411), 1u);
}

/* A worker's first write makes what the worker's writes use (its batch
 * arrays, its generator context, its cursors): a write whose allocation
 * fails on the way fails and leaves nothing behind, and the worker's next
 * write sends. */
TEST_F(Fixture, FirstWriteOfAWorkerSurvivesEveryAllocationFailure)
{
    ASSERT_NO_FATAL_FAILURE(makeService());
    const VRAKWeakReference writer = createWriter();
    ASSERT_TRUE(assertReader(writer, readerGuid(1), readerProperty({7800})));
    auto s = sample(1);
    const allocwalk::Result r = allocwalk::walk([&] {
        VRAKWorker *other = VRAKWorkerFactory_createWorker(factory_, "second");
        if (other == nullptr) return false;
        bool wrote = service_->parent.write(&service_->parent, nullptr, &writer, nullptr, nullptr, &s->sample, nullptr,
                                            nullptr, nullptr, other) == 1;
        if (!wrote) {
            wrote = service_->parent.write(&service_->parent, nullptr, &writer, nullptr, nullptr, &s->sample, nullptr,
                                           nullptr, nullptr, other) == 1;
            EXPECT_TRUE(wrote) << "the write after the failed one";
        }
        VRAKWorkerFactory_destroyWorkerEx(factory_, other, nullptr);
        return wrote;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 2) << "the batch arrays' two allocations at least";
}

} // namespace
} // namespace bewtest
