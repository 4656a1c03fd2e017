/* The in-memory plug-in record and the creation and destruction of its
 * histories over a matrix of options, with every failure path of creation
 * walked; the record's derived state (levels, first SN, session counters,
 * flags) and the simple slots. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "clock/Clock.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"
#include "writer_history/HistoryTestOwner.h"
#include "writer_history/common_plugin/DurableSubscriptionManager.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"
#include "writer_history/common_plugin/VirtualWriterList.h"
#include "writer_history/memory/MemoryPlugin.h"
#include "writer_history/session/SessionManager.h"

namespace {

using whtest::Owner;
using whtest::PropertyHolder;

// The two GUIDs differ only in objectId, 0x102 against 0x103. The whole-GUID memcmp checks in the
// matrix test would therefore notice if creation swapped the writer GUID and the virtual GUID.
const struct MIGRtpsGuid kWriterGuid = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x00000102u};
const struct MIGRtpsGuid kVirtualGuid = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x00000103u};

// Each test gets a fresh plug-in record and at most one history tracked in history_. create()
// overwrites that pointer, so a test that makes several histories in a row must call destroy()
// between the successful ones, or the earlier history is lost and its pool is never handed back.
class MemoryHistoryTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        ASSERT_EQ(ZEPH_WriterHistory_MemoryPlugin_create(&plugin_), ZEPH_WRITERHISTORY_RETCODE_OK);
        listener_ = whtest::makeListener(&owner_);
    }
    // The order matters: the history goes first because its destruction runs through the plug-in
    // record, then the record itself. The pool counts are compared only after both are gone, so a
    // pool still held by a history shows up as a mismatch.
    void TearDown() override
    {
        destroy();
        EXPECT_EQ(plugin_->destroy(plugin_), ZEPH_WRITERHISTORY_RETCODE_OK);
        EXPECT_EQ(owner_.poolsCreated, owner_.poolsDeleted);
        LogFixture::TearDown();
    }

    // Returns the code of createHistory and stores whatever handle it wrote, so callers can check
    // both the result and history_. On failure history_ must come back null, which lets a refused
    // creation be followed directly by another create().
    int32_t create(const PropertyHolder &holder)
    {
        // Starting from a non-null value proves that a failed creation writes null itself. A
        // handle left untouched would stay 0x1 and destroy() would then pass it on as a history.
        void *handle = reinterpret_cast<void *>(0x1);
        // The history keeps the address of the alternate clock, as the matrix test checks, so the
        // clock is a fixture member that outlives every history made here.
        const int32_t rc = plugin_->createHistory(plugin_, &handle, &holder.property, &listener_, &kWriterGuid,
                                                  &kVirtualGuid, nullptr, nullptr, &alternateClock_, nullptr, nullptr);
        history_ = (struct WriterHistoryMemory *)handle;
        return rc;
    }
    // Can be called repeatedly: clearing history_ turns the call from TearDown into a no-op when
    // the test body has already destroyed its history.
    void destroy()
    {
        if (history_ != nullptr) {
            EXPECT_EQ(plugin_->destroyHistory(plugin_, history_, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);
        }
        history_ = nullptr;
    }

    struct ZEPH_WriterHistory_Plugin *plugin_ = nullptr;
    // Counts the buffer pools made and deleted through the listener. It has to stay alive until
    // the last history is destroyed.
    Owner owner_;
    struct ZEPH_WriterHistory_Listener listener_;
    struct WriterHistoryMemory *history_ = nullptr;
    struct ORXClock alternateClock_ = {};
};

TEST_F(MemoryHistoryTest, PluginRecordOffersTheInMemorySlots)
{
    EXPECT_EQ(plugin_->classId, ZEPH_WRITER_HISTORY_CLASS_ID_MEMORY);
    EXPECT_NE(plugin_->createHistory, nullptr);
    EXPECT_NE(plugin_->destroyHistory, nullptr);
    // These two slots are called with a null history, so they must report success without needing
    // one.
    EXPECT_EQ(plugin_->preDestroyHistory(plugin_, nullptr, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(plugin_->initialize(plugin_, nullptr, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);
    /* Never offered by the in-memory history. */
    EXPECT_EQ(plugin_->getLastAvailableVirtualSn, nullptr);
    EXPECT_EQ(plugin_->getCryptoTokens, nullptr);
    EXPECT_EQ(plugin_->returnCryptoTokens, nullptr);
    EXPECT_EQ(plugin_->retransformInstanceWithParams, nullptr);
    EXPECT_EQ(plugin_->retransformSampleWithParams, nullptr);
    EXPECT_EQ(plugin_->storeKeyRevisionInterceptorState, nullptr);
}

// Walks the failure points of creating the record. The body reports false for an attempt that
// failed and true once creation got through. It works on its own local pointer, so the fixture's
// plugin_ is not disturbed.
TEST_F(MemoryHistoryTest, PluginCreationFailureLeavesNothing)
{
    const allocwalk::Result r = allocwalk::walk([] {
        struct ZEPH_WriterHistory_Plugin *p = reinterpret_cast<struct ZEPH_WriterHistory_Plugin *>(0x1);
        if (ZEPH_WriterHistory_MemoryPlugin_create(&p) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            EXPECT_EQ(p, nullptr);
            return false;
        }
        // The attempt that succeeds must release its record too, or the walk itself would leave
        // blocks behind.
        p->destroy(p);
        return true;
    });
    EXPECT_TRUE(r.completed);
}

/* One set of options of the creation matrix. */
struct OptionCase {
    // Becomes the suffix of the test name, so it has to be unique and may hold only letters,
    // digits and underscores.
    const char *name;
    // Changes a default holder in place, which lets cases be built by applying several of these in
    // turn. Being a plain function pointer, it accepts only lambdas without captures.
    void (*apply)(PropertyHolder &holder);
};

void keyless(PropertyHolder &h)
{
    h.property.keyless = 1;
    h.property.maxInstances = 1;
    h.property.initialInstances = 1;
}
void batching(PropertyHolder &h)
{
    h.property.batchingEnabled = 1;
    h.property.maxSamplesPerBatch = 4;
}
void batchingUnlimited(PropertyHolder &h)
{
    h.property.batchingEnabled = 1;
    h.property.maxSamplesPerBatch = -1;
}
// The ids are deliberately out of order and leave session 1 cacheable, so a flag map filled by
// position instead of by session id would mark the wrong sessions.
void sessions(PropertyHolder &h)
{
    h.property.sessionCount = 3;
    h.property.nonCacheableSessionCount = 2;
    h.nonCacheable[0] = 2;
    h.nonCacheable[1] = 0;
}
// The historical session is the last one. With two sessions its id is 1.
void historical(PropertyHolder &h)
{
    h.property.sessionCount = 2;
    h.property.historicalSessionEnabled = 1;
}
void instanceState(PropertyHolder &h)
{
    h.property.instanceStateDataEnabled = 1;
    h.property.sessionCount = 2;
}
void appAck(PropertyHolder &h) { h.property.appAckEnabled = 1; }
void durable(PropertyHolder &h) { h.property.durableSubscriptionsEnabled = 1; }
// Kind 2 is the value that batching changes: the list keeps 2 without batching and falls back to 1
// with it.
void virtualWriters(PropertyHolder &h)
{
    h.property.virtualWriterListEnabled = 1;
    h.property.virtualWriterInfoListEnabled = 1;
    h.property.virtualWriterListKind = 2;
}
void bySnAndEncapsulations(PropertyHolder &h)
{
    /* Two encapsulations: a small key pool and a pool set for large keys. */
    h.property.keyedListBySnEnabled = 1;
    h.property.encapsulationCount = 2;
    h.property.cookieSize = 16;
    h.property.inlineQosSize = 64;
    h.property.filterIndexCount = 40;
}
// The historical and instance-state flags are set directly because their helpers would lower
// sessionCount from 3 to 2. The non-cacheable id 2 set by sessions() would then lie outside the
// sessions and be skipped. With three sessions, id 2 is both historical and non-cacheable.
void everything(PropertyHolder &h)
{
    batching(h);
    sessions(h);
    h.property.historicalSessionEnabled = 1;
    h.property.instanceStateDataEnabled = 1;
    appAck(h);
    durable(h);
    virtualWriters(h);
    bySnAndEncapsulations(h);
}
void keylessEverything(PropertyHolder &h)
{
    everything(h);
    keyless(h);
}

// Each entry runs through both matrix tests, so a new option set added here gets the creation
// check and the failure walk without further code.
const OptionCase kOptionCases[] = {
    {"plain", [](PropertyHolder &) {}},
    {"keyless", keyless},
    {"batching", batching},
    {"batching_without_sample_limit", batchingUnlimited},
    {"three_sessions", sessions},
    {"historical_session", historical},
    {"instance_state_data", instanceState},
    {"application_acknowledgement", appAck},
    {"durable_subscriptions", durable},
    {"virtual_writers", virtualWriters},
    {"virtual_writers_batching",
     [](PropertyHolder &h) {
         // Combines the two options that interact, so the fallback of the virtual-writer kind from
         // 2 to 1 is also tested outside the full combinations.
         virtualWriters(h);
         batching(h);
     }},
    {"by_sn_two_encapsulations", bySnAndEncapsulations},
    {"everything", everything},
    {"keyless_everything", keylessEverything},
};

class MemoryHistoryMatrixTest : public MemoryHistoryTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(MemoryHistoryMatrixTest, CreatedAndDestroyedLeavingNothing)
{
    PropertyHolder holder;
    GetParam().apply(holder);
    // Taken after the holder is filled, and the holder lives past the final comparison, so only
    // blocks belonging to the history can make the two counts differ.
    const int64_t before = allocwalk::countedBlocks();
    ASSERT_EQ(create(holder), ZEPH_WRITERHISTORY_RETCODE_OK) << logtest::allLogged();
    ASSERT_NE(history_, nullptr);
    const struct ZEPH_WriterHistory_Property &p = holder.property;

    /* The options are recorded in the history's copy of the property. */
    EXPECT_EQ(history_->property.keyless, p.keyless);
    EXPECT_EQ(history_->property.appAckEnabled, p.appAckEnabled);
    EXPECT_EQ(history_->property.durableSubscriptionsEnabled, p.durableSubscriptionsEnabled);
    EXPECT_EQ(history_->property.instanceStateDataEnabled, p.instanceStateDataEnabled);
    EXPECT_EQ(history_->property.encapsulations, nullptr) << "the driver's arrays are not kept";
    // With the historical session enabled the id is the last index: 2 sessions give 1, and the 3
    // sessions of "everything" give 2. Otherwise -1 stands for none.
    EXPECT_EQ(history_->historicalSessionId, p.historicalSessionEnabled ? p.sessionCount - 1 : -1);
    if (p.historicalSessionEnabled) {
        EXPECT_EQ(WriterHistorySessionManager_getSession(history_->sessionManager, p.sessionCount - 1)->historical, 1);
    }
    for (int32_t i = 0; i < p.sessionCount; ++i) EXPECT_EQ(history_->sessionIds[i], i);
    EXPECT_EQ(history_->nonCacheableSessionCount, p.nonCacheableSessionCount);
    // The flags are indexed by session id, not by position in the list. For the ids {2, 0} this
    // reads flags[2] and then flags[0].
    for (int32_t i = 0; i < p.nonCacheableSessionCount; ++i) {
        EXPECT_EQ(history_->nonCacheableSessionFlags[holder.nonCacheable[i]], 1);
    }
    EXPECT_EQ(history_->dropSamples != nullptr, true);
    // The skip list is embedded in the history, so there is no pointer to test for null. Its magic
    // number tells whether it was set up.
    EXPECT_EQ(history_->keyedListBySn.magic == VRAK_SKIPLIST_MAGIC, p.keyedListBySnEnabled != 0);
    EXPECT_EQ(history_->hasVirtualWriterInfoList, p.virtualWriterInfoListEnabled);
    EXPECT_EQ(history_->instanceUpdateDataPool != nullptr, p.instanceStateDataEnabled != 0);
    EXPECT_EQ(history_->keyDataArrayPool != nullptr, p.encapsulationCount >= 2);
    for (int32_t i = 0; i < p.encapsulationCount; ++i) EXPECT_NE(history_->keyedDataAllocatorArray[i], nullptr);
    /* The owner reads the samples' inline-QoS pool once, through the slot:
     * the manager's, which takes the buffers back with the samples. */
    EXPECT_NE(plugin_->getSampleInlineQosPool, nullptr);
    struct VRAKFastBufferPool *inlineQosPool = nullptr;
    ASSERT_EQ(WriterHistoryMemoryPlugin_getSampleInlineQosPool(plugin_, &inlineQosPool, history_),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(inlineQosPool, history_->sessionManager->sampleInlineQosPool);
    EXPECT_EQ(inlineQosPool != nullptr, p.inlineQosSize > 0);
    /* The virtual-writer list and the remote-reader manager exist exactly
     * when an option asks for them; the manager works on the history's own
     * list, GUID and SN counter. The retain kind is not kept with batching. */
    const bool wantsComponents = p.appAckEnabled || p.durableSubscriptionsEnabled || p.virtualWriterListEnabled;
    // Fatal assertions, because the block below dereferences both components.
    ASSERT_EQ(history_->virtualWriterList != nullptr, wantsComponents);
    ASSERT_EQ(history_->remoteReaderManager != nullptr, wantsComponents);
    if (wantsComponents) {
        const struct WriterHistoryVirtualWriterList *list = history_->virtualWriterList;
        EXPECT_EQ(list->inMemory, 1);
        // Only the pair of batching and kind 2 is changed, to 1. Any other kind is expected
        // exactly as it was given.
        EXPECT_EQ(list->virtualWriterInfoMode,
                  p.batchingEnabled && p.virtualWriterListKind == 2 ? 1 : p.virtualWriterListKind);
        EXPECT_EQ(list->appAckEnabled, p.appAckEnabled);
        EXPECT_EQ(list->durableSubscriptionsEnabled, p.durableSubscriptionsEnabled);
        EXPECT_EQ(memcmp(&list->ownVirtualGuid, &kVirtualGuid, sizeof(kVirtualGuid)), 0);
        EXPECT_EQ(memcmp(&list->writerInfo.writerGuid, &kWriterGuid, sizeof(kWriterGuid)), 0);
        const struct WriterHistoryRemoteReaderManager *manager = history_->remoteReaderManager;
        EXPECT_EQ(manager->virtualWriterList, history_->virtualWriterList);
        // The manager holds a pointer into the history instead of a copy of the counter, so the
        // history must stay at its address for as long as the manager is in use.
        EXPECT_EQ(manager->nextSnRef, &history_->nextSn);
        EXPECT_EQ(memcmp(&manager->ownVirtualGuid, &kVirtualGuid, sizeof(kVirtualGuid)), 0);
        EXPECT_EQ(manager->odbc, nullptr);
    }
    /* Durable subscriptions alone ask for their manager, kept in memory
     * over the history's virtual-writer list. */
    EXPECT_EQ(history_->durableSubscriptionManager != nullptr, p.durableSubscriptionsEnabled != 0);
    // A plain guard is enough here, since the expectation above already reports a manager that is
    // wrongly absent.
    if (history_->durableSubscriptionManager != nullptr) {
        EXPECT_EQ(history_->durableSubscriptionManager->virtualWriterList, history_->virtualWriterList);
        EXPECT_EQ(history_->durableSubscriptionManager->odbc, nullptr);
    }
    /* The end-of-coherent-set entry is ready and the coherent set empty. */
    EXPECT_EQ(history_->endCoherentSetEntry.kind, (uint32_t)WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET);
    EXPECT_EQ(history_->endCoherentSetEntry.sampleCount, 1);
    EXPECT_EQ(history_->coherentSetStartSn.high, -1);
    EXPECT_EQ(history_->alternateClock, &alternateClock_);
    EXPECT_EQ(history_->lifespanOnAlternateClock, p.useSourceTimestamp != 0 ? 1 : 0);
    EXPECT_EQ(history_->autopurgeOnAlternateClock, 0);
    EXPECT_EQ(history_->virtualGuid.objectId, kVirtualGuid.objectId);
    // Whatever the options, creation makes exactly one buffer pool through the listener. The owner
    // is new for each test, so the count starts from zero.
    EXPECT_EQ(owner_.poolsCreated, 1);

    // Destroyed here and not left to TearDown, because the block count has to be compared while
    // the test is still running.
    destroy();
    EXPECT_EQ(allocwalk::countedBlocks(), before);
}

// Runs creation with each option set through the allocation failures of the walk. The histories
// stay in a local handle, so history_ remains null and TearDown has only the record to destroy.
// Its pool comparison then also covers pools made by attempts that failed later on.
TEST_P(MemoryHistoryMatrixTest, EveryCreationFailureFreesWhatWasBuiltAndLeavesTheHandleNull)
{
    PropertyHolder holder;
    GetParam().apply(holder);
    const allocwalk::Result r = allocwalk::walk([&] {
        void *handle = reinterpret_cast<void *>(0x1);
        const int32_t rc = plugin_->createHistory(plugin_, &handle, &holder.property, &listener_, &kWriterGuid,
                                                  &kVirtualGuid, nullptr, nullptr, 0, nullptr, nullptr);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
            // A failed allocation is reported as the general error, unlike the out-of-resources
            // code that the components return when a configured maximum is reached.
            EXPECT_EQ(rc, ZEPH_WRITERHISTORY_RETCODE_ERROR);
            EXPECT_EQ(handle, nullptr);
            return false;
        }
        EXPECT_EQ(plugin_->destroyHistory(plugin_, handle, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);
        return true;
    });
    EXPECT_TRUE(r.completed);
    // Guards against a walk that tests nothing: if no allocation were made to fail, the walk could
    // complete on its first attempt and the checks above would never run.
    EXPECT_GT(r.failurePoints, 10);
}

INSTANTIATE_TEST_SUITE_P(Options, MemoryHistoryMatrixTest, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* The components take their limits from the history property: matched
 * readers from the remote-reader manager's growth, virtual writers from the
 * virtual-writer list's growth. One past each maximum is refused as out of
 * resources, while what fits is kept. */
TEST_F(MemoryHistoryTest, ComponentsAreSizedFromTheHistoryProperty)
{
    PropertyHolder holder;
    holder.property.appAckEnabled = 1;
    // Application acknowledgement alone is enough to bring both components into being. The second
    // number is the maximum in each growth setting: 2 readers here and 3 virtual writers below.
    holder.property.remoteReaderManagerProperty = {1, 2, -1};
    holder.property.virtualWriterListProperty = {1, 3, -1};
    ASSERT_EQ(create(holder), ZEPH_WRITERHISTORY_RETCODE_OK) << logtest::allLogged();

    for (uint32_t i = 1; i <= 3; ++i) {
        struct MIGRtpsGuid reader = kWriterGuid;
        // Each round uses a new objectId, 0x101 to 0x103, so each call asks for another reader and
        // does not find an earlier one. The third is the one refused.
        reader.objectId = 0x100u + i;
        int32_t why = -1;
        int32_t existed = -1;
        struct WriterHistoryRemoteReader *r = WriterHistoryRemoteReaderManager_assertRemoteReader(
            history_->remoteReaderManager, &why, &existed, &reader, nullptr, 1);
        EXPECT_EQ(r != nullptr, i <= 2) << "reader " << i;
        if (r == nullptr) {
            EXPECT_EQ(why, ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES);
        }
    }
    const struct VRAKSequenceNumber zero = {0, 0};
    // Same pattern with 0x201 to 0x204 and a maximum of 3: the first three must fit and the fourth
    // is refused. The reason code is checked on success as well.
    for (uint32_t i = 1; i <= 4; ++i) {
        struct MIGRtpsGuid writer = kVirtualGuid;
        writer.objectId = 0x200u + i;
        int32_t why = -1;
        struct WriterHistoryVirtualWriter *vw = WriterHistoryVirtualWriterList_assertVirtualWriter(
            history_->virtualWriterList, &why, nullptr, &writer, 0, &zero, &zero, &zero, &zero, nullptr);
        EXPECT_EQ(vw != nullptr, i <= 3) << "virtual writer " << i;
        EXPECT_EQ(why, i <= 3 ? ZEPH_WRITERHISTORY_RETCODE_OK : ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES);
    }
}

// For a positive maximum the level is the base-2 logarithm rounded down, held between 1 and 24. So
// 1000 gives 9 because 512 <= 1000 < 1024, 1 is raised from 0 to 1, and INT32_MAX is cut from 30
// to 24. Zero and negative maximums give 31.
TEST(MemoryHistoryLevel, InstanceListLevelFromMaximumInstances)
{
    const struct {
        int32_t maxInstances;
        uint8_t level;
    } cases[] = {{1, 1},          {2, 1},  {1000, 9}, {0x1000000, 24}, {0x1000001, 24},
                 {INT32_MAX, 24}, {0, 31}, {-1, 31},  {INT32_MIN, 31}};
    for (const auto &c : cases) {
        EXPECT_EQ(WriterHistoryMemoryPlugin_getInstanceListLevel(c.maxInstances), c.level) << c.maxInstances;
    }
}

TEST_F(MemoryHistoryTest, FirstSnAndSessionCounters)
{
    {
        PropertyHolder holder; /* (-1, 0xFFFFFFFF): start at 1; one session shares the counter */
        ASSERT_EQ(create(holder), ZEPH_WRITERHISTORY_RETCODE_OK);
        EXPECT_EQ(history_->nextSn.high, 0);
        EXPECT_EQ(history_->nextSn.low, 1u);
        // With a single session and no batching the session's counter is the history's own, so
        // both advance together.
        EXPECT_EQ(WriterHistorySessionManager_getSession(history_->sessionManager, 0)->snCounter, &history_->nextSn);
        destroy();
    }
    {
        PropertyHolder holder;
        holder.property.firstSn.high = 0;
        holder.property.firstSn.low = 100;
        holder.property.sessionCount = 2;
        ASSERT_EQ(create(holder), ZEPH_WRITERHISTORY_RETCODE_OK);
        EXPECT_EQ(history_->nextSn.low, 100u);
        // With two sessions each one counts on its own from 1. The configured first SN of 100
        // applies to the history's counter alone.
        for (int32_t i = 0; i < 2; ++i) {
            struct WriterHistorySession *s = WriterHistorySessionManager_getSession(history_->sessionManager, i);
            EXPECT_EQ(s->snCounter, &s->nextSn);
            EXPECT_EQ(s->nextSn.low, 1u);
            // Session GUIDs are spaced 256 apart in objectId, which leaves the low byte as it was:
            // session 0 keeps 0x102 and session 1 gets 0x202.
            EXPECT_EQ(s->writerInfo.writerGuid.objectId, kWriterGuid.objectId + 256u * (uint32_t)i);
        }
        destroy();
    }
    {
        PropertyHolder holder; /* batching: one session still counts on its own */
        batching(holder);
        ASSERT_EQ(create(holder), ZEPH_WRITERHISTORY_RETCODE_OK);
        // No destroy() follows in this last block, so TearDown releases the history.
        struct WriterHistorySession *s = WriterHistorySessionManager_getSession(history_->sessionManager, 0);
        EXPECT_EQ(s->snCounter, &s->nextSn);
    }
}

// The sample limit is unreachable when keep-last is used, instances are limited and depth times
// instances fits in it. Here 4 * 16 = 64, so 64 or unlimited samples give 1 and 63 gives 0. The
// durability depth is in force when it is positive and narrows what is kept: 2 under a depth of 4
// does, 4 does not, and under keep-all 9 does.
TEST_F(MemoryHistoryTest, DerivedFlags)
{
    const struct {
        // The inputs of one case; the two fields on the next line are the flags expected from
        // them.
        int32_t kind, depth, maxSamples, maxInstances, durabilityDepth;
        int32_t unreachable, depthInForce;
    } cases[] = {
        {ZEPH_WRITER_HISTORY_KEEP_LAST, 4, -1, 16, 0, 1, 0}, {ZEPH_WRITER_HISTORY_KEEP_LAST, 4, 64, 16, 0, 1, 0},
        {ZEPH_WRITER_HISTORY_KEEP_LAST, 4, 63, 16, 0, 0, 0}, {ZEPH_WRITER_HISTORY_KEEP_LAST, 4, 64, -1, 0, 0, 0},
        {ZEPH_WRITER_HISTORY_KEEP_ALL, 4, -1, 16, 0, 0, 0},  {ZEPH_WRITER_HISTORY_KEEP_LAST, 4, 64, 16, 2, 1, 1},
        {ZEPH_WRITER_HISTORY_KEEP_LAST, 4, 64, 16, 4, 1, 0}, {ZEPH_WRITER_HISTORY_KEEP_ALL, 4, 64, 16, 9, 0, 1},
    };
    for (const auto &c : cases) {
        PropertyHolder holder;
        holder.property.historyKind = c.kind;
        holder.property.historyDepth = c.depth;
        holder.property.maxSamples = c.maxSamples;
        holder.property.maxInstances = c.maxInstances;
        holder.property.durabilityWriterDepth = c.durabilityDepth;
        ASSERT_EQ(create(holder), ZEPH_WRITERHISTORY_RETCODE_OK);
        EXPECT_EQ(history_->maxSamplesUnreachable, c.unreachable)
            << c.kind << " " << c.maxSamples << " " << c.maxInstances;
        EXPECT_EQ(history_->durabilityWriterDepthInForce, c.depthInForce) << c.kind << " " << c.durabilityDepth;
        destroy();
    }
}

TEST_F(MemoryHistoryTest, StatisticsAndListenerAreCopied)
{
    PropertyHolder holder;
    ASSERT_EQ(create(holder), ZEPH_WRITERHISTORY_RETCODE_OK);
    // The third value needs more than 32 bits, so a copy that narrowed it would come back as 1.
    const struct ZEPH_WriterHistory_Statistics in = {7, 9, 0x100000001ull, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(plugin_->setStatistics(plugin_, &in, history_), ZEPH_WRITERHISTORY_RETCODE_OK);
    struct ZEPH_WriterHistory_Statistics out = {};
    EXPECT_EQ(plugin_->getStatistics(plugin_, &out, history_), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(out.sampleCount, 7);
    EXPECT_EQ(out.sampleCountPeak, 9);
    EXPECT_EQ(out.replacedUnackedSampleCount, 0x100000001ull);

    // This owner lives only as long as the test body, while the history is destroyed later in
    // TearDown. The listener must therefore point back to the fixture's owner before the body
    // ends.
    Owner other;
    struct ZEPH_WriterHistory_Listener replacement = whtest::makeListener(&other);
    EXPECT_EQ(plugin_->setListener(plugin_, history_, &replacement), ZEPH_WRITERHISTORY_RETCODE_OK);
    replacement.owner = nullptr; /* the history keeps its own copy */
    EXPECT_EQ(history_->listener.owner, &other);
    /* The buffer pool was made through the first owner and goes back to it. */
    history_->listener.owner = &owner_;
}

TEST_F(MemoryHistoryTest, ArgumentsTheHistoryCannotUseAreRefused)
{
    PropertyHolder holder;
    holder.property.sessionCount = 0;
    // A refused creation leaves history_ null, so the following attempts need no destroy() between
    // them.
    EXPECT_EQ(create(holder), ZEPH_WRITERHISTORY_RETCODE_ERROR);
    EXPECT_EQ(history_, nullptr);

    PropertyHolder noEncapsulation;
    noEncapsulation.property.encapsulationCount = 0;
    EXPECT_EQ(create(noEncapsulation), ZEPH_WRITERHISTORY_RETCODE_ERROR);

    PropertyHolder tooManyNonCacheable;
    // The holder starts with one session, so a list of two non-cacheable sessions is longer than
    // the sessions there are and the whole creation is refused.
    tooManyNonCacheable.property.nonCacheableSessionCount = 2;
    EXPECT_EQ(create(tooManyNonCacheable), ZEPH_WRITERHISTORY_RETCODE_ERROR);

    /* An id outside the sessions is skipped rather than written past the map. */
    PropertyHolder strayId;
    // Two entries for two sessions pass the length check, yet id 5 lies outside 0 to 1. It is
    // dropped and the rest is packed: the count falls from 2 to 1, id 1 moves to position 0, and
    // only flags[1] is set.
    strayId.property.sessionCount = 2;
    strayId.property.nonCacheableSessionCount = 2;
    strayId.nonCacheable[0] = 5;
    strayId.nonCacheable[1] = 1;
    ASSERT_EQ(create(strayId), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->nonCacheableSessionCount, 1);
    EXPECT_EQ(history_->nonCacheableSessionIds[0], 1);
    EXPECT_EQ(history_->nonCacheableSessionFlags[0], 0);
    EXPECT_EQ(history_->nonCacheableSessionFlags[1], 1);
}

} // namespace
