/* A reader without key (its queue the unkeyed reader queue): read, take,
 * next sample and conditions through the reader; its remote-writer queues;
 * the reader lock; local samples of a builtin reader with the listener
 * chain in the order data available, sample rejected, sample lost. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PsReaderRig.h"
#include "pres/PresLog.h"
#include "pres/psService/localEndpoint/PsEndpointListener.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/matching/PsMatchWriterQueues.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/access/PsReaderQueueStatus.h"
#include "pres/psService/localEndpoint/PsReaderRemoteWriter.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsService.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/readerQueue/UnkeyedQueueReadFixture.h"
#include "pres/readerQueue/UnkeyedReaderQueueAppAck.h"
#include "pres/readerQueue/VirtualReader.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "support/WriterInfos.h"
#include "support/ZephcStandIn.h"

namespace {

// The low byte of an object id is the entity kind in RTPS and the bytes above it number the
// entity, so 0x204 is entity 2 of kind 4, a reader without key. The writers' ids in the tests
// below are built the same way.
constexpr uint32_t UNKEYED_READER = 0x204; /* kind 4 */

using Slots = std::vector<std::string>;

// Fill callback that addSample() hands to the reader, which runs it on the sample memory to be
// filled. 77 lies outside the values offerValues() produces in these tests (10 plus the sequence
// number, so 11, 12 and on), which tells a local sample from an offered one. The return of 1
// reports success.
int32_t fillToy(void *userSample, void *, int64_t, VRAKWorker *) noexcept
{
    static_cast<urqtest::ToySample *>(userSample)->value = 77;
    return 1;
}

// Puts a reader in front of the unkeyed queue q of the base fixture: the rig supplies service,
// group and reader row, and the row points to q. Tests can therefore put samples straight into the
// queue and look at them through the reader, or go through the reader and inspect the queue.
class PsReaderUnkeyed : public urqtest::UnkeyedQueueRead {
protected:
    void SetUp() override
    {
        // The base fixture has to run first, because startRig() stores its queue q in the reader's
        // row.
        UnkeyedQueueRead::SetUp();
        factory_ = VRAKWorkerFactory_new(64);
        ASSERT_NE(factory_, nullptr);
        worker_ = VRAKWorkerFactory_createWorker(factory_, "main");
        area_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 30, "reader");
        ASSERT_NE(area_, nullptr);
        // Copied into the fixture because the reader's row keeps a pointer to the plugin; the copy
        // lives as long as the rig and can be altered without touching the shared one.
        plugin_ = *urqtest::toyPlugin();
        startRig();
    }
    void TearDown() override
    {
        // Teardown runs against the order of SetUp: the rig uses the area, the worker and q, so it
        // ends before any of them. q belongs to the base fixture, which is therefore torn down
        // last.
        rig_.finish();
        VRAKWorkerFactory_destroyExclusiveArea(factory_, area_);
        VRAKWorkerFactory_delete(factory_);
        // The push function can be set once until it is reset, so one left behind by a test would
        // make the next test's set fail.
        PRESMonitoring_resetPushEventMetricToDdsFunction();
        UnkeyedQueueRead::TearDown();
    }

    // Builds the reader's row and starts the rig with it. A test calls this again to get another
    // listener mask or acknowledgment kind, and has to do so after create(), since the row would
    // otherwise still point to the queue that was replaced.
    void startRig(int32_t readerMask = 0, int32_t acknowledgmentKind = PRES_ACK_KIND_PROTOCOL)
    {
        // Runs even before the first start, and a second time in TearDown() when a test has
        // already finished the rig, so finishing must stay harmless on a rig that is not running.
        rig_.finish();
        PRESPsServiceReaderRW rw;
        // Whatever is not set below has to be zero; the statuses get their own initial values
        // afterwards, so the two steps cannot be swapped.
        memset(&rw, 0, sizeof(rw));
        PRESPsReader_initializeStatuses(&rw);
        rw.readerQueue = q;
        rw.typePlugin = &plugin_;
        // The limit a read with a maximum of -1 falls back to. It is smaller than the five samples
        // the first test offers, so that the limit shows.
        rw.maxSamplesPerRead = 3;
        // The listener is installed whatever the mask is. With the default mask of 0 it gets no
        // calls, which is how tests get a reader that behaves as if it had no listener.
        rw.readerListener = &listeners_.reader;
        rw.readerListenerMask = readerMask;
        rw.acknowledgmentKind = acknowledgmentKind;
        ASSERT_TRUE(rig_.start(factory_, worker_, area_, UNKEYED_READER, rw));
        reader_ = &rig_.reader;
    }

    // The out values of one read or take. A result with samples holds two arrays on loan, which go
    // back through finish() exactly once; a read that finds nothing leaves both pointers null and
    // has nothing to give back.
    struct Result {
        int32_t ok = 0;
        PRESReturnCode_t failReason = 0;
        void **data = nullptr;
        void **infos = nullptr;
        int32_t dataCount = 0;
        int32_t infoCount = 0;
    };
    // A max of -1 means the reader's own maxSamplesPerRead. The -1 arguments after it narrow
    // nothing down: a call returns whatever waits in the queue, up to the maximum. The caller owes
    // a finish() when samples came back.
    Result readOrTakeReader(bool take, int32_t max)
    {
        Result r;
        r.ok = PRESPsReader_readOrTakeI(reader_, &r.failReason, &r.data, &r.dataCount, &r.infos, &r.infoCount,
                                        take ? 1 : 0, max, -1, -1, -1, PRES_PS_READER_SOURCE_ALL, -1, nullptr, worker_);
        return r;
    }
    // Gives the loan back. Both arrays go together with the number of infos, so a Result must not
    // be used for another read before this call, or its first pair would be lost.
    void finish(Result &r) { PRESPsReader_finish(reader_, r.data, r.infos, r.infoCount, 0, worker_); }

    // Adds a sample from this process, with no received message behind it. The result is 1 even
    // when a full queue drops the sample, which then shows in the sample lost status; 0 comes back
    // for a kind the reader does not accept.
    int32_t addSample(int32_t kind)
    {
        const uint8_t keyHash[16] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 1, 0xC2};
        const MIGRtpsGuid writer = urqtest::writerGuid(0x3C2);
        const ORXNtpTime reception = {50, 0};
        return PRESPsReader_addSample(reader_, fillToy, nullptr, &writer, keyHash, 16, nullptr, kind, &reception,
                                      &clock.now, worker_);
    }

    VRAKWorkerFactory *factory_ = nullptr;
    VRAKWorker *worker_ = nullptr;
    VRAKExclusiveArea *area_ = nullptr;
    PRESTypePlugin plugin_{};
    psreadertest::ReaderRig rig_;
    zephc_standin::Listeners listeners_;
    PRESPsReader *reader_ = nullptr;
};

TEST_F(PsReaderUnkeyed, readWithMinusOneReadsTheReadersMaximumAndTakeEmptiesTheQueue)
{
    // Values 11 to 15 go in. The read is cut to the reader's maximum of 3 and removes nothing, so
    // the take with a maximum of 10 still gets all 5, among them the 3 already read.
    offerValues(1, 5);
    Result r = readOrTakeReader(false, -1);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.infoCount, 3);
    finish(r);
    // offerValues() fills the queue without going through the reader, so the status bit is raised
    // by hand. That gives the take a bit to clear, and the check for 0 after it a meaning.
    PRESStatusCondition_trigger(&rig_.reader.statusCondition, PRES_PS_STATUS_DATA_AVAILABLE, 0, worker_);
    r = readOrTakeReader(true, 10);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.infoCount, 5);
    EXPECT_EQ(rig_.readerBits(), 0u);
    finish(r);
    // An empty queue is no failure: the call returns 1 with a count of 0 and null data, and no
    // finish() follows.
    r = readOrTakeReader(false, -1);
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.dataCount, 0);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(PRESPsReaderQueue_hasOutstandingLoans(q), 0);
}

/* Reads in a row reuse the reader's pointer arrays: two reads on loan at
 * once never share a pair, a read that finds nothing hands out none, the
 * arrays in use do not grow with the reads, and every pair is back in the
 * queue's pool once the reader goes. */
TEST_F(PsReaderUnkeyed, readsOnLoanTogetherHoldTheirOwnArraysAndEveryPairGoesBack)
{
    // Counts the pointer arrays the queue's pool has handed out, whether they are on loan to a
    // caller or kept by the reader for its next read.
    auto arraysInUse = [this] {
        VRAKFastBufferPoolInfo info{};
        VRAKFastBufferPool_getInfo(q->ptrArrayPool, &info);
        return info.buffersInUse;
    };
    auto valueOf = [](const Result &r, int32_t i) { return static_cast<urqtest::ToySample *>(r.data[i])->value; };
    // Taken before the first read, when the reader has fetched no arrays yet. It is the level the
    // pool has to return to at the end.
    const int32_t before = arraysInUse();
    offerValues(1, 5);
    Result first = readOrTakeReader(true, 1);
    ASSERT_EQ(first.infoCount, 1);
    // Finishing the first take before the next one gives the reader a pair it can use again. The
    // two takes that follow overlap, so one pair cannot serve both of them.
    finish(first);
    Result a = readOrTakeReader(true, 2);
    Result b = readOrTakeReader(true, 2);
    ASSERT_EQ(a.ok, 1);
    ASSERT_EQ(b.ok, 1);
    ASSERT_EQ(a.infoCount, 2);
    ASSERT_EQ(b.infoCount, 2);
    EXPECT_NE(a.data, b.data);
    EXPECT_NE(a.infos, b.infos);
    // The first take removed 11, so a holds 12 and 13 and b holds 14 and 15. Reading a after b was
    // taken also shows that the second take did not write into the first one's arrays.
    EXPECT_EQ(valueOf(a, 0), 12u);
    EXPECT_EQ(valueOf(a, 1), 13u);
    EXPECT_EQ(valueOf(b, 0), 14u);
    EXPECT_EQ(valueOf(b, 1), 15u);
    finish(a);
    finish(b);
    // The reader may keep returned pairs for later reads, so the rounds below compare with this
    // level and not with the one from before the first read.
    const int32_t settled = arraysInUse();
    for (uint32_t round = 0; round < 4; ++round) {
        Result empty = readOrTakeReader(true, -1);
        EXPECT_EQ(empty.ok, 1);
        EXPECT_EQ(empty.dataCount, 0);
        EXPECT_EQ(empty.data, nullptr);
        EXPECT_EQ(empty.infos, nullptr);
        // Each round adds one sample with the next number: round 0 offers number 6, which carries
        // 16, and round 3 offers number 9 with 19. The empty take before it checks that finding
        // nothing does not use up a pair.
        offerValues(6 + round, 1);
        Result one = readOrTakeReader(true, -1);
        ASSERT_EQ(one.ok, 1);
        ASSERT_EQ(one.infoCount, 1);
        EXPECT_EQ(valueOf(one, 0), 16u + round);
        finish(one);
        EXPECT_EQ(arraysInUse(), settled);
    }
    // The pairs the reader kept go back to the pool when the reader ends, so the count can be
    // compared with the first one only after this. q itself is still there, as it belongs to the
    // base fixture.
    rig_.finish();
    EXPECT_EQ(arraysInUse(), before);
}

TEST_F(PsReaderUnkeyed, instanceReadsOfAReaderWithoutKeyReadTheQueue)
{
    offerValues(1, 2);
    PRESInstanceHandle h;
    memset(&h, 0, sizeof(h));
    // Zero key bytes, length 16 and kind 0 make the nil handle, the one the queue's single
    // instance answers to.
    h.length = 16;
    Result r;
    // This second reason ends up as PRES_RETURN_ERROR although the call succeeds and returns
    // samples. Whether a call worked has to be read from its return value, not from this code.
    PRESReturnCode_t instanceFailReason = 0;
    r.ok = PRESPsReader_takeInstance(reader_, &r.failReason, &instanceFailReason, &r.data, &r.dataCount, &r.infos,
                                     &r.infoCount, -1, &h, nullptr, -1, -1, -1, worker_);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.infoCount, 2);
    EXPECT_EQ(instanceFailReason, PRES_RETURN_ERROR);
    finish(r);
    // The take emptied the queue, so the one sample found next is this one. The handle is still
    // nil, which for the next-instance call means starting before the first instance.
    offerValues(3, 1);
    Result n;
    n.ok = PRESPsReader_readNextInstance(reader_, &n.failReason, &n.data, &n.dataCount, &n.infos, &n.infoCount, -1, &h,
                                         -1, -1, -1, worker_);
    ASSERT_EQ(n.ok, 1);
    EXPECT_EQ(n.infoCount, 1);
    finish(n);
}

/* The queue's one instance answers the nil handle only. The application's
 * loop over the instances, fed back the handle each round's infos carry,
 * ends after one round; any handle other than nil reads and takes nothing
 * and leaves the samples where they are. */
TEST_F(PsReaderUnkeyed, instanceReadsWithAHandleOtherThanNilReadNothing)
{
    // Two samples stay in the queue through the whole test, since the loop reads and the later
    // takes find nothing. The last read counts on that.
    offerValues(1, 2);
    PRESInstanceHandle previous;
    memset(&previous, 0, sizeof(previous));
    previous.length = 16;
    int32_t rounds = 0;
    int32_t samples = 0;
    // Round 0 starts from the nil handle and reads both samples; round 1 passes the returned
    // handle, finds nothing and breaks with rounds at 1. The bound of 4 stops the test if the end
    // is not recognised, which would otherwise be an endless loop.
    for (; rounds < 4; ++rounds) {
        Result n;
        n.ok = PRESPsReader_readNextInstance(reader_, &n.failReason, &n.data, &n.dataCount, &n.infos, &n.infoCount, -1,
                                             &previous, -1, -1, -1, worker_);
        ASSERT_EQ(n.ok, 1);
        if (n.dataCount == 0) {
            EXPECT_EQ(n.data, nullptr);
            EXPECT_EQ(n.failReason, PRES_RETURN_OK);
            break;
        }
        samples += n.infoCount;
        // The handle inside an info is a different struct from the one the read takes, so it is
        // carried over field by field below. h refers into the loaned info, which is why the copy
        // has to be complete before finish().
        const PRESSampleInfoHandle &h = static_cast<const PRESLoanedSampleInfo *>(n.infos[0])->info.instanceHandle;
        memcpy(previous.keyHash, h.keyHash, sizeof(previous.keyHash));
        previous.length = static_cast<int32_t>(h.length);
        // The valid flag becomes the kind. It belongs to the comparison with nil, so a handle
        // copied without it could be taken for nil and start the loop over.
        previous.kind = h.valid;
        finish(n);
    }
    EXPECT_EQ(rounds, 1) << "the loop ends once the returned handle comes back";
    EXPECT_EQ(samples, 2);

    PRESInstanceHandle other;
    memset(&other, 0, sizeof(other));
    other.keyHash[15] = 1;
    other.length = 16;
    other.kind = 1;
    // Differs from the nil handle in the kind alone. That it still reads nothing shows that zero
    // key bytes are not enough to reach the queue's instance.
    PRESInstanceHandle validZero;
    memset(&validZero, 0, sizeof(validZero));
    validZero.length = 16;
    validZero.kind = 1;
    const struct {
        const char *name;
        PRESInstanceHandle handle;
    } handles[] = {{"the infos' handle", previous}, {"another instance", other}, {"zero key, valid", validZero}};
    for (const auto &c : handles) {
        SCOPED_TRACE(c.name);
        // The read runs before the take, so a take that wrongly removed samples could not hide a
        // read that wrongly returned some.
        for (int32_t take : {0, 1}) {
            Result r;
            PRESReturnCode_t instanceFailReason = 0;
            r.ok = take
                       ? PRESPsReader_takeInstance(reader_, &r.failReason, &instanceFailReason, &r.data, &r.dataCount,
                                                   &r.infos, &r.infoCount, -1, &c.handle, nullptr, -1, -1, -1, worker_)
                       : PRESPsReader_readInstance(reader_, &r.failReason, &instanceFailReason, &r.data, &r.dataCount,
                                                   &r.infos, &r.infoCount, -1, &c.handle, nullptr, -1, -1, -1, worker_);
            EXPECT_EQ(r.ok, 1);
            EXPECT_EQ(r.dataCount, 0);
            EXPECT_EQ(r.data, nullptr);
            EXPECT_EQ(r.infos, nullptr);
            EXPECT_EQ(instanceFailReason, PRES_RETURN_ERROR);
        }
    }
    // Two samples fit within the reader's maximum of 3, so this one read sees everything left and
    // would notice a sample lost to any of the takes above.
    Result all = readOrTakeReader(false, -1);
    EXPECT_EQ(all.infoCount, 2) << "nothing was taken";
    finish(all);
    EXPECT_EQ(PRESPsReaderQueue_hasOutstandingLoans(q), 0);
}

TEST_F(PsReaderUnkeyed, nextSampleCopiesOneSampleOutAndGetKeyOfAReaderWithoutKeyLeavesTheKey)
{
    offerValues(1, 2);
    urqtest::ToySample sample{0};
    PRESSampleInfo info;
    memset(&info, 0, sizeof(info));
    int32_t found = 0;
    // The sample and its info are copied into the caller's memory and the loan ends inside the
    // call. That is why no finish() follows and the queue reports no outstanding loans.
    ASSERT_EQ(PRESPsReader_takeNextSample(reader_, &found, &sample, &info, worker_), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(sample.value, 11u);
    EXPECT_EQ(PRESPsReaderQueue_hasOutstandingLoans(q), 0);

    PRESReturnCode_t failReason = 0;
    // 123 is a marker: without a key there is nothing to copy, so the call returns 1 and leaves
    // the caller's memory as it was. The reason code again reads as an error beside a successful
    // return.
    urqtest::ToySample key{123};
    EXPECT_EQ(PRESPsReader_getKey(reader_, &failReason, &key, nullptr, worker_), 1);
    EXPECT_EQ(key.value, 123u);
    EXPECT_EQ(failReason, PRES_RETURN_ERROR);
}

TEST_F(PsReaderUnkeyed, theCacheStatusIsTheQueuesAndASetGoesToTheQueue)
{
    offerValues(1, 2);
    PRESPsDataReaderCacheStatus cache{};
    ASSERT_EQ(PRESPsReader_getDataReaderCacheStatus(reader_, &cache, worker_), 1);
    EXPECT_EQ(cache.sampleCount, 2);
    EXPECT_EQ(cache.sampleCountPeak, 2);
    // Two samples cannot produce a peak of 9, so finding 9 in the queue's own record proves that
    // the set went through the reader to the queue and not to a copy.
    cache.sampleCountPeak = 9;
    ASSERT_EQ(PRESPsReader_setDataReaderCacheStatus(reader_, &cache, worker_), 1);
    EXPECT_EQ(q->base.cacheStatus->sampleCountPeak, 9);
}

TEST_F(PsReaderUnkeyed, remoteWriterQueuesAreAddedTestedAndDeleted)
{
    const MIGRtpsGuid writer = urqtest::writerGuid(0x202);
    PRESPsReaderRemoteWriterInfo info;
    memset(&info, 0, sizeof(info));
    // The zeroed info would otherwise state a lifespan of zero; infinite means samples of this
    // writer do not expire.
    ORXNtpTime_setInfinite(&info.lifespan);
    EXPECT_EQ(PRESPsReader_remoteWriterQueueExists(reader_, &writer, worker_), 0);
    ASSERT_EQ(PRESPsReader_addRemoteWriterQueue(reader_, &writer, &info, worker_), 1);
    EXPECT_EQ(PRESPsReader_remoteWriterQueueExists(reader_, &writer, worker_), 1);
    // Deleting one queue answers with a return code, where a writer without a queue gives
    // PRES_RETURN_PRECONDITION_NOT_MET. Deleting all of them answers with 1 or 0. The two results
    // must not be tested the same way.
    EXPECT_EQ(PRESPsReader_deleteRemoteWriterQueue(reader_, &writer, worker_), PRES_RETURN_OK);
    EXPECT_EQ(PRESPsReader_remoteWriterQueueExists(reader_, &writer, worker_), 0);
    EXPECT_EQ(PRESPsReader_deleteRemoteWriterQueue(reader_, &writer, worker_), PRES_RETURN_PRECONDITION_NOT_MET);

    ASSERT_EQ(PRESPsReader_addRemoteWriterQueue(reader_, &writer, &info, worker_), 1);
    EXPECT_EQ(PRESPsReader_deleteAllRemoteWriterQueues(reader_, worker_), 1);
    EXPECT_EQ(PRESPsReader_remoteWriterQueueExists(reader_, &writer, worker_), 0);
    rwq = nullptr; /* the fixture's writer went with them */

    // Both deletions refuse a reader that is not enabled, each with its own way of reporting
    // failure. The state is put back below so that the teardown finds the reader as the rig
    // started it.
    rig_.reader.state = PRES_PS_ENTITY_STATE_DESTROYED;
    EXPECT_EQ(PRESPsReader_deleteRemoteWriterQueue(reader_, &writer, worker_), PRES_RETURN_ERROR);
    EXPECT_EQ(PRESPsReader_deleteAllRemoteWriterQueues(reader_, worker_), 0);
    rig_.reader.state = PRES_PS_ENTITY_STATE_ENABLED;
}

/* A reader match's queues: the writer's own session and a channel session
 * each get a queue, the first one stays the match's reader-queue entry;
 * giving them back deletes both and clears the match. */
TEST_F(PsReaderUnkeyed, matchQueuesAreMadePerSessionAndAllGivenBack)
{
    const MIGRtpsGuid writer = urqtest::writerGuid(0x502);
    // Adding 256 moves the entity number on by one and leaves the kind byte alone: 0x502 becomes
    // 0x602.
    const MIGRtpsGuid channel = urqtest::writerGuid(0x502 + 256);
    PRESPsServiceRemoteWriterRO ro;
    PRESPsServiceRemoteWriterRW wrw;
    PRESPsServiceMatchingRW match;
    memset(&ro, 0, sizeof(ro));
    memset(&wrw, 0, sizeof(wrw));
    memset(&match, 0, sizeof(match));
    ORXNtpTime_setInfinite(&wrw.lifespan);
    // The match names the writer itself. The queue made for this guid comes out with exempt at 0,
    // the one for any other session guid, here the channel's, with exempt at 1.
    match.remoteWriterGuid = writer;
    VRAKCursor *cursor = nullptr;
    // The queue calls below work on the reader's row, so the lock is held from here through both
    // give-backs and is released at the end of the test.
    PRESPsServiceReaderRW *rw = PRESPsReader_lockReader(reader_, &cursor, worker_);
    ASSERT_NE(rw, nullptr);
    // The first call takes a place for the sequence number and the second passes null, so the
    // number is optional.
    VRAKSequenceNumber firstSn{};
    EXPECT_EQ(PRESPsService_getMatchingRemoteWriterQueues(&rig_.service, &firstSn, 0, 0, rw, &writer, &ro, &wrw, &match,
                                                          worker_),
              1);
    EXPECT_EQ(PRESPsService_getMatchingRemoteWriterQueues(&rig_.service, nullptr, 0, 0, rw, &channel, &ro, &wrw, &match,
                                                          worker_),
              1);
    ASSERT_EQ(match.writerQueues.count, 2);
    PRESPsReaderQueueRemoteWriterQueue *own = PRESPsReaderQueue_findRemoteWriterQueue(q, &writer);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(match.writerQueues.readerQueueEntry, own);
    // Queues are entered in the order they were asked for, so the channel's is entry 1. The
    // match's reader-queue entry stays with the first one and is not overwritten by the second.
    EXPECT_EQ(match.writerQueues.entries[1], PRESPsReaderQueue_findRemoteWriterQueue(q, &channel));
    EXPECT_EQ(own->exempt, 0);
    EXPECT_EQ(PRESPsReaderQueue_findRemoteWriterQueue(q, &channel)->exempt, 1);

    // The mask, the change words and the flag start with values other than zero, so the zeros
    // checked after the second give-back must have been written by the call and cannot be left
    // from here.
    uint32_t mask = 0xFFu;
    uint32_t changes[1 + PRES_PS_READER_QUERY_FILTER_COUNT];
    memset(changes, 0xFF, sizeof(changes));
    int32_t anyChange = 7;
    const ORXNtpTime now = {60, 0};
    PRESPsService_returnMatchRemoteWriterQueues(&rig_.service, &mask, changes, &anyChange, &match, &now, &now, 0, 0,
                                                worker_);
    EXPECT_EQ(match.writerQueues.count, 0);
    EXPECT_EQ(match.writerQueues.readerQueueEntry, nullptr);
    EXPECT_EQ(match.writerQueues.collatorEntry, nullptr);
    EXPECT_EQ(PRESPsReaderQueue_findRemoteWriterQueue(q, &writer), nullptr);
    EXPECT_EQ(PRESPsReaderQueue_findRemoteWriterQueue(q, &channel), nullptr);
    /* A second give-back finds nothing and reports nothing. */
    PRESPsService_returnMatchRemoteWriterQueues(&rig_.service, &mask, changes, &anyChange, &match, &now, &now, 0, 0,
                                                worker_);
    EXPECT_EQ(anyChange, 0);
    EXPECT_EQ(mask, 0u);
    PRESPsReader_unlockReader(cursor);
}

/* A topic-query session of a reader without topic queries makes nothing;
 * a full match list refuses the queue like a resource limit (success, no
 * queue made). */
TEST_F(PsReaderUnkeyed, matchQueuesSkipTopicQueriesWithoutQueuesAndAFullList)
{
    const MIGRtpsGuid writer = urqtest::writerGuid(0x602);
    PRESPsServiceRemoteWriterRO ro;
    PRESPsServiceRemoteWriterRW wrw;
    PRESPsServiceMatchingRW match;
    memset(&ro, 0, sizeof(ro));
    memset(&wrw, 0, sizeof(wrw));
    memset(&match, 0, sizeof(match));
    ORXNtpTime_setInfinite(&wrw.lifespan);
    VRAKCursor *cursor = nullptr;
    PRESPsServiceReaderRW *rw = PRESPsReader_lockReader(reader_, &cursor, worker_);
    ASSERT_NE(rw, nullptr);
    // The 1 marks a topic-query session. The call reports success although it makes no queue, so a
    // caller has to look at the match's count to learn whether one was added.
    EXPECT_EQ(PRESPsService_getMatchingRemoteWriterQueues(&rig_.service, nullptr, 1, 0, rw, &writer, &ro, &wrw, &match,
                                                          worker_),
              1);
    EXPECT_EQ(match.writerQueues.count, 0);
    EXPECT_EQ(PRESPsReaderQueue_findRemoteWriterQueue(q, &writer), nullptr);

    // Only the count is set and no entry is filled in, so the call has to refuse on the count
    // alone. For the same reason this match is not given back afterwards: its entries point to no
    // queues.
    match.writerQueues.count = PRES_PS_MATCH_WRITER_QUEUE_MAX;
    EXPECT_EQ(PRESPsService_getMatchingRemoteWriterQueues(&rig_.service, nullptr, 0, 0, rw, &writer, &ro, &wrw, &match,
                                                          worker_),
              1);
    EXPECT_EQ(match.writerQueues.count, PRES_PS_MATCH_WRITER_QUEUE_MAX);
    EXPECT_EQ(PRESPsReaderQueue_findRemoteWriterQueue(q, &writer), nullptr);
    PRESPsReader_unlockReader(cursor);
}

TEST_F(PsReaderUnkeyed, lockReaderHandsOutTheAreaAndTheCursorEvenWhenTheRowIsGone)
{
    VRAKCursor *cursor = nullptr;
    PRESPsServiceReaderRW *rw = PRESPsReader_lockReader(reader_, &cursor, worker_);
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(rw->entity, reader_);
    EXPECT_NE(cursor, nullptr);
    EXPECT_EQ(PRESPsReader_unlockReader(cursor), 1);

    // A copy of the reader whose weak reference carries the next generation. It no longer resolves
    // to the row, just as a reference kept past the row's removal would not.
    PRESPsReader stale = rig_.reader;
    stale.readerRef.generation += 1; /* a row that was removed */
    cursor = nullptr;
    // A null row does not mean that nothing is held: the cursor is handed out all the same, and
    // the caller must pass it to the unlock. Leaving early here would keep the area entered and
    // block the locks that follow.
    EXPECT_EQ(PRESPsReader_lockReader(&stale, &cursor, worker_), nullptr);
    EXPECT_NE(cursor, nullptr);
    EXPECT_EQ(PRESPsReader_unlockReader(cursor), 1);
    /* The area is free again: another lock works, and the iterator
     * returns leave it as the unlock does. */
    for (int32_t (*leave)(VRAKCursor *) : {PRESLocalReaderIterator_return, PRESLocalWriterIterator_return}) {
        // The cursor of a reader lock can go back through either iterator return, the writers' one
        // included. The next lock succeeding is the proof that the previous round released
        // everything.
        rw = PRESPsReader_lockReader(reader_, &cursor, worker_);
        EXPECT_NE(rw, nullptr);
        EXPECT_EQ(leave(cursor), 1);
    }
    rw = PRESPsReader_lockReader(reader_, &cursor, worker_);
    EXPECT_NE(rw, nullptr);
    PRESPsReader_unlockReader(cursor);
}

TEST_F(PsReaderUnkeyed, addSampleOfADisposeOrAnUnknownKindFailsAndChangesNothing)
{
    // This path takes plain writes. A dispose and the unlisted kind 3 are turned down before
    // anything happens: no listener call is made and the queue stays empty.
    EXPECT_EQ(addSample(PRES_PS_READER_SAMPLE_DISPOSE), 0);
    EXPECT_EQ(addSample(3), 0);
    EXPECT_TRUE(listeners_.calls.empty());
    EXPECT_TRUE(urqtest::UnkeyedQueueRead::takeAll().empty());
}

TEST_F(PsReaderUnkeyed, addSampleDeliversDataAvailableThroughTheListenerOnce)
{
    // The rig is started again because SetUp() leaves the mask at 0, with which the listener would
    // not be called.
    startRig(PRES_PS_STATUS_DATA_AVAILABLE);
    ASSERT_EQ(addSample(PRES_PS_READER_SAMPLE_WRITE), 1);
    EXPECT_EQ(listeners_.slots(), Slots{"onDataAvailable"});
    // Once the listener has been called, the pending flag and the status bit are both down, so the
    // same sample is not announced a second time. The sample stays in the queue until it is taken.
    EXPECT_EQ(rig_.reader.dataAvailablePending, 0);
    EXPECT_EQ(rig_.readerBits() & PRES_PS_STATUS_DATA_AVAILABLE, 0u);
    const std::vector<uint32_t> values = takeAll();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], 77u);
}

TEST_F(PsReaderUnkeyed, addSampleWithoutListenersLeavesBothPendingFlagsAndTheBit)
{
    // With the mask at 0 nobody consumes the event, so it stays recorded in three places: the
    // reader's pending flag, the group's flag for data on its readers, and the bit of the status
    // condition.
    ASSERT_EQ(addSample(PRES_PS_READER_SAMPLE_WRITE), 1);
    EXPECT_TRUE(listeners_.calls.empty());
    EXPECT_EQ(rig_.reader.dataAvailablePending, 1);
    EXPECT_EQ(rig_.group.dataOnReadersPending, 1);
    EXPECT_NE(rig_.readerBits() & PRES_PS_STATUS_DATA_AVAILABLE, 0u);
}

TEST_F(PsReaderUnkeyed, aLostLocalSampleIsCountedDeliveredAfterDataAvailableAndPushedToMonitoring)
{
    PRESPsReaderQueueProperty property = urqtest::makeProperty();
    // With room for one sample, the first local sample fills the queue and the second is lost. The
    // listener only records its calls and takes nothing, so no space is freed in between.
    property.childProperty.maxSamples = 1;
    create(property);
    // Has to follow create(), which replaced the queue the row pointed to.
    startRig(PRES_PS_STATUS_DATA_AVAILABLE | PRES_PS_STATUS_SAMPLE_LOST);
    // The push function is a plain function pointer, so the lambda cannot capture and writes to
    // statics. They outlive the test, hence the count is set to 0 again below in case the test is
    // repeated in one process.
    static int32_t pushed = 0;
    static int32_t pushedMetric = -1;
    static uint32_t pushedClass = 0;
    pushed = 0;
    ASSERT_EQ(PRESMonitoring_setPushEventMetricToDdsFunction(
                  [](const void *, const void *, uint32_t classCode, int32_t metric) {
                      pushed++;
                      pushedMetric = metric;
                      pushedClass = classCode;
                  }),
              1);
    EXPECT_EQ(PRESMonitoring_setPushEventMetricToDdsFunction(nullptr), 0); /* set once */

    ASSERT_EQ(addSample(PRES_PS_READER_SAMPLE_WRITE), 1);
    ASSERT_EQ(addSample(PRES_PS_READER_SAMPLE_WRITE), 1);
    const Slots slots = listeners_.slots();
    // The first and the last call are compared, not the number of calls: what matters is that data
    // available comes first and the loss is reported after it.
    ASSERT_FALSE(slots.empty());
    EXPECT_EQ(slots.back(), "onSampleLost");
    EXPECT_EQ(slots.front(), "onDataAvailable");
    // The recorder keeps the status as raw bytes, so it is copied into a proper struct before its
    // fields are read.
    PRESSampleLostStatus seen;
    memcpy(&seen, listeners_.calls.back().status.data(), sizeof(seen));
    EXPECT_EQ(seen.total_count, 1);
    EXPECT_EQ(seen.total_count_change, 1);
    PRESSampleLostStatus stored{};
    ASSERT_EQ(PRESPsReader_getSampleLostStatus(reader_, &stored, 0, worker_), 1);
    // The listener saw a change of 1. Delivering the status sets the stored change back to 0 while
    // the total stays at 1, so a later look does not count the same loss as new.
    EXPECT_EQ(stored.total_count, 1);
    EXPECT_EQ(stored.total_count_change, 0);
    EXPECT_EQ(pushed, 1);
    EXPECT_EQ(pushedMetric, PRES_MONITORING_METRIC_SAMPLE_LOST);
    EXPECT_EQ(pushedClass, PRES_MONITORING_READER_CLASS_CODE);
}

TEST_F(PsReaderUnkeyed, aLostLocalSampleWithoutListenerKeepsItsChange)
{
    PRESPsReaderQueueProperty property = urqtest::makeProperty();
    property.childProperty.maxSamples = 1;
    create(property);
    startRig(0);
    ASSERT_EQ(addSample(PRES_PS_READER_SAMPLE_WRITE), 1);
    ASSERT_EQ(addSample(PRES_PS_READER_SAMPLE_WRITE), 1);
    // With no listener to consume the status, the change of 1 remains beside the total of 1 and
    // the sample lost bit stays up, so the application can still find the loss by asking.
    PRESSampleLostStatus stored{};
    ASSERT_EQ(PRESPsReader_getSampleLostStatus(reader_, &stored, 0, worker_), 1);
    EXPECT_EQ(stored.total_count, 1);
    EXPECT_EQ(stored.total_count_change, 1);
    EXPECT_NE(rig_.readerBits() & PRES_PS_STATUS_SAMPLE_LOST, 0u);
}

TEST_F(PsReaderUnkeyed, aLocalSampleGoesIntoItsWritersQueueWithTheChainAndTheConditions)
{
    startRig(PRES_PS_STATUS_DATA_AVAILABLE);
    // addSample() passes its times in, but the call used here takes none, so the service's two
    // clocks are pointed at the test's clock first.
    rig_.service.internalClock = &clock.parent;
    rig_.service.timestampClock = &clock.parent;
    urqtest::ToySample value{42};
    PRESPsReaderQueueLocalSample local;
    memset(&local, 0, sizeof(local));
    // Both words together make the 64-bit value -1, which lies below 1, the first sequence number
    // RTPS gives out.
    local.sn = {-1, 0xFFFFFFFFu};
    local.data = &value;
    const MIGRtpsGuid writer = urqtest::writerGuid(0x102);
    ASSERT_EQ(PRESPsReader_addSampleToRemoteWriterQueue(reader_, &local, &writer, worker_), 1);
    EXPECT_EQ(listeners_.slots(), Slots{"onDataAvailable"});
    const std::vector<uint32_t> values = takeAll();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], 42u);

    // No queue exists for this writer. The call fails and makes none, and the count of listener
    // calls stays at the 1 from the sample before.
    const MIGRtpsGuid unknown = urqtest::writerGuid(0x902);
    EXPECT_EQ(PRESPsReader_addSampleToRemoteWriterQueue(reader_, &local, &unknown, worker_), 0);
    EXPECT_EQ(listeners_.calls.size(), 1u);
}

/* Explicit acknowledgement through the reader, on a queue that keeps
 * application acknowledgements of its virtual writers. */
class PsReaderUnkeyedAck : public PsReaderUnkeyed {
protected:
    void SetUp() override
    {
        PsReaderUnkeyed::SetUp();
        // Tests below check the text of log messages, so errors and warnings have to be let
        // through for all submodules.
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        PRESPsReaderQueueProperty p = urqtest::makeProperty();
        p.base.reliabilityKind = 2;
        // Application acknowledgements are kept per virtual writer, so the queue has to track
        // them. The check on rwq->virtualWriter after create() makes sure it does, since
        // acknowledged() follows that pointer.
        p.base.virtualWriterMode = 1;
        p.base.acknowledgmentKind = PRES_ACK_KIND_APPLICATION_EXPLICIT;
        // Far above the highest count checked below, which is 7.
        p.childProperty.samplesPerAppAck = 100;
        p.childProperty.historyKind = 1;
        create(p);
        ASSERT_NE(rwq->virtualWriter, nullptr);
        // The acknowledgment kind is held twice, in the queue's property and in the reader's row.
        // Both are set to explicit here; one of the tests changes the row alone and the reader
        // then stops acknowledging.
        startRig(0, PRES_ACK_KIND_APPLICATION_EXPLICIT);
    }

    // An acknowledged number can stand in the list of acknowledged or in that of pending
    // intervals. Looking at both spares the tests from knowing whether it has moved from one to
    // the other.
    bool acknowledged(uint32_t sn)
    {
        const VRAKSequenceNumber s = {0, sn};
        PRESReaderQueueVirtualWriterAppAckState *a = rwq->virtualWriter->appAckState;
        return VRAKSequenceNumberIntervalList_containsSequenceNumber(&a->acknowledgedList, &s) != 0 ||
               VRAKSequenceNumberIntervalList_containsSequenceNumber(&a->pendingList, &s) != 0;
    }
    // Counts per remote-writer queue, while the interval lists above belong to the virtual writer.
    // It adds up what was acknowledged call by call, so it can exceed the number of distinct
    // samples.
    int32_t pendingCount()
    {
        return static_cast<PRESReaderRemoteWriterQueueAppAckState *>(rwq->appAckState)->pendingAckCount;
    }
    /* Samples first..first+count-1 of the reliable writer, each committed
     * as it comes. */
    void offerReliable(uint32_t first, uint32_t count)
    {
        // For number 3 the value is 13, the commit number 3 and the relevance number 4. Each
        // sample is thus committed by its own call and can be read at once, without waiting for a
        // later one.
        for (uint32_t sn = first; sn < first + count; ++sn) {
            urqtest::Message m;
            urqtest::makeData(m, true, sn, 10 + sn, rwq->writerGuid);
            PRESPsReaderQueueNewDataParams p;
            memset(&p, 0, sizeof(p));
            p.remoteWriterQueue = rwq;
            p.receivedSample = m.record();
            p.commitSn = {0, sn};
            p.relevanceSn = {0, sn + 1};
            p.reservedCount = -1;
            p.arrivalTime = clock.now;
            PRESPsReaderQueueIntakeResult result = {};
            ASSERT_EQ(PRESPsReaderQueue_newData(q, &result, &p, nullptr), 1);
        }
    }
};

TEST_F(PsReaderUnkeyedAck, oneSampleAndUpThroughReachTheQueue)
{
    const VRAKSequenceNumber four = {0, 4};
    PRESReturnCode_t reason = 0;
    // No sample was offered before: the acknowledgement works on the numbers alone, for a virtual
    // writer the queue knows.
    ASSERT_EQ(PRESPsReader_acknowledgeSample(reader_, &reason, &rwq->writerVirtualGuid, &four, nullptr, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_ERROR); /* untouched on success after the initial error */
    EXPECT_TRUE(acknowledged(4));
    EXPECT_FALSE(acknowledged(5));
    EXPECT_EQ(pendingCount(), 1); /* one sample counted */
    const VRAKSequenceNumber six = {0, 6};
    // The interval 1 to 6 takes in number 4, which was acknowledged before. It is counted a second
    // time, so the count goes from 1 to 7 although six numbers are acknowledged.
    ASSERT_EQ(
        PRESPsReader_acknowledgeUpThroughSample(reader_, &reason, &rwq->writerVirtualGuid, &six, nullptr, worker_), 1);
    for (uint32_t sn = 1; sn <= 6; ++sn) EXPECT_TRUE(acknowledged(sn)) << sn;
    EXPECT_FALSE(acknowledged(7));
    EXPECT_EQ(pendingCount(), 1 + 6); /* the interval from 1 counted whole */
}

TEST_F(PsReaderUnkeyedAck, acknowledgeAllWithNothingReadAcknowledgesNothing)
{
    PRESReturnCode_t reason = 0;
    // Acknowledging everything goes by what was handed out. With nothing read so far it succeeds
    // without adding an interval or a count.
    ASSERT_EQ(PRESPsReader_acknowledgeAll(reader_, &reason, nullptr, worker_), 1);
    EXPECT_FALSE(acknowledged(1));
    EXPECT_EQ(pendingCount(), 0);
}

/* What a read or take hands out is recorded as read: acknowledging
 * everything read covers those samples and no other, and a second
 * acknowledgement adds what was read since. */
TEST_F(PsReaderUnkeyedAck, acknowledgeAllCoversWhatWasReadOrTakenOnly)
{
    offerReliable(1, 5);
    // Takes numbers 1 and 2 out of the five. The other three are in the queue, committed and
    // readable, yet must not be acknowledged, because the application has not seen them.
    Result r = readOrTakeReader(true, 2);
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(r.infoCount, 2);
    finish(r);
    PRESReturnCode_t reason = 0;
    ASSERT_EQ(PRESPsReader_acknowledgeAll(reader_, &reason, nullptr, worker_), 1);
    EXPECT_TRUE(acknowledged(1));
    EXPECT_TRUE(acknowledged(2));
    EXPECT_FALSE(acknowledged(3)) << "never handed out";
    EXPECT_GT(pendingCount(), 0);

    // A read this time, so that recording is checked for both ways. With 1 and 2 gone, the one
    // sample it returns is number 3, which stays unacknowledged until the next call.
    r = readOrTakeReader(false, 1);
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(r.infoCount, 1);
    finish(r);
    EXPECT_FALSE(acknowledged(3)) << "read, not acknowledged yet";
    ASSERT_EQ(PRESPsReader_acknowledgeAll(reader_, &reason, nullptr, worker_), 1);
    EXPECT_TRUE(acknowledged(3));
    EXPECT_FALSE(acknowledged(4));
}

TEST_F(PsReaderUnkeyedAck, unknownWriterFailsWithTheQueuesText)
{
    const MIGRtpsGuid unknown = {9, 9, 9, 9};
    const VRAKSequenceNumber one = {0, 1};
    PRESReturnCode_t reason = 0;
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsReader_acknowledgeSample(reader_, &reason, &unknown, &one, nullptr, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("acknowledge unkeyed virtual sample"));
    // Set back to 0 so that the check after the second call shows that this call wrote the reason
    // too.
    reason = 0;
    EXPECT_EQ(PRESPsReader_acknowledgeUpThroughSample(reader_, &reason, &unknown, &one, nullptr, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_EQ(pendingCount(), 0);
}

TEST_F(PsReaderUnkeyedAck, withoutExplicitKindNothingIsAcknowledgedAndTheCallSucceeds)
{
    // Only the reader's row changes here; the queue keeps its explicit kind. The reader decides by
    // its own row, leaves the queue alone and returns 1, so the log is where a caller learns that
    // nothing was acknowledged.
    startRig(0, PRES_ACK_KIND_APPLICATION_AUTO);
    const VRAKSequenceNumber two = {0, 2};
    logtest::clearCaptured();
    // The reason may be null, as here and in the next call.
    EXPECT_EQ(PRESPsReader_acknowledgeSample(reader_, nullptr, &rwq->writerVirtualGuid, &two, nullptr, worker_), 1);
    EXPECT_EQ(PRESPsReader_acknowledgeAll(reader_, nullptr, nullptr, worker_), 1);
    EXPECT_FALSE(acknowledged(2));
    // Each of the two calls logs a text of its own, and they are compared as they stand, down to
    // the spelling.
    EXPECT_TRUE(logtest::logged("explicit acknowledgment not enabled"));
    EXPECT_TRUE(logtest::logged("explicit acknowlegment not enabled"));
}

/* The service's periodic clean-up on a reader without key: expired samples
 * leave its queue and its read-condition state follows; a reader that is
 * not enabled is left alone. The writer table is there but empty. */
TEST_F(PsReaderUnkeyed, serviceCleanupPrunesExpiredSamplesOfEnabledReaders)
{
    ASSERT_TRUE(rig_.prepareServiceCleanup(&clock.parent));
    PRESPsService &service = rig_.service;

    const ORXNtpTime oneSecond = {1, 0};
    // rwq now names the new writer, whose samples live for one second, so offerValues() writes
    // through it and not through the fixture's first writer.
    rwq = addWriter(0x302, 1, &oneSecond);
    offerValues(1, 2); /* at 100 s: they expire at 101 s */
    // Fetches the state from the row on each call, since the clean-up changes it there and a value
    // read earlier would not follow.
    const auto readConditionNow = [&] {
        uint32_t state = 0;
        EXPECT_TRUE(rig_.withRW([&](PRESPsServiceReaderRW *rw) { state = rw->readConditionState.current; }));
        return state;
    };
    // The fraction counts in units of 2 to the power of -32, so 0x80000000 is half a second. At
    // 100.5 s the samples are still alive and the clean-up has to keep both.
    clock.now = {100, 0x80000000u};
    PRESPsService_cleanup(&service, worker_);
    EXPECT_EQ(q->sampleCount, 2);
    const uint32_t withSamples = readConditionNow();
    EXPECT_NE(withSamples, 0u);

    clock.now = {102, 0};
    // At 102 s both samples are past their end. The state is the one thing that differs between
    // the two clean-ups that follow, so the first keeping the samples and the second removing them
    // can only come from it.
    rig_.reader.state = PRES_PS_ENTITY_STATE_DESTROYED;
    PRESPsService_cleanup(&service, worker_);
    EXPECT_EQ(q->sampleCount, 2) << "a reader not enabled is not pruned";
    rig_.reader.state = PRES_PS_ENTITY_STATE_ENABLED;
    PRESPsService_cleanup(&service, worker_);
    EXPECT_EQ(q->sampleCount, 0);
    EXPECT_EQ(readConditionNow(), 0u);
    EXPECT_TRUE(takeAll().empty());
}

TEST_F(PsReaderUnkeyed, theQueueAndItsWritersQueueAreTheUnkeyedOnesWithTheirCounters)
{
    offerValues(1, 3);
    Result taken = readOrTakeReader(true, 1);
    ASSERT_EQ(taken.infoCount, 1);
    finish(taken);
    VRAKCursor *cursor = nullptr;
    // The call below works on a cursor its caller has started, so the test opens one on the reader
    // table. It is finished before the later calls, which are given no cursor.
    ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(reader_->service->readerCursor, &cursor, nullptr, worker_));
    // Starts at -1, which is neither answer, so the 0 for a plain reader queue must have been
    // written by the call. The counters further down start at -1 for the same reason.
    int32_t isCollator = -1;
    EXPECT_EQ(PRESPsReader_getReaderQueueWithCursor(reader_, nullptr, cursor, &isCollator, worker_), q);
    EXPECT_EQ(isCollator, 0);
    VRAKCursor_finish(cursor);

    const MIGRtpsGuid writer = rwq->writerGuid;
    void *found = nullptr;
    isCollator = -1;
    ASSERT_EQ(PRESPsReader_findRemoteWriterQueue(reader_, nullptr, &writer, &found, &isCollator, worker_), 1);
    EXPECT_EQ(found, rwq);
    EXPECT_EQ(isCollator, 0);

    int32_t status[2] = {-1, -1};
    // Two words come back: the writer's reserved samples first, then the samples in its list. They
    // are compared with the queue's own fields, so a swap would show whenever the two differ.
    ASSERT_EQ(PRESPsReader_getRemoteWriterQueueStatus(reader_, nullptr, &writer, status, worker_), 1);
    EXPECT_EQ(status[0], rwq->reservedCount);
    EXPECT_EQ(status[1], rwq->samplesInList);
    int32_t queueStatus[4] = {-1, -1, -1, -1};
    ASSERT_EQ(PRESPsReader_getReaderQueueStatus(reader_, nullptr, queueStatus, worker_), 1);
    EXPECT_EQ(queueStatus[0], q->polledSampleCount);
    EXPECT_EQ(queueStatus[1], q->reservedSampleCount);
    EXPECT_EQ(queueStatus[2], 2) << "three received, one taken";
    EXPECT_EQ(queueStatus[3], -1) << "a queue without key leaves the last counter alone";
}

/* ---- Virtual heartbeats through the service's reader sample listener ---- */

using writerinfotest::WriterInfos;

// Rows are compared byte by byte, padding included. The read-only and read-write areas therefore
// have to be zeroed before they are filled, as addMatch() does, or equal rows could compare as
// different. Each area has its own size, hence three functions.
int compareMatchRow(const void *a, const void *b) noexcept { return memcmp(a, b, sizeof(PRESPsServiceMatchingKey)); }
int compareMatchRo(const void *a, const void *b) noexcept { return memcmp(a, b, sizeof(PRESPsServiceMatchingRO)); }
int compareMatchRw(const void *a, const void *b) noexcept { return memcmp(a, b, sizeof(PRESPsServiceMatchingRW)); }

/* The reader of PsReaderUnkeyedAck with a match table holding its match
 * of the queue's writer, and the service's listener records filled. */
class PsReaderUnkeyedHbVirtual : public PsReaderUnkeyedAck {
protected:
    void SetUp() override
    {
        PsReaderUnkeyedAck::SetUp();
        VRAKDatabase *db = rig_.database;
        matchEa_ = VRAKDatabase_createExclusiveAreaEx(db, 25, "matches", worker_);
        ASSERT_NE(matchEa_, nullptr);
        VRAKOrderedDataType key{(int32_t)sizeof(PRESPsServiceMatchingKey), 4, compareMatchRow,
                                psreadertest::printNothing};
        VRAKOrderedDataType ro{(int32_t)sizeof(PRESPsServiceMatchingRO), 8, compareMatchRo, psreadertest::printNothing};
        VRAKOrderedDataType rw{(int32_t)sizeof(PRESPsServiceMatchingRW), 8, compareMatchRw, psreadertest::printNothing};
        VRAKHashedSkiplistProperty hash{nullptr, 1};
        VRAKFastBufferPoolGrowthProperty growth{4, -1, -1};
        ASSERT_TRUE(VRAKDatabase_createTable(db, &matchTable_, PRES_PS_SERVICE_READER_MATCHING_TABLE, &key, &ro, &rw,
                                             &hash, matchEa_, nullptr, nullptr, nullptr, nullptr, &growth, nullptr,
                                             worker_));
        // The listener looks matches up through this cursor of the service, so the table has to
        // exist before it and both before the first heartbeat.
        rig_.service.readerMatchingCursor = VRAKDatabase_createCursorPerWorker(db, &matchTable_);
        ASSERT_NE(rig_.service.readerMatchingCursor, nullptr);
        zeph::pres::detail::fillProtocolListeners(&rig_.service);
    }
    void TearDown() override
    {
        VRAKDatabase *db = rig_.database;
        // Each step checks that its object exists, so that a SetUp() which stopped halfway can
        // still be undone. The order is cursor, table, area, and the database goes last with the
        // rig in the base class.
        if (rig_.service.readerMatchingCursor != nullptr) {
            VRAKDatabase_destroyCursorPerWorker(db, rig_.service.readerMatchingCursor, worker_);
            rig_.service.readerMatchingCursor = nullptr;
        }
        if (matchTable_.manager != nullptr) (void)VRAKDatabase_removeTable(db, &matchTable_, worker_);
        int32_t finished = 0;
        // Removing a table does not free it at once; the clean-up reports when it is done. The
        // loop repeats it until then, at most 10 times, before the area the table was created with
        // is destroyed.
        for (int i = 0; i < 10 && !finished; ++i) VRAKDatabase_cleanup(db, &finished, worker_);
        if (matchEa_ != nullptr) VRAKDatabase_destroyExclusiveArea(db, matchEa_);
        PsReaderUnkeyedAck::TearDown();
    }

    /* A match row of the reader with writer (its cookie bytes out). */
    void addMatch(const MIGRtpsGuid &writer, int32_t state, uint8_t (&cookie)[COMMEND_REMOTE_WRITER_INFO_SIZE])
    {
        VRAKCursor *c = nullptr;
        ASSERT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.readerMatchingCursor, &c, nullptr, worker_));
        // One row per pair of remote writer and local reader: the writer by its full guid, the
        // reader by its object id.
        const PRESPsServiceMatchingKey key = {writer, rig_.reader.guid.objectId};
        PRESPsServiceMatchingRO ro;
        memset(&ro, 0, sizeof(ro));
        // This reference leads from the match to the reader's row, and from there the heartbeat
        // reaches the queue.
        ro.localEndpointRef = rig_.reader.readerRef;
        PRESPsServiceMatchingRW rw;
        memset(&rw, 0, sizeof(rw));
        rw._state = state;
        rw.remoteWriterGuid = writer;
        VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
        // The table is locked first, and when that fails the record is not touched.
        const bool ok = VRAKCursor_lockTable(c, nullptr) &&
                        VRAKCursor_assertAndReplaceRecord(c, nullptr, nullptr, &ref, &key, &ro, &rw, nullptr);
        // Finished before the check on ok, because a failing ASSERT returns from the function and
        // would leave the cursor started.
        VRAKCursor_finish(c);
        ASSERT_TRUE(ok);
        // The cookie is the weak reference of the match row followed by zeros, the form in which
        // the listener gets it back. The array is passed by reference, so sizeof gives its full
        // size and not that of a pointer.
        memset(cookie, 0, sizeof(cookie));
        memcpy(cookie, &ref, sizeof(ref));
    }

    // Calls the service through its listener record, as the protocol reader does, so that the
    // whole way from cookie to match row to reader to queue is run.
    int32_t hbVirtual(const MIGRtpsWriterInfoList *list, const uint8_t *cookie)
    {
        const COMMENDReaderSampleListener &l = rig_.service.core.protocolListeners.readerSample;
        const ORXNtpTime reception = {60, 0};
        return l.onHbVirtual(&l, list, &reception, cookie, worker_);
    }

    // Two lookups in a row: the virtual writer in the queue's list, then the entry of the
    // fixture's writer under it. Null covers both a virtual writer the queue does not know and one
    // this writer does not relay.
    PRESReaderQueuePhysicalWriter *physicalWriterOf(const MIGRtpsGuid &virtualGuid)
    {
        PRESReaderQueueVirtualWriter *vw =
            PRESReaderQueueVirtualWriterList_findVirtualWriter(q->virtualWriterList, &virtualGuid);
        return vw != nullptr ? PRESReaderQueueVirtualWriter_findPhysicalWriter(vw, &rwq->writerGuid) : nullptr;
    }

    VRAKExclusiveArea *matchEa_ = nullptr;
    VRAKWeakReference matchTable_ = VRAK_WEAK_REFERENCE_INITIALIZER;
};

/* The writer's information reaches its queue: the relayed virtual writer
 * gets the writer as a physical writer with its last available number, and
 * a later heartbeat moves that number on. */
TEST_F(PsReaderUnkeyedHbVirtual, theWritersInformationReachesItsQueue)
{
    uint8_t cookie[COMMEND_REMOTE_WRITER_INFO_SIZE];
    addMatch(rwq->writerGuid, PRES_PS_MATCH_STATE_ALIVE, cookie);
    const MIGRtpsGuid relayed = urqtest::writerGuid(0x5C2);
    WriterInfos infos;
    // The writer reports number 3 for two virtual writers, the relayed one and its own. The
    // relayed one is new to the queue and is added by this heartbeat.
    infos.add(rwq->writerGuid, {relayed, rwq->writerVirtualGuid}, 3);
    logtest::clearCaptured();
    EXPECT_EQ(hbVirtual(infos.list(), cookie), 1) << logtest::allLogged();
    PRESReaderQueuePhysicalWriter *pw = physicalWriterOf(relayed);
    ASSERT_NE(pw, nullptr) << logtest::allLogged();
    EXPECT_EQ(pw->availableVirtualSn.low, 3u);
    EXPECT_FALSE(logtest::logged("not available"));

    // pw is not looked up again: the second heartbeat has to move the existing entry from 3 to 5,
    // and not put a new one beside it.
    WriterInfos later;
    later.add(rwq->writerGuid, {relayed}, 5);
    EXPECT_EQ(hbVirtual(later.list(), cookie), 1);
    EXPECT_EQ(pw->availableVirtualSn.low, 5u);
}

/* Nothing reaches a queue from a match that is not linked, from a match of
 * a writer the reader has no queue for, or from a match that is gone. */
TEST_F(PsReaderUnkeyedHbVirtual, unlinkedUnknownOrRemovedMatchesChangeNothing)
{
    const MIGRtpsGuid relayed = urqtest::writerGuid(0x5C2);
    const MIGRtpsGuid stranger = urqtest::writerGuid(0x7C2);
    uint8_t unlinked[COMMEND_REMOTE_WRITER_INFO_SIZE], unknown[COMMEND_REMOTE_WRITER_INFO_SIZE];
    {
        /* An unlinked match of the queue's own writer. */
        addMatch(rwq->writerGuid, PRES_PS_MATCH_STATE_NEVER_LINKED, unlinked);
        WriterInfos infos;
        infos.add(rwq->writerGuid, {relayed}, 3);
        logtest::clearCaptured();
        EXPECT_EQ(hbVirtual(infos.list(), unlinked), 0);
        EXPECT_EQ(logtest::allLogged(), "");
    }
    {
        // This match is alive, but the reader has no queue for its writer. The listener answers 1
        // and drops the information, in contrast to the 0 for a match that is unlinked or gone.
        addMatch(stranger, PRES_PS_MATCH_STATE_ALIVE, unknown);
        WriterInfos infos;
        infos.add(stranger, {relayed}, 3);
        EXPECT_EQ(hbVirtual(infos.list(), unknown), 1);
    }
    // Checked after both cases at once: neither may have made the relayed virtual writer known to
    // the queue.
    EXPECT_EQ(PRESReaderQueueVirtualWriterList_findVirtualWriter(q->virtualWriterList, &relayed), nullptr);
    /* A cookie whose match row was removed. */
    VRAKCursor *c = nullptr;
    ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.readerMatchingCursor, &c, nullptr, worker_));
    VRAKWeakReference ref;
    memcpy(&ref, unknown, sizeof(ref));
    // Removing the row leaves the cookie's reference stale. The listener then fails with 0 and,
    // unlike for the unlinked match, logs the name of the table in which it looked.
    ASSERT_TRUE(VRAKCursor_gotoWeakReference(c, nullptr, &ref) && VRAKCursor_removeRecord(c, nullptr, nullptr));
    VRAKCursor_finish(c);
    WriterInfos infos;
    infos.add(stranger, {relayed}, 3);
    logtest::clearCaptured();
    EXPECT_EQ(hbVirtual(infos.list(), unknown), 0);
    EXPECT_TRUE(logtest::logged(PRES_PS_SERVICE_READER_MATCHING_TABLE));
}

/* An unkeyed intake's outcome over a record full of stale words: every
 * count and the read state come from the queue's result, no rejected
 * instance is reported, and word 0 with the words of the slots it names
 * (the first and the last slot among them) are the result's. */
TEST(PsReaderIntakeOutcome, theOutcomeTakesTheResultsCountsAndTheWordsOfTheSlotsItNames)
{
    // Each bit of the word names a slot: 0 names none, 1 names slot 0, 0x80000001 names slots 0
    // and 31, and 0x00010100 names slots 8 and 16.
    const std::vector<uint32_t> changeWords = {0u, 1u, 0x80000001u, 0x00010100u};
    for (uint32_t changed : changeWords) {
        PRESPsReaderQueueIntakeResult r;
        memset(&r, 0, sizeof(r));
        // Every count and reason gets a different number, so an outcome that mixed up two fields
        // would fail.
        r.newData = 1;
        r.lostCount = 2;
        r.lostReason = 3;
        r.rejectedCount = 4;
        r.rejectedReason = 5;
        r.stateMask = 0x66;
        r.queryStates[0] = changed;
        for (int32_t i = 0; i < PRES_PS_READER_QUERY_FILTER_COUNT; ++i) {
            // The state of slot i stands one word further on, behind the change word: slot 8 is
            // queryStates[9] and holds 0x108, slot 16 is queryStates[17] and holds 0x110.
            if ((changed >> i) & 1u) r.queryStates[1 + i] = 0x100u + static_cast<uint32_t>(i);
        }
        zeph::pres::detail::IntakeOutcome o;
        // Plays the part of a record used before. A field that outcomeOf() left out would still
        // hold 0xA5 bytes and fail its check.
        memset(&o, 0xA5, sizeof(o));
        zeph::pres::detail::outcomeOf(&o, r);
        SCOPED_TRACE(changed);
        EXPECT_EQ(o.dataAvailable, 1);
        EXPECT_EQ(o.lostCount, 2);
        EXPECT_EQ(o.lostReason, 3);
        EXPECT_EQ(o.rejectedCount, 4);
        EXPECT_EQ(o.rejectedReason, 5);
        EXPECT_EQ(o.readState, 0x66u);
        const uint8_t zeros[sizeof(o.rejectedInstance.keyHash)] = {};
        // Zero key, length 16 and kind 0 form the nil handle, which here stands for no rejected
        // instance even though the rejected count is 4.
        EXPECT_EQ(memcmp(o.rejectedInstance.keyHash, zeros, sizeof(zeros)), 0);
        EXPECT_EQ(o.rejectedInstance.length, 16);
        EXPECT_EQ(o.rejectedInstance.kind, 0);
        EXPECT_EQ(o.queryStates[0], changed);
        // Slots that word 0 does not name are left unchecked on purpose: they may hold stale
        // words, so whoever uses the outcome has to consult word 0 before reading a slot.
        for (int32_t i = 0; i < PRES_PS_READER_QUERY_FILTER_COUNT; ++i) {
            if ((changed >> i) & 1u) {
                EXPECT_EQ(o.queryStates[1 + i], 0x100u + static_cast<uint32_t>(i)) << "slot " << i;
            }
        }
    }
}

} // namespace
