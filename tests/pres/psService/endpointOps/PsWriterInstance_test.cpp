/* Register, dispose, unregister, getKey and loans of a keyed writer
 * through the real writer-history driver and in-memory history. */
#include <gtest/gtest.h>

#include <string.h>

#include <utility>

#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/access/PsEndpointQuery.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/endpointOps/PsWriterInstance.h"
#include "pres/psService/RecordingWriterService.h"

namespace {

/* A type whose loans come from a small table: validate accepts a lent,
 * unwritten slot; written and returned slots are counted. */
struct LoanPool {
    // Six bytes match the samples the tests write, and two slots are enough to make a third loan
    // fail.
    unsigned char slots[2][6] = {};
    bool lent[2] = {};
    int written = 0;
    int returned = 0;
};
// The loan callbacks ignore their first argument and reach the pool through this pointer. SetUp
// points it at the fixture's pool and TearDown clears it, so the callbacks may run only between
// the two: they use it without a null check.
LoanPool *g_pool = nullptr;

// Lends the lowest free slot and leaves its old bytes in place, so a caller fills the sample
// before writing it. With both slots lent the result is null, which the writer reports as
// PRES_RETURN_OUT_OF_RESOURCES.
void *getLoan(void *, const void *)
{
    for (int i = 0; i < 2; ++i) {
        if (!g_pool->lent[i]) {
            g_pool->lent[i] = true;
            return g_pool->slots[i];
        }
    }
    return nullptr;
}
// Identifies a slot by its address, not its content: a copy of a lent sample or a pointer into the
// middle of a slot gives -1.
int slotOf(const void *sample)
{
    for (int i = 0; i < 2; ++i) {
        if (sample == g_pool->slots[i]) return i;
    }
    return -1;
}
void returnLoan(void *, void *sample)
{
    const int i = slotOf(sample);
    if (i >= 0) g_pool->lent[i] = false;
    // Counted even when the pointer is no slot, so the counter records calls rather than slots
    // freed.
    ++g_pool->returned;
}
int32_t validateLoan(void *, const void *sample, int32_t)
{
    const int i = slotOf(sample);
    // The index test comes first, so that -1 for a foreign pointer is not used to read lent.
    return i >= 0 && g_pool->lent[i] ? 1 : 0;
}
// Writing a loan also ends it. The slot is freed through returnLoan, and the decrement takes back
// the count made there, so that returned counts discards only: one write and one discard leave
// written at 1 and returned at 1.
void loanWritten(void *, void *sample)
{
    ++g_pool->written;
    returnLoan(nullptr, sample);
    --g_pool->returned;
}
const PRESPsWriterLoanOperations kLoans = {getLoan, returnLoan, validateLoan, loanWritten};

// Common ground of the instance tests: a rig with one writer, a recorder in place of the
// best-effort service and a loan pool. GoogleTest builds a new fixture for each test, so slots and
// counters start at zero; a test calls start() before it uses the writer.
class PsWriterInstanceTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        // The parent is a plain record of callbacks, so it is zeroed first and then only write is
        // filled in.
        memset(&recorder_.parent, 0, sizeof(recorder_.parent));
        recorder_.parent.write = psrig::recordWrite;
        g_pool = &pool_;
    }
    void TearDown() override
    {
        g_pool = nullptr;
        PresLogTest::TearDown();
    }
    // The defaults give a keyed user writer without autodispose or GROUP access. Autodispose and
    // the loan callbacks are set on the writer's row afterwards, through withWriterRW, because
    // they are not part of the settings passed to the rig.
    void start(uint32_t objectId = 0x102, int32_t autodispose = 0, int32_t accessScope = 0)
    {
        psrig::WriterSettings s;
        s.objectId = objectId;
        s.keyKind = 2;
        s.accessScope = accessScope;
        ASSERT_TRUE(rig_.start(s));
        // From here on, what the writer hands off ends up in recorder_.writes, where the tests
        // look at it.
        rig_.service.bestEffortWriterService = &recorder_.parent;
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->autodisposeUnregisteredInstances = autodispose;
            rw->loanOperations = &kLoans;
        });
    }
    PRESInstanceHandle registerKey(unsigned char key)
    {
        PRESInstanceHandle handle{};
        unsigned char sample[6] = {key, 0, 0, 0, 0, 0};
        // EXPECT rather than ASSERT, because a fatal GoogleTest assertion cannot be used in a
        // function that returns a value.
        EXPECT_EQ(PRESPsWriter_registerInstance(&rig_.writer, &handle, sample, nullptr, rig_.worker), 1);
        return handle;
    }
    // The first sample byte alone selects the instance; no handle is passed. The result goes back
    // unchecked, since some tests expect a failure.
    int32_t dispose(unsigned char key, PRESReturnCode_t *reason)
    {
        unsigned char sample[6] = {key, 0, 0, 0, 0, 0};
        return PRESPsWriter_disposeInternal(&rig_.writer, reason, nullptr, nullptr, sample, nullptr, rig_.worker);
    }
    int32_t unregisterKey(unsigned char key, PRESReturnCode_t *reason)
    {
        unsigned char sample[6] = {key, 0, 0, 0, 0, 0};
        return PRESPsWriter_unregisterInstanceInternal(&rig_.writer, reason, nullptr, sample, nullptr, nullptr,
                                                       rig_.worker);
    }

    psrig::Rig rig_;
    psrig::RecordingService recorder_;
    LoanPool pool_;
};

TEST_F(PsWriterInstanceTest, RegisteredInstanceGivesItsHandleAndKeyBack)
{
    start();
    const PRESInstanceHandle handle = registerKey(9);
    EXPECT_EQ(handle.kind, PRES_INSTANCE_HANDLE_KIND_XCDR);
    EXPECT_EQ(handle.length, 16);
    // A small key ends up in the last byte of the 16-byte hash: key 9 gives keyHash[15] == 9.
    EXPECT_EQ(handle.keyHash[15], 9);
    unsigned char key[8] = {};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsWriter_getKey(&rig_.writer, &reason, key, &handle, rig_.worker), 1);
    EXPECT_EQ(key[0], 9);
}

/* A handle's kind follows the writer's default encapsulation and MD5
 * setting, for a registered instance and for a lookup alike. */
TEST_F(PsWriterInstanceTest, HandleKindFollowsEncapsulationAndMd5Setting)
{
    struct Case {
        uint16_t encapsulationId;
        int32_t forceMd5;
        int32_t kind;
    };
    const Case cases[] = {{1, 0, PRES_INSTANCE_HANDLE_KIND_XCDR},
                          {1, 1, PRES_INSTANCE_HANDLE_KIND_XCDR_MD5},
                          {7, 0, PRES_INSTANCE_HANDLE_KIND_XCDR2},
                          {7, 1, PRES_INSTANCE_HANDLE_KIND_XCDR2_MD5}};
    for (const Case &c : cases) {
        // Packs both inputs into one number for the failure trace: encapsulation 7 with MD5 forced
        // shows as 71.
        SCOPED_TRACE(c.encapsulationId * 10 + c.forceMd5);
        psrig::WriterSettings s;
        s.keyKind = 2;
        s.encapsulationId = c.encapsulationId;
        s.forceMd5KeyHash = c.forceMd5;
        // The encapsulation and MD5 settings are given at start, so each case needs a rig of its
        // own instead of the fixture's.
        psrig::Rig rig;
        ASSERT_TRUE(rig.start(s));
        unsigned char sample[6] = {4, 0, 0, 0, 0, 0};
        PRESInstanceHandle handle{};
        ASSERT_EQ(PRESPsWriter_registerInstance(&rig.writer, &handle, sample, nullptr, rig.worker), 1);
        EXPECT_EQ(handle.kind, c.kind);
        PRESInstanceHandle found{};
        PRESPsWriter_lookupInstance(&rig.writer, sample, &found, rig.worker);
        // The same byte is expected in all four cases: forcing MD5 changes the kind of the handle
        // here, not this part of its hash.
        EXPECT_EQ(found.keyHash[15], 4);
        EXPECT_EQ(found.kind, c.kind);
    }
}

TEST_F(PsWriterInstanceTest, GetKeyOfAnUnknownHandleIsNoInstance)
{
    start();
    // Length and kind are those of a registered handle, so the lookup can fail only because no
    // instance has the hash ending in 42.
    PRESInstanceHandle unknown{};
    unknown.keyHash[15] = 42;
    unknown.length = 16;
    unknown.kind = PRES_INSTANCE_HANDLE_KIND_XCDR;
    unsigned char key[8] = {};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESPsWriter_getKey(&rig_.writer, &reason, key, &unknown, rig_.worker), 0);
    EXPECT_EQ(reason, PRES_RETURN_NO_INSTANCE);
    EXPECT_TRUE(logged("collator getKey no instance"));
}

// A global, because the service takes a plain function pointer that has no room for a test's
// state. The test resets it, or the second parameter's run would start from the first one's count.
int g_livelinessRefreshes = 0;
void countLiveliness(PRESParticipant *, const ORXNtpTime *, VRAKWorker *) noexcept { ++g_livelinessRefreshes; }

/* A stored dispose or unregister of a user writer refreshes the
 * participant's liveliness, as a write does; one of a builtin writer does
 * not. */
class InstanceLivelinessTest : public PsWriterInstanceTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(InstanceLivelinessTest, DisposeAndUnregisterRefreshLivelinessOfUserWritersOnly)
{
    start(GetParam());
    rig_.service.updateLiveliness = countLiveliness;
    g_livelinessRefreshes = 0;
    (void)registerKey(3);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(dispose(3, &reason), 1);
    ASSERT_EQ(unregisterKey(3, &reason), 1);
    const bool builtin = (GetParam() & PRES_PS_ENTITY_KIND_BUILTIN) != 0;
    // Two refreshes are one for the dispose and one for the unregister; the registration adds
    // none.
    EXPECT_EQ(g_livelinessRefreshes, builtin ? 0 : 2);
}

INSTANTIATE_TEST_SUITE_P(UserAndBuiltin, InstanceLivelinessTest, ::testing::Values(0x102u, 0x1C2u));

TEST_F(PsWriterInstanceTest, DisposeAndUnregisterReachTheWriterServiceWithoutData)
{
    start();
    (void)registerKey(3);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(dispose(3, &reason), 1);
    ASSERT_EQ(unregisterKey(3, &reason), 1);
    // Registering stores no change: the dispose gets sequence number 1 and the unregister 2.
    ASSERT_EQ(recorder_.writes.size(), 2u);
    EXPECT_EQ(recorder_.writes[0].sn.low, 1u);
    EXPECT_EQ(recorder_.writes[1].sn.low, 2u);
    for (const auto &w : recorder_.writes) EXPECT_EQ(w.flags & MIG_RTPS_DATA_FLAG_D, 0);
    rig_.withWriterRW([](PRESPsServiceWriterRW *rw) { EXPECT_EQ(rw->lastSessionSn[0].low, 2u); });
}

int g_topicQueryPosts = 0;
bool g_refuseTopicQueryPost = false;
int32_t countTopicQueryPost(PRESPsService *, PRESPsServiceWriterRW *, const ORXNtpTime *, VRAKWorker *) noexcept
{
    // Counted before the refusal is decided, so a refused post still shows as an attempt.
    ++g_topicQueryPosts;
    return g_refuseTopicQueryPost ? 0 : 1;
}

/* A stored dispose or unregister of a writer that answers continuous
 * topic queries posts their publication event, as a write does; a refused
 * post is logged and the change stays successful. A change whose
 * hand-off fails posts nothing. */
TEST_F(PsWriterInstanceTest, DisposeAndUnregisterPostTheContinuousTopicQueryEvent)
{
    start();
    rig_.service.postTopicQueryPublicationEvent = countTopicQueryPost;
    // Both values must be non-zero for a post: dispatch switched on and at least one continuous
    // query.
    rig_.withWriterRW([](PRESPsServiceWriterRW *rw) {
        rw->topicQueryDispatchEnabled = 1;
        rw->continuousTopicQueryCount = 1;
    });
    g_topicQueryPosts = 0;
    g_refuseTopicQueryPost = false;
    (void)registerKey(3);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(dispose(3, &reason), 1);
    EXPECT_EQ(g_topicQueryPosts, 1);
    g_refuseTopicQueryPost = true;
    ASSERT_EQ(unregisterKey(3, &reason), 1);
    EXPECT_EQ(g_topicQueryPosts, 2);
    EXPECT_TRUE(logged("post event for continuous TopicQuery"));
    (void)registerKey(4);
    // Now the writer service refuses instead of the post. The dispose ends before the event is
    // posted, so the count stays at 2.
    recorder_.refuse = true;
    EXPECT_EQ(dispose(4, &reason), 0) << "the hand-off fails";
    EXPECT_EQ(g_topicQueryPosts, 2);
    // The flag outlives the fixture, so it is put back for tests that run later in the process.
    g_refuseTopicQueryPost = false;
}

TEST_F(PsWriterInstanceTest, UnregisterWithAutodisposeDisposesFirst)
{
    start(0x102, 1);
    (void)registerKey(4);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(unregisterKey(4, &reason), 1);
    EXPECT_EQ(recorder_.writes.size(), 2u); /* the dispose, then the unregister */
}

/* A writer of a kind without key writes nothing for a dispose or an
 * unregister, also under GROUP access scope and with autodispose (whose
 * dispose warns first), and takes no group sequence number for them. Parameter: {autodispose,
 * access scope}. */
class KeylessChangeTest : public PsWriterInstanceTest,
                          public ::testing::WithParamInterface<std::pair<int32_t, int32_t>> {};

TEST_P(KeylessChangeTest, WritersWithoutKeyIgnoreDisposeAndUnregister)
{
    start(0x103, GetParam().first, GetParam().second);
    // Copied before the changes, to show below that neither of them advanced the group's number.
    const VRAKSequenceNumber groupSn = rig_.group.groupVirtualSn;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(dispose(1, &reason), 1);
    EXPECT_TRUE(logged("dispose"));
    // The explicit dispose has already logged "dispose". Without clearing, the check after the
    // unregister would find that text even with autodispose off.
    logtest::clearCaptured();
    EXPECT_EQ(unregisterKey(1, &reason), 1);
    EXPECT_TRUE(logged("unregisterInstance unnecessary"));
    EXPECT_EQ(logged("dispose"), GetParam().first == 1) << "autodispose runs the dispose first";
    EXPECT_TRUE(recorder_.writes.empty());
    EXPECT_EQ(rig_.group.groupVirtualSn.high, groupSn.high);
    EXPECT_EQ(rig_.group.groupVirtualSn.low, groupSn.low);
    // The buffer starts with a recognisable 7: getKey succeeds for a keyless writer even with an
    // empty handle, but must not write to the key.
    unsigned char key[8] = {7};
    PRESInstanceHandle handle{};
    EXPECT_EQ(PRESPsWriter_getKey(&rig_.writer, &reason, key, &handle, rig_.worker), 1);
    EXPECT_EQ(key[0], 7); /* left alone */
}

INSTANTIATE_TEST_SUITE_P(PlainGroupAndAutodispose, KeylessChangeTest,
                         ::testing::Values(std::make_pair(0, 0), std::make_pair(0, PRES_PS_ACCESS_SCOPE_GROUP),
                                           std::make_pair(1, PRES_PS_ACCESS_SCOPE_GROUP)));

TEST_F(PsWriterInstanceTest, ADisposeWhoseHandOffFailsReturnsZeroUnlikeAWrite)
{
    start();
    (void)registerKey(5);
    // Set only after the registration, so the instance exists and the hand-off is the one step
    // that fails.
    recorder_.refuse = true;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(dispose(5, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logged("failed to write sample in Commend"));
}

TEST_F(PsWriterInstanceTest, LoansAfterUnmanagedSamplesAndDiscardsWithoutLoansAreRefused)
{
    start();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
    // Tried before any write or loan, while the writer is not yet committed to either kind of
    // sample. The plain write that follows commits it to unmanaged samples, which is why getLoan
    // then fails.
    EXPECT_EQ(PRESPsWriter_discardLoan(&rig_.writer, &reason, sample, rig_.worker), 0);
    EXPECT_EQ(reason, PRES_RETURN_PRECONDITION_NOT_MET);
    ASSERT_EQ(
        PRESPsWriter_writeInternal(&rig_.writer, nullptr, &reason, nullptr, nullptr, sample, nullptr, rig_.worker), 1);
    void *loan = nullptr;
    EXPECT_EQ(PRESPsWriter_getLoan(&rig_.writer, &reason, &loan, rig_.worker), 0);
    EXPECT_EQ(reason, PRES_RETURN_PRECONDITION_NOT_MET);
    EXPECT_TRUE(logged("loaned samples cannot be used if unmanaged samples have been used"));
}

TEST_F(PsWriterInstanceTest, LoanedSamplesAreWrittenDiscardedAndValidated)
{
    start();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    void *first = nullptr;
    void *second = nullptr;
    ASSERT_EQ(PRESPsWriter_getLoan(&rig_.writer, &reason, &first, rig_.worker), 1);
    ASSERT_EQ(PRESPsWriter_getLoan(&rig_.writer, &reason, &second, rig_.worker), 1);
    void *third = nullptr;
    EXPECT_EQ(PRESPsWriter_getLoan(&rig_.writer, &reason, &third, rig_.worker), 0);
    EXPECT_EQ(reason, PRES_RETURN_OUT_OF_RESOURCES);
    // Fills all six bytes of the slot with the value 6, which also makes the key 6.
    memset(first, 6, 6);
    ASSERT_EQ(PRESPsWriter_writeInternal(&rig_.writer, nullptr, &reason, nullptr, nullptr, first, nullptr, rig_.worker),
              1);
    EXPECT_EQ(pool_.written, 1);
    /* Written: no longer a live loan. */
    EXPECT_EQ(PRESPsWriter_writeInternal(&rig_.writer, nullptr, &reason, nullptr, nullptr, first, nullptr, rig_.worker),
              0);
    EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER);
    ASSERT_EQ(PRESPsWriter_discardLoan(&rig_.writer, &reason, second, rig_.worker), 1);
    EXPECT_EQ(pool_.returned, 1);
    EXPECT_EQ(PRESPsWriter_discardLoan(&rig_.writer, &reason, second, rig_.worker), 0);
    EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER);
    // A local array is no slot, so slotOf gives -1 and validation fails. Once loans are in use, an
    // unmanaged sample is a bad parameter; in the opposite order the loan fails with a
    // precondition error.
    unsigned char unmanaged[6] = {1};
    EXPECT_EQ(
        PRESPsWriter_writeInternal(&rig_.writer, nullptr, &reason, nullptr, nullptr, unmanaged, nullptr, rig_.worker),
        0);
    EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER);
}

} // namespace

namespace {

int32_t passAll(void *, const void *, const PRESFilterSampleInfo *) { return 1; }

/* With the key-only filter optimisation, the instance is resolved before
 * the add: an unknown handle is refused unless the writer registers
 * instances itself. */
TEST_F(PsWriterInstanceTest, KeyOnlyFilteringRefusesAnUnknownInstanceWithoutAutoregistration)
{
    start();
    // Gives the writer a matched reader with a filter. It passes everything, so a missing write
    // cannot be put down to the filter.
    ASSERT_TRUE(rig_.matchReader({5, 5, 5, 0x107}, 0, passAll));
    rig_.withWriterRW([](PRESPsServiceWriterRW *rw) {
        rw->keyOnlyFilterOptimization = 1;
        rw->filterOnSerializedOverride = 1;
        rw->autoregisterInstances = 0;
    });
    // Built by hand rather than by registering, so the writer has not seen the instance. Its key 8
    // agrees with the first byte of the sample.
    PRESInstanceHandle handle{};
    handle.keyHash[15] = 8;
    handle.length = 16;
    handle.kind = PRES_INSTANCE_HANDLE_KIND_XCDR;
    PRESWriteParams params{};
    params.instanceHandle = &handle;
    unsigned char sample[6] = {8, 0, 0, 0, 0, 0};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(
        PRESPsWriter_writeInternal(&rig_.writer, nullptr, &reason, nullptr, nullptr, sample, &params, rig_.worker), 0);
    EXPECT_EQ(reason, PRES_RETURN_NO_INSTANCE);
    EXPECT_TRUE(logged("collator write no instance"));
    EXPECT_TRUE(recorder_.writes.empty());

    // The retry uses the same handle and sample and changes only this setting, so the different
    // result comes from autoregistration alone.
    rig_.withWriterRW([](PRESPsServiceWriterRW *rw) { rw->autoregisterInstances = 1; });
    ASSERT_EQ(
        PRESPsWriter_writeInternal(&rig_.writer, nullptr, &reason, nullptr, nullptr, sample, &params, rig_.worker), 1);
    EXPECT_EQ(recorder_.writes.size(), 1u);
    unsigned char key[8] = {};
    // The handmade handle now resolves to key 8, which shows that the write registered the
    // instance.
    EXPECT_EQ(PRESPsWriter_getKey(&rig_.writer, &reason, key, &handle, rig_.worker), 1);
    EXPECT_EQ(key[0], 8);
}

} // namespace
