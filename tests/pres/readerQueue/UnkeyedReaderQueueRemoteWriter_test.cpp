/* Unkeyed reader queue maintenance: remote-writer queues (limits, names,
 * lifespans, best-effort rule, liveliness and ownership, deletion with
 * never-committed entries), the deadline check on real timers, the QoS
 * setters, sample identity serialization and the sent-key-material order. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "clock/Clock.h"
#include "pres/PresLog.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "UnkeyedQueueFixture.h"
#include "UnkeyedQueueTestSupport.h"
#include "xcdr/stream/Stream.h"

namespace {

using namespace urqtest;

// All GUIDs built here share the same 12-byte prefix, so two writers in a test differ in the
// object id alone.
MIGRtpsGuid writerGuid(uint32_t object) { return MIGRtpsGuid{0x0A0B0C0Du, 0x11223344u, 0x55667788u, object}; }

// Each test starts with a fresh queue q built from the default property. A test that needs other
// QoS changes a property and calls create() again before it adds writers.
class UnkeyedQueueRemoteWriter : public UnkeyedQueueFixture {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, because create() replaces the queue it works
        // on.
        UnkeyedQueueFixture::SetUp();
        create(makeProperty());
    }

    void create(const PRESPsReaderQueueProperty &property) { replaceQueue(property, makeResources()); }

    PRESPsReaderQueueRemoteWriterParams params(uint32_t object) const
    {
        // Zeroing leaves the virtual GUID zero, the name null and the exempt flag off. The
        // lifespan can't stay zero like the rest: zero is a finite lifespan, so it is set to
        // infinite.
        PRESPsReaderQueueRemoteWriterParams p;
        memset(&p, 0, sizeof(p));
        p.writerGuid = writerGuid(object);
        ORXNtpTime_setInfinite(&p.lifespan);
        return p;
    }

    // Returns null when the queue refuses the writer. The reason then goes to code, which callers
    // may leave null when they don't look at it.
    PRESPsReaderQueueRemoteWriterQueue *add(uint32_t object, int32_t *code = nullptr)
    {
        const PRESPsReaderQueueRemoteWriterParams p = params(object);
        return PRESPsReaderQueue_getRemoteWriterQueue(q, code, nullptr, &p, nullptr);
    }

    // Passes on the result of the return call: 1 when the deletion took the last live writer from
    // an ALIVE instance, 0 when another live writer remains. The status mask is discarded, so
    // tests judge the effect from the queue's fields.
    int32_t drop(PRESPsReaderQueueRemoteWriterQueue *rwq)
    {
        uint32_t mask = 0;
        const ORXNtpTime now = {100, 0};
        return PRESPsReaderQueue_returnRemoteWriterQueue(q, rwq, &mask, nullptr, &now, nullptr);
    }
};

TEST_F(UnkeyedQueueRemoteWriter, createFindAndDelete)
{
    PRESPsReaderQueueRemoteWriterParams p = params(0x102);
    p.vendorId = 0x0101;
    // Starts at zero so that the -1 checked below shows that the call wrote the output.
    VRAKSequenceNumber restored = {0, 0};
    PRESPsReaderQueueRemoteWriterQueue *a = PRESPsReaderQueue_getRemoteWriterQueue(q, nullptr, &restored, &p, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(restored.high, -1);
    EXPECT_EQ(a->queue, q);
    EXPECT_EQ(PRESPsReaderQueueRemoteWriterQueue_getReaderQueue(a), q);
    EXPECT_EQ(a->writerVirtualGuid.objectId, 0x102u); /* a zero virtual GUID is the writer's */
    // The lowest int32 value stands for a strength not yet known, so a writer with any higher
    // strength wins against it.
    EXPECT_EQ(a->ownershipStrength, (int32_t)0x80000000u);
    EXPECT_EQ(a->firstUncommittedSn.low, 1u);
    EXPECT_EQ(a->coherenceMark.high, -1);
    EXPECT_TRUE(a->alive);
    EXPECT_TRUE(a->bestEffort); /* the reader is best effort */
    EXPECT_EQ(a->identity.vendorId, 0x0101);
    PRESPsReaderQueueRemoteWriterQueue *b = add(0x202);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(q->remoteWriterCount, 2);
    EXPECT_EQ(q->aliveRemoteWriterCount, 2);
    EXPECT_EQ(PRESPsReaderQueue_findRemoteWriterQueue(q, &b->writerGuid), b);
    const MIGRtpsGuid unknown = writerGuid(0x302);
    EXPECT_EQ(PRESPsReaderQueue_findRemoteWriterQueue(q, &unknown), nullptr);
    EXPECT_EQ(drop(a), 0);
    // Writer b is still alive, so the instance stays ALIVE after a is gone.
    EXPECT_EQ(q->instanceState, 1);
    EXPECT_EQ(drop(b), 1); /* the last live writer of an ALIVE instance */
    EXPECT_EQ(q->instanceState, 4);
    EXPECT_TRUE(q->notAliveSamplePending);
    // No data was ever stored: the one unread entry is the pending not-alive sample, which is
    // counted like an entry.
    EXPECT_EQ(q->unreadEntryCount, 1);
    EXPECT_EQ(q->remoteWriterCount, 0);
    EXPECT_EQ(q->aliveRemoteWriterCount, 0);
    // The peak keeps the highest count reached and doesn't fall when writers are deleted.
    EXPECT_EQ(q->remoteWriterCountPeak, 2);
}

TEST_F(UnkeyedQueueRemoteWriter, limitRefusesAllButExemptWriters)
{
    PRESPsReaderQueueProperty property = makeProperty();
    // With a maximum of zero even the first writer is over the limit, so the refusal needs no
    // earlier writers.
    property.base.remoteWriterGrowth.maximal = 0;
    create(property);
    int32_t code = 0;
    EXPECT_EQ(add(0x102, &code), nullptr);
    EXPECT_EQ(code, PRES_PS_READER_QUEUE_RWQ_LIMIT);
    EXPECT_TRUE(logtest::logged("max_remote_writers limit exceeded (0)"));
    PRESPsReaderQueueRemoteWriterParams p = params(0x102);
    p.exempt = 1;
    PRESPsReaderQueueRemoteWriterQueue *rwq = PRESPsReaderQueue_getRemoteWriterQueue(q, &code, nullptr, &p, nullptr);
    ASSERT_NE(rwq, nullptr);
    // An exempt writer is left out of the count that the limit applies to, but it does count as
    // alive. The alive count can therefore be larger than the writer count, here 1 against 0.
    EXPECT_EQ(q->remoteWriterCount, 0);
    EXPECT_EQ(q->aliveRemoteWriterCount, 1);
}

TEST_F(UnkeyedQueueRemoteWriter, longNamesGoToTheHeap)
{
    // The lengths sit on both sides of the boundary: 64 characters still fit the buffer inside the
    // writer queue, 65 don't.
    const std::string inlineName(64, 'a'), heapName(65, 'b');
    PRESPsReaderQueueRemoteWriterParams p = params(0x102);
    p.name = inlineName.c_str();
    PRESPsReaderQueueRemoteWriterQueue *a = PRESPsReaderQueue_getRemoteWriterQueue(q, nullptr, nullptr, &p, nullptr);
    p.writerGuid = writerGuid(0x202);
    p.name = heapName.c_str();
    PRESPsReaderQueueRemoteWriterQueue *b = PRESPsReaderQueue_getRemoteWriterQueue(q, nullptr, nullptr, &p, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // For a short name the pointer refers to the record's own buffer, so a bytewise copy of the
    // record would still point into the old one.
    EXPECT_EQ(a->name, a->nameBuffer);
    EXPECT_NE(b->name, b->nameBuffer);
    EXPECT_EQ(std::string(b->name), heapName);
    drop(b); /* the heap copy is freed (the suite's leak checks see it) */
}

TEST_F(UnkeyedQueueRemoteWriter, inconsistentLifespansAreReportedOncePerCreation)
{
    PRESPsReaderQueueRemoteWriterParams p = params(0x102);
    p.lifespan = {5, 0};
    ASSERT_NE(PRESPsReaderQueue_getRemoteWriterQueue(q, nullptr, nullptr, &p, nullptr), nullptr);
    // One finite lifespan is enough to make the queue check for expired samples. A single writer
    // has nothing to disagree with, so nothing is logged yet.
    EXPECT_TRUE(q->expirationNeeded);
    EXPECT_FALSE(logtest::logged("inconsistent lifespan"));
    // The same parameters are used again with a new GUID and 6 s instead of 5 s, so the lifespan
    // is the one QoS value in which the two writers differ.
    p.writerGuid = writerGuid(0x202);
    p.lifespan = {6, 0};
    ASSERT_NE(PRESPsReaderQueue_getRemoteWriterQueue(q, nullptr, nullptr, &p, nullptr), nullptr);
    EXPECT_EQ(logtest::countLogged("inconsistent lifespan between writers of the same instance"), 1);
}

TEST_F(UnkeyedQueueRemoteWriter, bestEffortRule)
{
    PRESPsReaderQueueProperty property = makeProperty();
    // The reader must be reliable here, since a best-effort reader makes its writers best effort
    // whatever their object id, which would hide the rule under test.
    property.base.reliabilityKind = 2;
    property.childProperty.durabilityKind = 2;
    create(property);
    PRESPsReaderQueueRemoteWriterQueue *reliable = add(0x102);
    // The result depends on the low byte of the object id, which RTPS uses for the entity kind.
    // 0x13C and 0x102 differ there, and only the first is best effort under this property.
    PRESPsReaderQueueRemoteWriterQueue *builtin = add(0x13C);
    ASSERT_NE(reliable, nullptr);
    ASSERT_NE(builtin, nullptr);
    EXPECT_FALSE(reliable->bestEffort);
    EXPECT_TRUE(builtin->bestEffort);
    /* The other kinds the service runs itself, and their neighbours. */
    const struct {
        // The higher digits just keep the writers distinct. In the low byte, 0x71 and 0x74 lie
        // directly beside 0x72 and 0x73, so a range check that is one too wide on either side
        // would fail.
        uint32_t objectId;
        bool bestEffort;
    } kinds[] = {{0x23F, true}, {0x372, true}, {0x473, true}, {0x571, false}, {0x674, false}};
    for (const auto &k : kinds) {
        PRESPsReaderQueueRemoteWriterQueue *w = add(k.objectId);
        ASSERT_NE(w, nullptr) << k.objectId;
        EXPECT_EQ(w->bestEffort != 0, k.bestEffort) << k.objectId;
    }
    // The durability kind set above is still in the property. With this flag added, the ordinary
    // writer 0x102, which was not best effort before, becomes best effort although the reader is
    // reliable.
    property.childProperty.durableWritersBestEffort = 1;
    create(property);
    PRESPsReaderQueueRemoteWriterQueue *durable = add(0x102);
    ASSERT_NE(durable, nullptr);
    EXPECT_TRUE(durable->bestEffort);
}

TEST_F(UnkeyedQueueRemoteWriter, livelinessAndExclusiveOwnership)
{
    PRESPsReaderQueueProperty property = makeProperty();
    property.childProperty.ownershipKind = 1;
    property.childProperty.deadlinePeriod = {10, 0};
    create(property);
    PRESPsReaderQueueRemoteWriterQueue *weak = add(0x102);
    PRESPsReaderQueueRemoteWriterQueue *strong = add(0x202);
    ASSERT_NE(weak, nullptr);
    ASSERT_NE(strong, nullptr);
    // The strengths are written straight into the records, which doesn't choose an owner by
    // itself. Ownership moves only when a writer is activated or the owner is inactivated.
    weak->ownershipStrength = 1;
    strong->ownershipStrength = 5;
    uint32_t mask = 0;
    const ORXNtpTime now = {1, 0};
    /* Inactivating and activating again makes each an owner candidate. */
    EXPECT_EQ(PRESPsReaderQueue_inactivateRemoteWriterQueue(q, weak, &mask, nullptr, &now, nullptr), 0);
    EXPECT_EQ(q->aliveRemoteWriterCount, 1);
    EXPECT_EQ(PRESPsReaderQueue_inactivateRemoteWriterQueue(q, weak, &mask, nullptr, &now, nullptr), 0);
    EXPECT_EQ(q->aliveRemoteWriterCount, 1); /* not alive: nothing changes */
    PRESPsReaderQueue_activateRemoteWriterQueue(q, weak);
    // The weak writer becomes owner although the strong one is alive with strength 5, because the
    // strong one hasn't been activated since its strength was set.
    EXPECT_EQ(q->ownerGuid.objectId, 0x102u);
    PRESPsReaderQueue_inactivateRemoteWriterQueue(q, strong, &mask, nullptr, &now, nullptr);
    PRESPsReaderQueue_activateRemoteWriterQueue(q, strong);
    // Strength 5 beats the current owner's 1, so activation takes ownership over at once.
    EXPECT_EQ(q->ownerGuid.objectId, 0x202u);
    EXPECT_EQ(q->ownerStrength, 5);
    // Activating a writer that is already alive must not count it twice.
    PRESPsReaderQueue_activateRemoteWriterQueue(q, strong);
    EXPECT_EQ(q->aliveRemoteWriterCount, 2);
    /* The owner goes: the owner is chosen again among the live writers. */
    EXPECT_EQ(PRESPsReaderQueue_inactivateRemoteWriterQueue(q, strong, &mask, nullptr, &now, nullptr), 0);
    EXPECT_EQ(q->ownerGuid.objectId, 0x102u);
    EXPECT_EQ(PRESPsReaderQueue_inactivateRemoteWriterQueue(q, weak, &mask, nullptr, &now, nullptr), 1);
    // With no live writer left the owner strength returns to the lowest value, so the next writer
    // to be activated can win with any higher strength.
    EXPECT_EQ(q->ownerStrength, (int32_t)0x80000000u);
    EXPECT_EQ(q->instanceState, 4);
}

TEST_F(UnkeyedQueueRemoteWriter, withoutNotAliveSampleTheStateStillChanges)
{
    PRESPsReaderQueueProperty property = makeProperty();
    property.childProperty.generateNotAliveNoWritersSample = 0;
    create(property);
    PRESPsReaderQueueRemoteWriterQueue *rwq = add(0x102);
    ASSERT_NE(rwq, nullptr);
    // The result reports the change of the instance state, not the creation of a sample, so it is
    // 1 here too.
    EXPECT_EQ(drop(rwq), 1);
    EXPECT_EQ(q->instanceState, 4);
    EXPECT_FALSE(q->notAliveSamplePending);
    EXPECT_EQ(q->unreadEntryCount, 0);
}

/* Never-committed entries of a deleted writer give back their reservation
 * and leave the READ / NOT_READ entry counts as the committed entries make
 * them. */
TEST_F(UnkeyedQueueRemoteWriter, deletingUncommittedEntriesKeepsTheEntryCounts)
{
    PRESPsReaderQueueRemoteWriterQueue *rwq = add(0x102);
    ASSERT_NE(rwq, nullptr);
    int32_t reason = 0;
    /* One committed entry, read; one committed, not read. */
    PRESPsReaderQueueEntry *read = PRESPsReaderQueue_getQueueEntry(q, &reason, 1, 0, 0, 0);
    PRESPsReaderQueueEntry *unread = PRESPsReaderQueue_getQueueEntry(q, &reason, 1, 0, 0, 0);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(unread, nullptr);
    // The commit path isn't run. The test sets the sample states, the list links and the counters
    // by hand, and they have to agree with each other: two polled entries, one read and one
    // unread.
    read->firstSample.sampleState = 1;
    read->readCount = 1;
    read->polledNext = unread;
    unread->polledPrev = read;
    q->polledHead = read;
    q->polledTail = unread;
    q->polledSampleCount = 2;
    q->readEntryCount = 1;
    q->unreadEntryCount = 1;
    q->reservedSampleCount = 2;
    /* Two entries waiting in the writer's list, one with a READ sample. */
    for (uint32_t sn = 5; sn <= 6; ++sn) {
        PRESPsReaderQueueEntry *e = PRESPsReaderQueue_getQueueEntry(q, &reason, 1, 0, 0, 0);
        ASSERT_NE(e, nullptr);
        e->writerSn = {0, sn};
        if (sn == 5) {
            // A READ sample in an entry that isn't committed is not added to readEntryCount.
            // Deletion must therefore not subtract it either, or the count would drop from 1 to 0
            // while the committed read entry is still there.
            e->firstSample.sampleState = 1;
            e->readCount = 1;
        }
        int32_t existed = 0;
        ASSERT_NE(VRAKSkiplist_assertNodeEA(&rwq->entryList, &existed, e, 0, 0), nullptr);
        // Each waiting entry is counted in the writer's list, in the writer's reservation and in
        // the queue's reservation, which rises from 2 to 4 over the loop.
        rwq->samplesInList += 1;
        rwq->reservedCount += 1;
        q->reservedSampleCount += 1;
    }
    EXPECT_EQ(q->sampleCount, 4);
    // This is the queue's only writer, so the call removes the two waiting entries and also ends
    // the ALIVE state, which can add a pending not-alive sample.
    drop(rwq);
    EXPECT_EQ(q->sampleCount, 2);
    // The two waiting reservations are given back and the two of the committed entries stay: 4 - 2
    // = 2.
    EXPECT_EQ(q->reservedSampleCount, 2);
    int32_t readRecount = 0, unreadRecount = 0;
    for (PRESPsReaderQueueEntry *e = q->polledHead; e != nullptr; e = e->polledNext) {
        // An entry counts as read when it has at least one read sample and as unread when it has
        // at least one unread sample, so an entry with both would be in both counts.
        readRecount += e->readCount > 0;
        unreadRecount += e->sampleCount - e->readCount > 0;
    }
    // The pending not-alive sample is in no list, so the recount adds it separately, under read or
    // unread by its own state.
    readRecount += q->notAliveSamplePending && q->notAliveSampleState == 1;
    unreadRecount += q->notAliveSamplePending && q->notAliveSampleState == 2;
    EXPECT_EQ(q->readEntryCount, readRecount);
    EXPECT_EQ(q->unreadEntryCount, unreadRecount);
}

TEST_F(UnkeyedQueueRemoteWriter, deadlineOnARealClock)
{
    PRESPsReaderQueueProperty property = makeProperty();
    property.childProperty.deadlinePeriod = {0, 0x10000000u}; /* 1/16 s */
    create(property);
    ORXClock *clock = ORXMonotonicClock_new();
    ASSERT_NE(clock, nullptr);
    ORXNtpTime now, next;
    ASSERT_TRUE(ORXClock_getTime(clock, &now));
    /* Before enable no deadline is missed. */
    q->lastDataReceptionTime = {0, 0};
    EXPECT_EQ(PRESPsReaderQueue_checkDeadline(q, &next, &now), 0);
    PRESPsReaderQueue_enable(q, &now);
    // The reception time was zero a moment ago, so no miss at the same now shows that enabling
    // starts the period afresh.
    EXPECT_EQ(PRESPsReaderQueue_checkDeadline(q, &next, &now), 0);
    const bool missed = testsupport::pollUntil([&] {
        // The lambda writes the outer now, which keeps the time of the check that found the miss.
        // The comparison after the poll relies on this.
        ORXClock_getTime(clock, &now);
        return PRESPsReaderQueue_checkDeadline(q, &next, &now) == 1;
    });
    EXPECT_TRUE(missed);
    // A miss moves the reception time to the time of the check, so one elapsed period is reported
    // once and the next is measured from there.
    EXPECT_EQ(ORXNtpTime_compare(&q->lastDataReceptionTime, &now), 0);
    /* Within the new period no miss. */
    EXPECT_EQ(PRESPsReaderQueue_checkDeadline(q, &next, &now), 0);
    const ORXNtpTime infinite = {0xFFFFFFFFLL, 0xFFFFFFFFu};
    PRESPsReaderQueue_setDeadlinePeriod(q, &infinite);
    EXPECT_FALSE(q->deadlineFinite);
    EXPECT_EQ(PRESPsReaderQueue_checkDeadline(q, &next, &now), 0);
    // With no deadline the call still fills next, with infinity, so a caller has no timer to set.
    EXPECT_TRUE(ORXNtpTime_isInfinite(&next));
    ORXMonotonicClock_delete(clock);
}

TEST_F(UnkeyedQueueRemoteWriter, settersAtRunTime)
{
    const ORXNtpTime period = {2, 0}, separation = {0, 5};
    PRESPsReaderQueue_setDeadlinePeriod(q, &period);
    EXPECT_TRUE(q->deadlineFinite);
    PRESPsReaderQueue_setMinimumSeparation(q, &separation);
    EXPECT_EQ(q->childProperty.minimumSeparation.frac, 5u);
    PRESPsReaderQueueContentFilter filter = {};
    PRESPsReaderQueue_setContentFilterPolicy(q, &filter);
    // The queue keeps the pointer it was given, not a copy of the filter.
    EXPECT_EQ(q->contentFilter, &filter);
    // Starting from the current values means that the autopurge delay is the one field that
    // changes.
    PRESPsReaderQueueReaderDataLifecycle lifecycle = q->childProperty.readerDataLifecycle;
    lifecycle.autopurgeNoWriterSamplesDelay = {3, 0};
    // All bits are set beforehand, so the zero below shows that the call wrote the mask. The
    // returned value and the mask have to agree.
    uint32_t mask = 0xFFFFFFFFu;
    const ORXNtpTime now = {1, 0};
    EXPECT_EQ(PRESPsReaderQueue_setReaderDataLifecycle(q, &lifecycle, &now, &mask, nullptr, nullptr), mask);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(q->childProperty.readerDataLifecycle.autopurgeNoWriterSamplesDelay.sec, 3);
    // A finite purge delay needs the expiration check just as a finite writer lifespan does.
    EXPECT_TRUE(q->expirationNeeded);
}

TEST_F(UnkeyedQueueRemoteWriter, readConditionStateBits)
{
    q->unreadEntryCount = 1;
    EXPECT_EQ(PRESPsReaderQueue_computeReadConditionState(q), 1u << 1); /* live, ALIVE, NEW, NOT_READ */
    q->readEntryCount = 1;
    q->viewState = 2;
    q->instanceState = 4;
    // Instance state 4 is the third group, so its bits start at 2 * 4 = 8. View state 2 adds 2,
    // giving bit 10 for READ and 11 for NOT_READ, and both are set because both counts are
    // nonzero.
    EXPECT_EQ(PRESPsReaderQueue_computeReadConditionState(q), (1u << 10) | (1u << 11));
    /* Each stream kind the queue serves has its 12 bits (live 0-11, topic
     * query 12-23), a pair per instance (ALIVE, NOT_ALIVE_DISPOSED, other)
     * and view state (NEW, NOT_NEW): READ, then NOT_READ. */
    struct Case {
        int32_t streams, instanceState, viewState, read, unread;
        uint32_t mask;
    };
    // The bit is 12 * stream + 4 * instance group + 2 * view + (0 for READ, 1 for NOT_READ). For
    // the row with streams 2 and instance state 8 this is 12 + 8 + 2 + 1 = 23, which puts state 8
    // in the same group as 4. With no stream kind the mask stays empty even when there are
    // entries.
    const Case cases[] = {
        {1, 1, 1, 0, 0, 0u},
        {1, 1, 1, 1, 0, 1u << 0},
        {2, 1, 1, 1, 0, 1u << 12},
        {3, 1, 1, 0, 1, (1u << 1) | (1u << 13)},
        {3, 2, 2, 1, 1, (3u << 6) | (3u << 18)},
        {2, 8, 2, 0, 1, 1u << 23},
        {0, 1, 1, 1, 1, 0u},
    };
    const int32_t streams = q->base.streamKinds;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "streams " << c.streams << " instance " << c.instanceState << " view "
                                        << c.viewState << " read " << c.read << " unread " << c.unread);
        q->base.streamKinds = c.streams;
        q->instanceState = c.instanceState;
        q->viewState = c.viewState;
        q->readEntryCount = c.read;
        q->unreadEntryCount = c.unread;
        EXPECT_EQ(PRESPsReaderQueue_computeReadConditionState(q), c.mask);
    }
    // The counts were set without entries behind them, so they go back to zero before the fixture
    // takes the queue down.
    q->base.streamKinds = streams;
    q->readEntryCount = 0;
    q->unreadEntryCount = 0;
}

TEST(UnkeyedQueueHelpers, sampleIdentitySerialization)
{
    for (int le = 0; le < 2; ++le) {
        char buffer[24];
        // The fill pattern makes a byte that was not written differ from the expected output.
        memset(buffer, 0x55, sizeof(buffer));
        ORXCdrStream stream;
        ORXXCdrStream_initWithBuffer(&stream, buffer, sizeof(buffer));
        // The flag is set as a little-endian host needs it: big-endian output is swapped,
        // little-endian is not.
        stream.needByteSwap = le ? 0 : 1;
        stream.endianness = le ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
        const PRESSampleIdentity identity = {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}, {-2, 7}};
        ASSERT_EQ(PRESSampleIdentity_serialize(nullptr, &identity, &stream), 1);
        const Bytes guid(identity.writerGuid.value, identity.writerGuid.value + 16);
        // The GUID is a byte array, so it comes out the same in both byte orders.
        EXPECT_EQ(Bytes(buffer, buffer + 16), guid);
        Bytes sn;
        // The sequence number is written as two 32-bit words, the high one first in either byte
        // order. The high word -2 appears as 0xFFFFFFFE.
        put32(sn, 0xFFFFFFFEu, le);
        put32(sn, 7, le);
        EXPECT_EQ(Bytes(buffer + 16, buffer + 24), sn);
        ORXCdrStream small;
        // Twenty bytes hold the 16-byte GUID but only half of the sequence number, so the call
        // must report failure. This reuses the buffer, so it comes after the content checks.
        ORXXCdrStream_initWithBuffer(&small, buffer, 20);
        EXPECT_EQ(PRESSampleIdentity_serialize(nullptr, &identity, &small), 0);
    }
}

TEST(UnkeyedQueueHelpers, sentKeyMaterialOrder)
{
    PRESPsServiceSentKeyMaterialInfo a, b;
    memset(&a, 0, sizeof(a));
    memset(&b, 0, sizeof(b));
    EXPECT_EQ(PRESPsServiceSentKeyMaterialInfo_compare(&a, &b), 0);
    // Each field is put back to its value in a before the next one is changed, so a check depends
    // on one field alone. Compared as unsigned, -1 would be the largest value and the sign would
    // turn round.
    b.first = -1;
    EXPECT_GT(PRESPsServiceSentKeyMaterialInfo_compare(&a, &b), 0); /* signed */
    b.first = 0;
    // The bytes compare as unsigned: 0x80 is 128 and sorts after 0, where a signed char would make
    // it -128.
    b.bytes[11] = 0x80;
    EXPECT_LT(PRESPsServiceSentKeyMaterialInfo_compare(&a, &b), 0);
    b.bytes[11] = 0;
    // The low word is unsigned, so b has the higher number and sorts first. Read as signed it
    // would be negative and the result would be reversed.
    b.sn = {0, 0x80000000u};
    EXPECT_GT(PRESPsServiceSentKeyMaterialInfo_compare(&a, &b), 0); /* descending */
    // The high word is signed: -1 is below 0, so in descending order b now comes after a.
    b.sn = {-1, 0};
    EXPECT_LT(PRESPsServiceSentKeyMaterialInfo_compare(&a, &b), 0);
    b.sn = a.sn;
    b.reference.slot = 3;
    // Entries that differ only in the slot must not compare equal, but which of them comes first
    // is left open.
    EXPECT_NE(PRESPsServiceSentKeyMaterialInfo_compare(&a, &b), 0);
}

} // namespace
