// The collator record: creation from its property over a table of
// variants, the growth of its pools, the bucket hash against values computed
// by hand, the virtual writer list (own or the group's) and its refusals,
// and a walk over every failing allocation of creation.
#include <gtest/gtest.h>

#include <string>

#include "pres/readerQueue/ReaderStatePersistence.h"
#include "support/AllocFailureWalk.h"
#include "support/LogCapture.h"
#include "CollatorTestSupport.h"

namespace {

using collatortest::CollatorFixture;
using collatortest::defaultProperty;

// Tells how the pool was told to grow, not how many buffers it holds now. The pool must not be
// null.
VRAKFastBufferPoolGrowthProperty growthOf(const VRAKFastBufferPool *pool)
{
    return VRAKFastBufferPool_getProperty(pool)->growth;
}

/* ---- Creation over property variants -------------------------------------- */

struct Variant {
    const char *name;
    // Edits a default property in place, before the collator is created. A plain function pointer
    // is enough, as the lambdas capture nothing.
    void (*apply)(PRESCstReaderCollatorProperty *);
};

// Used twice: by the parameterized creation test and by the walk over failing allocations. A
// variant added here is therefore also created under memory failure, and the expectations of the
// creation test have to cover it.
const Variant VARIANTS[] = {
    {"keepLastFinite", [](PRESCstReaderCollatorProperty *) {}},
    {"keepAllUnlimited",
     [](PRESCstReaderCollatorProperty *p) {
         p->childProperty.historyKind = PRES_CST_READER_COLLATOR_KEEP_ALL;
         // The increment of 0 is deliberate: the creation test expects the collator to raise it to
         // at least 1.
         p->childProperty.sampleCount = {4, -1, 0};
         p->childProperty.instanceCount = {2, -1, 1};
         p->childProperty.totalInstanceCount = {2, -1, 1};
         p->childProperty.infoCount = {2, -1, 1};
         p->childProperty.outstandingReadCount = {1, -1, 1};
         p->childProperty.maxSamplesPerInstance = -1;
     }},
    {"signaturesFiltersCoherent",
     [](PRESCstReaderCollatorProperty *p) {
         p->childProperty.computeSampleSignature = 1;
         p->childProperty.maxQueryConditionFilters = 3;
         p->childProperty.coherentAccess = 1;
     }},
    {"bothRepresentationsHashed",
     [](PRESCstReaderCollatorProperty *p) {
         // Two representations at once are what brings in the secondary key list, which the
         // creation test looks for when the mask equals 3. The 16 buckets below are above the
         // threshold of 3 up to which a single bucket is used.
         p->childProperty.dataRepresentationMask = PRES_CST_READER_COLLATOR_XCDR | PRES_CST_READER_COLLATOR_XCDR2;
         p->childProperty.instanceHashBuckets = 16;
         p->omitBatchSampleInfoStream = 1;
     }},
    {"topicQueryStreamNoNames",
     [](PRESCstReaderCollatorProperty *p) {
         // A non-zero value in this element makes the collator report stream kinds 2 instead of 1.
         // The null names that follow are expected to read "unknown" in the collator's copy.
         p->base.topicQueryGuid[3] = 1;
         p->childProperty.topicName = nullptr;
         p->childProperty.typeName = nullptr;
         // The creation test recognizes this variant by the exact values 5 s and 1 s when it
         // expects expiration and deadlines to be enabled, so changing them here means changing
         // those checks too.
         p->childProperty.autopurgeDisposedSamplesDelay = collatortest::seconds(5);
         p->childProperty.deadlinePeriod = collatortest::seconds(1);
     }},
    {"virtualQueuesOwnList",
     [](PRESCstReaderCollatorProperty *p) {
         // Mode 2 also has the reader-queue listener passed on to the virtual writer list; the
         // other variants with a list leave it without one.
         p->base.virtualWriterMode = 2;
         p->childProperty.historyKind = PRES_CST_READER_COLLATOR_KEEP_ALL;
     }},
    {"appAckOwnList", [](PRESCstReaderCollatorProperty *p) { p->base.acknowledgmentKind = 1; }},
    {"groupScopeOwnListIndexes",
     [](PRESCstReaderCollatorProperty *p) {
         // No group list is supplied with this variant, so the collator has to make a list of its
         // own although its scope is the group.
         p->childProperty.accessScope = PRES_CST_READER_COLLATOR_ACCESS_SCOPE_GROUP;
         p->childProperty.accessOrdered = 1;
         p->childProperty.maxQueryConditionFilters = 2;
     }},
};

// The test's own statement of when a collator needs a virtual writer list and a virtual reader;
// one of the three settings is enough. It has to be kept in step with the rule that creation
// applies.
bool needsVirtualWriters(const PRESCstReaderCollatorProperty &p)
{
    return p.base.virtualWriterMode != 0 || p.base.acknowledgmentKind > 0 ||
           p.childProperty.accessScope >= PRES_CST_READER_COLLATOR_ACCESS_SCOPE_GROUP;
}

class CollatorVariantTest : public CollatorFixture, public ::testing::WithParamInterface<Variant> {};

TEST_P(CollatorVariantTest, CreatedWithThePoolsAndListsItsPropertyAsksForThenDeleted)
{
    GetParam().apply(&property_);
    const PRESCstReaderCollatorChildProperty &p = property_.childProperty;
    PRESCstReaderCollatorResources r = resources();
    static const PRESReaderQueueListener listener = {};
    // Its value is not used. Its address identifies the parameter further down, where the list
    // must hold this very pointer.
    int listenerParameter = 0;
    r.readerQueueListener = &listener;
    r.readerQueueListenerParameter = &listenerParameter;
    c_ = PRESCstReaderCollator_new(&property_, &r, worker_);
    ASSERT_NE(c_, nullptr);
    EXPECT_EQ(c_->readerQueueListenerGiven, 1);

    // The requested limit is remembered in maxSamples, while the collator's copy of the property
    // is set to unlimited. The limit is thus enforced by counting samples and not by an exhausted
    // pool.
    EXPECT_EQ(c_->maxSamples, p.sampleCount.maximal);
    EXPECT_EQ(c_->childProperty.sampleCount.maximal, -1) << "every sample-sized pool is unbounded";
    EXPECT_GE(c_->childProperty.sampleCount.increment, 1);
    EXPECT_EQ(c_->sampleSignaturePool != nullptr, p.computeSampleSignature != 0);
    EXPECT_EQ(c_->filteredSampleCountersPool != nullptr, p.maxQueryConditionFilters > 0);
    EXPECT_EQ(c_->queryFilters, nullptr) << "the filter slots come with the first query filter";
    EXPECT_EQ(c_->coherentSetInfoPool != nullptr, p.coherentAccess != 0);
    EXPECT_EQ(c_->keyedSecondaryList != nullptr, p.dataRepresentationMask == 3);
    EXPECT_EQ(c_->batchSampleInfoStream != nullptr, property_.omitBatchSampleInfoStream == 0);
    EXPECT_NE(c_->serializedKeyPool, nullptr);
    // Up to 3 requested buckets become a single one and larger numbers are taken as given: the
    // default 1 stays 1 and the variant with 16 keeps 16.
    EXPECT_EQ(c_->keyedList->bucketCount, p.instanceHashBuckets > 3 ? p.instanceHashBuckets : 1);
    EXPECT_EQ(c_->base.streamKinds, property_.base.topicQueryGuid[3] ? 2 : 1);
    EXPECT_STREQ(c_->childProperty.topicName, p.topicName ? p.topicName : "unknown");
    EXPECT_STREQ(c_->childProperty.typeName, p.typeName ? p.typeName : "unknown");
    // Equal text at a different address: the collator does not depend on the caller's strings
    // after creation. The check also holds for a null name, since the copy then says "unknown".
    EXPECT_NE(c_->childProperty.topicName, p.topicName) << "the names are copies";
    EXPECT_EQ(c_->entryExpirationEnabled, p.autopurgeDisposedSamplesDelay.sec == 5 ? 1 : 0);
    EXPECT_EQ(c_->deadlineEnabled, p.deadlinePeriod.sec == 1 ? 1 : 0);
    EXPECT_EQ(c_->nextEntryReceptionSn.low, 1u);
    EXPECT_EQ(c_->contentFilterGeneration, 1);
    EXPECT_NE(c_->sharedUserData, nullptr);
    EXPECT_EQ(c_->virtualWriterList != nullptr, needsVirtualWriters(property_));
    EXPECT_EQ(c_->virtualReader != nullptr, needsVirtualWriters(property_));
    if (c_->virtualWriterList != nullptr) {
        EXPECT_EQ(c_->virtualWriterListOwned, 1);
        EXPECT_EQ(c_->virtualWriterList->property.accessScope, p.accessScope) << "the collator's own settings";
        EXPECT_EQ(c_->virtualWriterList->property.acknowledgmentKind, property_.base.acknowledgmentKind);
        EXPECT_EQ(c_->virtualWriterList->property.virtualWriterMode, property_.base.virtualWriterMode);
        // The list itself is made with the collator, its writer parts only when a virtual writer
        // arrives. Right after creation the acknowledgment pool is therefore null even in the
        // variant that asks for acknowledgments.
        EXPECT_EQ(c_->virtualWriterList->writerPartsMade, 0) << "a list without writers holds no writer parts";
        EXPECT_EQ(c_->virtualWriterList->appAckStatePool, nullptr);
        EXPECT_EQ(c_->virtualWriterList->listenerGiven, property_.base.virtualWriterMode == 2 ? 1 : 0)
            << "the reader-queue listener goes to a list that commits in virtual order";
        if (c_->virtualWriterList->listenerGiven) {
            EXPECT_EQ(c_->virtualWriterList->listenerParam, &listenerParameter);
        }
    }
    EXPECT_EQ(c_->indexManager, nullptr);

    /* Something to free: instances and committed entries go with the collator. */
    ASSERT_NE(commit(1), nullptr);
    // A batch of three samples in a second instance. With the plain sample before it that makes 4
    // samples in 2 instances, within the default limits of 10 and 4.
    ASSERT_NE(commit(2, 3), nullptr);
    if (c_->virtualWriterList != nullptr && c_->virtualWriterList->writerPartsMade) {
        EXPECT_EQ(c_->virtualWriterList->appAckStatePool != nullptr, property_.base.acknowledgmentKind > 0)
            << "the writer parts come with the first virtual writer";
    }
    // Deletes the collator while it still holds instances and entries. TearDown calls destroy()
    // again, which then finds null, and checks that no sample was left behind.
    destroy();
}

// The variant's name becomes part of the test name, so it may hold only letters, digits and
// underscores and has to be unique in the table.
INSTANTIATE_TEST_SUITE_P(Variants, CollatorVariantTest, ::testing::ValuesIn(VARIANTS),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

/* ---- Growth of the pools -------------------------------------------------- */

struct GrowthCase {
    const char *name;
    void (*apply)(PRESCstReaderCollatorProperty *);
    VRAKFastBufferPoolGrowthProperty registered; /* registeredKeyedEntryPool */
    VRAKFastBufferPoolGrowthProperty keyed;      /* keyedEntryPool */
    // The default figures are the info count plus, for each registered instance, the outstanding
    // reads and one more: 2 + 2 * (1 + 1) = 6 to start with and 8 + 4 * (2 + 1) = 20 at most.
    VRAKFastBufferPoolGrowthProperty info;       /* infoPool */
    // Total instances times virtual writers per instance: 2 * 1 = 2 initially and 6 * 2 = 12 at
    // most by default.
    VRAKFastBufferPoolGrowthProperty virtualWriters;
    // Does not follow the instance limits: it keeps its maximum of 6 in the case where those are
    // at their largest.
    VRAKFastBufferPoolGrowthProperty ptrArrays;
};

const GrowthCase GROWTH[] = {
    /* instances {2,4,1}, total {2,6,1}, infos {2,8,1}, reads {1,2,1}, virtual writers {1,2,1} */
    {"limitsAsGiven",
     [](PRESCstReaderCollatorProperty *) {},
     {2, 4, 1},
     {2, 6, 1},
     {2 + 2 * 2, 8 + 4 * 3, 1},
     {2, 12, 1},
     {2, 6, 1}},
    {"instanceRemovalAddsOne",
     [](PRESCstReaderCollatorProperty *p) {
         // Allowing removal of instances in one state is enough to add a spare entry to both
         // instance pools: 2 to 4 becomes 3 to 5, and 2 to 6 becomes 3 to 7. The infos stay at 6
         // to 20, as the spare instance is not counted there.
         p->childProperty.noWritersInstanceRemoval = PRES_CST_READER_COLLATOR_EMPTY_INSTANCE_REMOVAL;
     },
     {3, 5, 1},
     {3, 7, 1},
     {6, 20, 1},
     {2, 12, 1},
     {2, 6, 1}},
    {"unlimitedStaysUnlimitedWithRemoval",
     [](PRESCstReaderCollatorProperty *p) {
         p->childProperty.aliveInstanceRemoval = PRES_CST_READER_COLLATOR_ANY_INSTANCE_REMOVAL;
         // The spare entry must not be added to an unlimited maximum: -1 + 1 would be a limit of
         // 0. The initial counts still rise from 2 to 3.
         p->childProperty.instanceCount = {2, -1, 1};
         p->childProperty.totalInstanceCount = {2, -1, 1};
         p->childProperty.outstandingReadCount = {1, -1, 1};
     },
     {3, -1, 1},
     {3, -1, 1},
     {6, -1, 1},
     {2, -1, 1},
     {2, -1, 1}},
    {"largestLimitOverflowsToUnlimited",
     [](PRESCstReaderCollatorProperty *p) {
         p->childProperty.disposedInstanceRemoval = PRES_CST_READER_COLLATOR_FULLY_PROCESSED_INSTANCE_REMOVAL;
         // One more than 0x7FFFFFFF does not fit into 32 signed bits, and neither do the products
         // for infos and virtual writers. The expected answer is an unlimited pool and not a
         // negative or wrapped limit.
         p->childProperty.instanceCount = {2, 0x7FFFFFFF, 1};
         p->childProperty.totalInstanceCount = {2, 0x7FFFFFFF, 1};
     },
     {3, -1, 1},
     {3, -1, 1},
     {6, -1, 1},
     {2, -1, 1},
     {2, 6, 1}},
};

class CollatorGrowthTest : public CollatorFixture, public ::testing::WithParamInterface<GrowthCase> {};

// Folds each negative maximum into -1 before comparing, so the table can write unlimited in one
// way. A null pool ends this helper only, and the calling test goes on with its next check.
void expectGrowth(const VRAKFastBufferPool *pool, const VRAKFastBufferPoolGrowthProperty &want, const char *what)
{
    ASSERT_NE(pool, nullptr) << what;
    VRAKFastBufferPoolGrowthProperty got = growthOf(pool);
    EXPECT_EQ(got.initial, want.initial) << what;
    EXPECT_EQ(got.maximal < 0 ? -1 : got.maximal, want.maximal) << what;
    EXPECT_EQ(got.increment, want.increment) << what;
}

TEST_P(CollatorGrowthTest, PoolsGrowAsTheLimitsSay)
{
    const GrowthCase &g = GetParam();
    g.apply(&property_);
    ASSERT_NE(create(), nullptr);
    expectGrowth(c_->registeredKeyedEntryPool, g.registered, "registered entries");
    expectGrowth(c_->keyedEntryPool, g.keyed, "keyed entries");
    expectGrowth(c_->serializedKeyPool, g.keyed, "serialized keys follow the total instances");
    expectGrowth(c_->infoPool, g.info, "infos");
    expectGrowth(c_->instanceVirtualWriterEntryPool, g.virtualWriters, "virtual writers per instance");
    expectGrowth(c_->ptrArrayPool, g.ptrArrays, "pointer arrays");
    /* Sample-sized pools: unbounded whatever max_samples says. */
    expectGrowth(c_->entryPool, {4 + 2 * 2, -1, 1}, "entries");
    expectGrowth(c_->samplePool, {4, -1, 1}, "samples");
    EXPECT_EQ(c_->remoteWriterPool, nullptr) << "made with the first remote writer";
    // Makes the writer parts directly, without registering a writer. The pool then shows the
    // initial count 2 and increment 1 of remoteWriterCount, while its limit of 8 does not appear
    // as the pool's maximum.
    ASSERT_TRUE(zeph::pres::detail::assertRemoteWriterParts(c_, worker_));
    expectGrowth(c_->remoteWriterPool, {2, -1, 1}, "remote writers");
    // This is the limit asked for, 8, and not the 20 buffers the pool may grow to. Once the pool
    // is unlimited the info limit is too, even in the last case, where infoCount itself still says
    // 8.
    EXPECT_EQ(c_->maxInfos, g.info.maximal < 0 ? -1 : 8);
}

INSTANTIATE_TEST_SUITE_P(Growth, CollatorGrowthTest, ::testing::ValuesIn(GROWTH),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

// The defaults already have an increment of 1, so both are set to 0 here; otherwise the checks
// would hold without any correction. The remote writer pool can be checked only after its parts
// were made.
TEST_F(CollatorFixture, ZeroIncrementsBecomeOne)
{
    property_.childProperty.sampleCount.increment = 0;
    property_.remoteWriterCount.increment = 0;
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(growthOf(c_->entryPool).increment, 1);
    EXPECT_EQ(growthOf(c_->samplePool).increment, 1);
    ASSERT_TRUE(zeph::pres::detail::assertRemoteWriterParts(c_, worker_));
    EXPECT_EQ(growthOf(c_->remoteWriterPool).increment, 1);
}

TEST_F(CollatorFixture, SampleLimitCountsAlthoughTheEntryPoolGrowsPastIt)
{
    // Ten samples are to go into one instance, which the default of 5 per instance is too small
    // for. The total of 10 is then the limit under test.
    property_.childProperty.maxSamplesPerInstance = -1;
    ASSERT_NE(create(), nullptr);
    for (int i = 0; i < 10; ++i) {
        ASSERT_NE(commit(1), nullptr) << i;
    }
    EXPECT_EQ(c_->countedSampleCount, 10);
    int32_t reason = 0;
    // The eleventh counted entry is refused for the limit although the entry pool itself is
    // unlimited.
    EXPECT_EQ(PRESCstReaderCollator_getCollatorEntry(c_, &reason, 1, 1, 0, 1, 1, worker_), nullptr);
    EXPECT_EQ(reason, PRES_CST_READER_COLLATOR_REASON_LIMIT);
    /* Uncounted entries (held for the protocol) still come from the pool. */
    PRESCstReaderCollatorEntry *extra = PRESCstReaderCollator_getCollatorEntry(c_, &reason, 1, 0, 0, 0, 0, worker_);
    ASSERT_NE(extra, nullptr);
    // Ten committed entries and the extra one are out at the same time, so the pool must have made
    // at least 11 buffers. The statistics below stay at 10, as the extra entry was requested
    // uncounted.
    EXPECT_GT(VRAKFastBufferPool_getBufferCount(c_->entryPool), 10);
    PRESCstReaderCollator_returnCollatorEntry(c_, extra, worker_);
    EXPECT_EQ(c_->statistics.sample_count, 10);
    EXPECT_EQ(c_->statistics.sample_count_peak, 10);
}

/* ---- Serialized-key pool -------------------------------------------------- */

TEST_F(CollatorFixture, KeyPoolFollowsTheKeyKindAndTheBufferCap)
{
    // Replaced before create(), because the collator learns the key kind when it is made. The same
    // order holds for the size and cap changes below, each of which follows a destroy().
    plugin_ = collatortest::makePlugin(false);
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(c_->serializedKeyPool, nullptr) << "the key hash is the key";
    EXPECT_EQ(c_->serializedKeyMaxSize, 0);
    destroy();

    plugin_ = collatortest::makePlugin(true);
    type_.keyMaxSize = 0;
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(c_->serializedKeyPool, nullptr) << "a user key of no size keeps no key";
    destroy();

    type_.keyMaxSize = 100;
    // A cap smaller than the key: the collator still reports the full key size of 100, but its
    // buffers hold 20 bytes plus the marker, 24 in all.
    property_.base.sampleBufferBound = 20;
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(c_->serializedKeyMaxSize, 100);
    EXPECT_EQ(c_->serializedKeyPoolCapped, 1);
    EXPECT_EQ(VRAKFastBufferPool_getBufferSize(c_->serializedKeyPool), 24) << "the cap plus the 4-byte marker";
}

/* ---- Bucket hash ------------------------------------------------------------ */

TEST(CollatorHash, MatchesHandComputedValues)
{
    const uint8_t one[] = {1};
    const uint8_t two[] = {1, 2};
    const uint8_t ff[] = {0xFF, 0xFF, 0xFF};
    uint8_t seq[16];
    for (int i = 0; i < 16; ++i) seq[i] = (uint8_t)i;
    EXPECT_EQ(PRESCstReaderCollator_hashBytes(one, 0), 0u);
    EXPECT_EQ(PRESCstReaderCollator_hashBytes(one, 1), 1u);
    // Each step multiplies the hash so far by 65599 and adds the next byte: 1 * 65599 + 2 = 65601.
    EXPECT_EQ(PRESCstReaderCollator_hashBytes(two, 2), 65601u);
    // Covers wraparound and unsigned bytes. The sum is 255 * (65599 * 65599 + 65599 + 1) modulo 2
    // to the 32nd; the square reduces to 8261505, which gives 255 * 8327105 = 2123411775. Bytes
    // read as signed would count as -1 and give another value.
    EXPECT_EQ(PRESCstReaderCollator_hashBytes(ff, 3), 2123411775u);
    EXPECT_EQ(PRESCstReaderCollator_hashBytes(seq, 16), 1547812872u);
    /* Every length up to a key hash's, high bytes too: the byte-wise
     * definition. */
    uint8_t high[16];
    // Runs from 247 down to 52 in steps of 13, so the first ten bytes have their top bit set and
    // the others do not.
    for (int i = 0; i < 16; ++i) high[i] = (uint8_t)(0xF7 - 13 * i);
    for (int32_t length = 0; length <= 16; ++length) {
        uint32_t h = 0;
        for (int32_t i = 0; i < length; ++i) h = h * 65599u + high[i];
        EXPECT_EQ(PRESCstReaderCollator_hashBytes(high, length), h) << "length " << length;
    }

    PRESCstReaderCollatorKeyedEntry k;
    memset(&k, 0, sizeof(k));
    memcpy(k.keyHash, seq, 16);
    k.keyHashLength = 16;
    // Filled differently from the primary hash so that a mix-up shows. Modulo 7 the primary value
    // 1547812872 leaves 4, while 3898496000 is a multiple of 7 and leaves 0.
    memset(k.secondaryKeyHash, 0xAA, 16);
    k.secondaryKeyHashLength = 16;
    EXPECT_EQ(PRESCstReaderCollator_hashKeyHash(&k, 7), 4);
    EXPECT_EQ(PRESCstReaderCollator_hashSecondaryKeyHash(&k, 7), (int32_t)(3898496000u % 7u));
    EXPECT_EQ(PRESCstReaderCollator_hashKeyHash(&k, 1), 0);
}

TEST(CollatorHash, KeyHashOrderIsLengthThenBytes)
{
    PRESCstReaderCollatorKeyedEntry a, b;
    memset(&a, 0, sizeof(a));
    memset(&b, 0, sizeof(b));
    a.keyHashLength = 8;
    b.keyHashLength = 16;
    // The shorter key gets the larger first byte, so the first comparison passes only if length is
    // looked at before content. Once the lengths are equal the same byte decides, and 0xFF has to
    // rank above 0, which a signed comparison would turn around.
    a.keyHash[0] = 0xFF;
    EXPECT_LT(PRESCstReaderCollator_compareKeyHash(&a, &b), 0) << "shorter first";
    b.keyHashLength = 8;
    EXPECT_GT(PRESCstReaderCollator_compareKeyHash(&a, &b), 0) << "bytes compared unsigned";
    b.keyHash[0] = 0xFF;
    EXPECT_EQ(PRESCstReaderCollator_compareKeyHash(&a, &b), 0);
}

/* ---- Refusals and failures ---------------------------------------------- */

/* A subscriber group's list, made as the group would make it. */
class CollatorGroupListTest : public CollatorFixture {
protected:
    // The collator goes first because its virtual reader is still entered in the group's list. The
    // base class then calls destroy() once more on a null collator.
    void TearDown() override
    {
        destroy();
        PRESReaderQueueVirtualWriterList_delete(group_);
        CollatorFixture::TearDown();
    }
    // Works on a copy, so the shared settings stay as they are. It overwrites group_ without
    // deleting an earlier list; a test that makes a second one deletes the first itself.
    PRESReaderQueueVirtualWriterList *makeGroupList(int32_t acknowledgmentKind)
    {
        PRESReaderQueueVirtualWriterListProperty p = *collatortest::virtualWriterListProperty();
        p.accessScope = PRES_CST_READER_COLLATOR_ACCESS_SCOPE_GROUP;
        p.acknowledgmentKind = acknowledgmentKind;
        group_ = PRESReaderQueueVirtualWriterList_new(&p, nullptr, nullptr);
        return group_;
    }
    PRESCstReaderCollator *createInGroup()
    {
        PRESCstReaderCollatorResources r = resources();
        r.groupVirtualWriterList = group_;
        c_ = PRESCstReaderCollator_new(&property_, &r, worker_);
        return c_;
    }
    // Owned by the fixture. Collators created with it only borrow it, which is what
    // virtualWriterListOwned being 0 expresses.
    PRESReaderQueueVirtualWriterList *group_ = nullptr;
};

TEST_F(CollatorGroupListTest, ReadersOfAGroupShareItsListAndLeaveItBehind)
{
    ASSERT_NE(makeGroupList(0), nullptr);
    property_.childProperty.accessScope = PRES_CST_READER_COLLATOR_ACCESS_SCOPE_GROUP;
    ASSERT_NE(createInGroup(), nullptr);
    EXPECT_EQ(c_->virtualWriterList, group_);
    EXPECT_EQ(c_->virtualWriterListOwned, 0);
    // Creation enters the collator's virtual reader into the shared list and deletion takes it out
    // again. The size goes from 1 to 0 while the list lives on, and a second collator can then
    // join.
    EXPECT_EQ(VRAKInlineList_getSize(&group_->virtualReaders), 1);
    EXPECT_EQ(c_->virtualReader->list, group_);
    EXPECT_EQ(memcmp(&c_->virtualReader->readerGuid, &property_.childProperty.readerGuid, sizeof(MIGRtpsGuid)), 0);
    destroy();
    EXPECT_EQ(VRAKInlineList_getSize(&group_->virtualReaders), 0) << "the reader left; the list stays the group's";
    ASSERT_NE(createInGroup(), nullptr) << "the list still serves the next reader";
}

TEST_F(CollatorGroupListTest, AppAckReaderIsRefusedByAGroupListWithoutAcknowledgementState)
{
    // The list is made without acknowledgments and the reader then asks for them. The two have to
    // agree from the start, since the list gets its acknowledgment kind when it is made.
    ASSERT_NE(makeGroupList(0), nullptr);
    property_.childProperty.accessScope = PRES_CST_READER_COLLATOR_ACCESS_SCOPE_GROUP;
    property_.base.acknowledgmentKind = 1;
    // Drops earlier messages, so the one found below must come from this creation.
    logtest::clearCaptured();
    EXPECT_EQ(createInGroup(), nullptr);
    EXPECT_TRUE(logtest::logged("Creating an AppAck reader after creating a best-effort reader in the same "
                                "group-ordered access subscriber is not supported."));
    EXPECT_EQ(VRAKInlineList_getSize(&group_->virtualReaders), 0) << "nothing left in the group's list";

    // Nothing refers to the old list any more, as the refused creation left no reader in it. It is
    // deleted here because makeGroupList replaces the pointer.
    PRESReaderQueueVirtualWriterList_delete(group_);
    ASSERT_NE(makeGroupList(1), nullptr);
    EXPECT_NE(createInGroup(), nullptr) << "a group list made for acknowledging readers serves them";
}

TEST_F(CollatorFixture, VirtualWritersNeedTheirSettingsAndNoDurableState)
{
    // Acknowledgments make a virtual writer list necessary, and without settings for it creation
    // is refused.
    property_.base.acknowledgmentKind = 1;
    property_.virtualWriterList = nullptr;
    logtest::clearCaptured();
    EXPECT_EQ(create(), nullptr);
    EXPECT_TRUE(logtest::logged("virtual writer list settings"));

    // Restores the list settings. With them still null, creation would fail for that reason and
    // never get to the durable state.
    property_ = defaultProperty();
    property_.base.acknowledgmentKind = 1;
    PRESCstReaderCollatorResources r = resources();
    /* A database on which no statement can be made: the virtual reader's
     * durable state, and so the reader, cannot be made. */
    DLDRIVEROdbc odbc = {};
    odbc.SQLAllocStmt = [](DLDRIVERSqlHandle, DLDRIVERSqlHandle *) -> DLDRIVERSqlReturn { return DLDRIVER_SQL_ERROR; };
    odbc.SQLError = [](DLDRIVERSqlHandle, DLDRIVERSqlHandle, DLDRIVERSqlHandle, unsigned char *, int32_t *,
                       unsigned char *, int16_t, int16_t *) -> DLDRIVERSqlReturn { return DLDRIVER_SQL_ERROR; };
    PRESReaderStateDatabase connection = {&odbc, nullptr, nullptr};
    r.durableStateConnection = &connection;
    logtest::clearCaptured();
    EXPECT_EQ(PRESCstReaderCollator_new(&property_, &r, worker_), nullptr);
    EXPECT_TRUE(logtest::logged("virtualReader"));

    // The same failing connection is passed again. Without a need for virtual writers no virtual
    // reader is made, so the database is not asked for a statement and creation succeeds.
    property_.base.acknowledgmentKind = 0;
    c_ = PRESCstReaderCollator_new(&property_, &r, worker_);
    EXPECT_NE(c_, nullptr) << "a reader without virtual writers ignores the connection";
}

TEST_F(CollatorFixture, MissingTypePluginOrClockIsRefused)
{
    PRESCstReaderCollatorResources r = resources();
    r.clock = nullptr;
    EXPECT_EQ(PRESCstReaderCollator_new(&property_, &r, worker_), nullptr);
    EXPECT_EQ(PRESCstReaderCollator_new(nullptr, &r, worker_), nullptr);
    // Both calls accept null. The fixture relies on this for deletion, since TearDown calls
    // destroy() whether or not a collator exists.
    PRESCstReaderCollator_delete(nullptr, worker_);
    PRESCstReaderCollator_preDelete(nullptr);
}

TEST_F(CollatorFixture, EveryFailingAllocationOfCreationLeavesNothing)
{
    for (const Variant &v : VARIANTS) {
        // Starts each variant from the defaults, so that the settings of one do not carry over
        // into the next.
        property_ = defaultProperty();
        v.apply(&property_);
        // The body answers whether creation got through: false when an allocation failed on the
        // way, true once it succeeded. The collator is deleted inside the body, so that each run
        // starts without one.
        const allocwalk::Result r = allocwalk::walk([&] {
            PRESCstReaderCollator *c = create();
            if (c == nullptr) return false;
            destroy();
            return true;
        });
        EXPECT_TRUE(r.completed) << v.name;
        // Guards against an empty walk: if allocations were not intercepted, the walk could
        // complete without having tested anything.
        EXPECT_GT(r.failurePoints, 10) << v.name;
        // Checked per variant so that a leak is reported with the variant's name; TearDown would
        // notice it only at the end of the loop.
        EXPECT_EQ(type_.liveCreated, 0) << v.name;
    }
}

#ifndef NDEBUG
using CollatorDeathTest = CollatorFixture;

// Compiled only without NDEBUG, as the area check it provokes is expected in debug builds.
TEST_F(CollatorDeathTest, CallsOutsideTheReaderAreaAreCaught)
{
    ASSERT_NE(create(), nullptr);
    int32_t failReason = 0;
    ASSERT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, &failReason, area_));
    int32_t reason = 0;
    EXPECT_DEATH(PRESCstReaderCollator_getCollatorEntry(c_, &reason, 1, 1, 0, 1, 1, worker_), "");
    // The death statement ran in a child process, so this process still has its collator. The area
    // is entered again because TearDown deletes the collator inside it and then leaves it.
    ASSERT_TRUE(VRAKWorker_enterExclusiveArea(worker_, &failReason, area_));
}
#endif

} // namespace
