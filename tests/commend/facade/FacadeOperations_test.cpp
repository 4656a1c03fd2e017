// Facade operations: the DATA / DATA_FRAG decision and fragment sizes, the
// writer area's thresholds over a real configurator, entry-port handling
// through a recording facade, the test-drop modes, and ACK sending through
// the real generator.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "clock/Clock.h"
#include "commend/CommendLog.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/facade/WriterSampleSend_impl.h"
#include "mig/generator/Generator.h"
#include "netio/configurator/ConfiguratorTestSupport.h"
#include "support/AllocFailureWalk.h"
#include "support/ParamName.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "commend/common/EncapsulationInfo.h"

namespace {

// Ceiling for the saturated overhead sums expected in ProtectionGrowthCountsReceiversAndSaturates.
constexpr int32_t INT32_MAXIMUM = 2147483647;

/* ---- A facade whose entry-port slots record what they are asked ---------------- */

struct PortCall {
    char op; /* 'a' add, 'r' remove */
    // Filled by recordAdd only, as are address, port and aliases. A remove record keeps them zero
    // or empty, because recordRemove gets a reference and no locator.
    int32_t kind;
    uint8_t address[16];
    uint32_t port;
    // For an add, the slot handed out, or 0 when the add was made to fail. Real slots start at 1,
    // so 0 can't be mistaken for one.
    uint32_t slot; /* the reference's slot */
    std::string aliases;
};

// Stands in for a facade by embedding one. The recording callbacks get a pointer to head and cast
// it back to the whole struct, so head has to stay the first member.
struct RecordingFacade {
    COMMENDFacade head{};
    std::vector<PortCall> calls;
    uint32_t nextSlot = 1;
    // Compared with the running count in adds, not with the size of calls. Clearing calls between
    // two phases of a test does not restart the numbering, and -1 lets every add succeed.
    int failAt = -1; /* the add call (0-based) that fails */
    int adds = 0;
};

// A non-null marker for "this reference names a port". The pointer is only stored and compared in
// these tests, so it must never reach code that would follow it.
VRAKWeakReferenceManager *fakeManager() { return reinterpret_cast<VRAKWeakReferenceManager *>(0x1000); }

// Plays the facade's add slot: it logs the request, then hands out slots 1, 2, 3 and so on. A
// failing add is logged too, but uses up no slot and leaves the output reference untouched, so the
// slots tell which adds succeeded.
int32_t recordAdd(COMMENDFacade *f, VRAKWeakReference *out, const ORXNetioLocatorInfo *info, VRAKWorker *) noexcept
{
    auto *self = reinterpret_cast<RecordingFacade *>(f);
    PortCall c{};
    c.op = 'a';
    c.kind = info->locator.kind;
    memcpy(c.address, info->locator.address, 16);
    c.port = info->locator.port;
    c.aliases = info->aliasList.value;
    // The counter steps before the failure test, so a failed add also takes a number. With failAt
    // 1, the second add fails and the third succeeds again.
    const int n = self->adds++;
    if (n == self->failAt) {
        c.slot = 0;
        self->calls.push_back(c);
        return 0;
    }
    out->manager = fakeManager();
    out->slot = self->nextSlot++;
    out->generation = 1;
    c.slot = out->slot;
    self->calls.push_back(c);
    return 1;
}

// Logs the slot only. The reference is const here, so a test that finds it reset afterwards has
// shown that the calling facade code did the reset.
int32_t recordRemove(COMMENDFacade *f, const VRAKWeakReference *wr, VRAKWorker *) noexcept
{
    auto *self = reinterpret_cast<RecordingFacade *>(f);
    PortCall c{};
    c.op = 'r';
    c.slot = wr->slot;
    self->calls.push_back(c);
    return 0;
}

// Starts from the initialized locator and overwrites kind, address and port. The address must hold
// at least 16 octets, since 16 are copied whatever the vector's size.
ORXNetioLocator locator(int32_t kind, std::vector<uint8_t> address, uint32_t port)
{
    ORXNetioLocator l;
    ORXNetioLocator_initialize(&l);
    l.kind = kind;
    memcpy(l.address, address.data(), 16);
    l.port = port;
    return l;
}

// Places an IPv4 address in the last four of the 16 octets and leaves the first twelve zero. The
// multicast test relies on this layout: setting one of those twelve octets makes the address
// something other than IPv4.
std::vector<uint8_t> v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    std::vector<uint8_t> x(16, 0);
    x[12] = a;
    x[13] = b;
    x[14] = c;
    x[15] = d;
    return x;
}

// Runs the local reader's port handling against a RecordingFacade. Each test shapes property_,
// calls init or update on rw_, and then reads the recorded calls as well as the references left in
// rw_.
class EntryportTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        rf_.head.addEntryport = recordAdd;
        rf_.head.removeEntryport = recordRemove;
        memset(&property_, 0, sizeof(property_));
        property_.unicastLocatorCount = 0;
        // An initialized locator, not a zeroed one, means "no multicast locator". It has to come
        // after the memset, which would wipe it out.
        ORXNetioLocator_initialize(&property_.multicastLocator);
        strcpy(property_.aliasList.value, "udpv4");
        memset(&rw_, 0, sizeof(rw_));
    }

    COMMENDFacade *facade() { return &rf_.head; }

    RecordingFacade rf_;
    COMMENDLocalReaderProperty property_;
    COMMENDLocalReaderRW rw_;
};

// The adds run through the unicast locators in order and then the multicast one, which gives slots
// 1, 2 and 3. Removal follows the same order, so the sixth call releases slot 3.
TEST_F(EntryportTest, ReaderOpensUnicastAndMulticastPortsWithItsAliases)
{
    property_.unicastLocatorCount = 2;
    property_.unicastLocators[0] = locator(1, v4(127, 0, 0, 1), 7410);
    property_.unicastLocators[1] = locator(1, v4(10, 0, 0, 1), 7411);
    property_.multicastLocator = locator(1, v4(239, 255, 0, 1), 7401);
    // Copied through as one opaque value. In the layout dropSettings builds, its low octet 0x19 is
    // a drop percentage of 25 and the next octet 0x0F a duration of 15.
    property_.lossSettings = 0xFFFF0000FFFF0F19ull;
    property_.lossKind = 2;
    property_.builtinMaxSampleSize = 4096;
    ASSERT_EQ(COMMENDLocalReaderRW_init(&rw_, facade(), &property_, nullptr), 1);
    ASSERT_EQ(rf_.calls.size(), 3u);
    EXPECT_EQ(rf_.calls[0].port, 7410u);
    EXPECT_EQ(rf_.calls[1].port, 7411u);
    EXPECT_EQ(rf_.calls[2].port, 7401u);
    EXPECT_EQ(rf_.calls[2].aliases, "udpv4");
    EXPECT_EQ(rw_.unicastEntryportCount, 2);
    EXPECT_EQ(rw_.multicastEntryport.slot, 3u);
    EXPECT_EQ(rw_.lossSettings, 0xFFFF0000FFFF0F19ull);
    EXPECT_EQ(rw_.lossKind, 2);
    EXPECT_EQ(rw_.builtinMaxSampleSize, 4096);

    COMMENDLocalReaderRW_removeEntryports(&rw_, facade(), nullptr);
    ASSERT_EQ(rf_.calls.size(), 6u);
    EXPECT_EQ(rf_.calls[3].op, 'r');
    EXPECT_EQ(rf_.calls[5].slot, 3u);
}

// An IPv4 address counts as multicast when its first octet is 224 to 239, so 223 and 240 are the
// neighbours just outside. For IPv6 the leading octet 0xFF decides. With no unicast locators set,
// any recorded call must be the multicast add.
TEST_F(EntryportTest, MulticastPortOnlyForMulticastAddresses)
{
    struct Case {
        std::vector<uint8_t> address;
        bool opened;
    };
    std::vector<uint8_t> v6multicast(16, 0);
    v6multicast[0] = 0xFF;
    v6multicast[1] = 0x02;
    std::vector<uint8_t> v4MappedMulticast = v4(239, 1, 1, 1);
    v4MappedMulticast[10] = 0xFF; /* not all of the first twelve octets zero */
    const Case cases[] = {{v4(192, 168, 1, 1), false}, {v4(224, 0, 0, 1), true},    {v4(239, 255, 255, 255), true},
                          {v4(240, 0, 0, 1), false},   {v4(223, 255, 0, 1), false}, {v6multicast, true},
                          {v4MappedMulticast, false}};
    for (const Case &c : cases) {
        rf_.calls.clear();
        property_.multicastLocator = locator(1, c.address, 7401);
        // An address that is not multicast is skipped, not treated as an error, so init returns 1
        // in each case.
        EXPECT_EQ(COMMENDLocalReaderRW_init(&rw_, facade(), &property_, nullptr), 1);
        EXPECT_EQ(rf_.calls.size(), c.opened ? 1u : 0u) << (int)c.address[12];
        EXPECT_EQ(rw_.multicastEntryport.manager != nullptr, c.opened);
    }
}

TEST_F(EntryportTest, FailuresStopTheInitButKeepThePortsMade)
{
    property_.unicastLocatorCount = 3;
    for (int i = 0; i < 3; ++i) {
        property_.unicastLocators[i] = locator(1, v4(127, 0, 0, 1), 7410 + i);
    }
    // The second unicast add fails. Port 7410 stays open and counted, which lets a later removal
    // release it, and the log names port 7411.
    rf_.failAt = 1;
    COMMENDLog_g_instrumentationMask = ORX_LOG_BIT_ERROR;
    COMMENDLog_g_submoduleMask = COMMEND_SUBMODULE_MASK_FACADE;
    EXPECT_EQ(COMMENDLocalReaderRW_init(&rw_, facade(), &property_, nullptr), 0);
    EXPECT_EQ(rw_.unicastEntryportCount, 1);
    EXPECT_TRUE(logtest::logged("!create unicast entryPort for port 7411.")) << logtest::allLogged();

    /* A failing multicast port fails the init too. */
    rf_ = RecordingFacade{};
    // The fresh RecordingFacade dropped its callbacks together with its counters, so both have to
    // be installed again. adds is back at 0, which makes failAt 0 mean the next add.
    rf_.head.addEntryport = recordAdd;
    rf_.head.removeEntryport = recordRemove;
    rf_.failAt = 0;
    property_.unicastLocatorCount = 0;
    property_.multicastLocator = locator(1, v4(239, 0, 0, 1), 7401);
    EXPECT_EQ(COMMENDLocalReaderRW_init(&rw_, facade(), &property_, nullptr), 0);
    EXPECT_TRUE(logtest::logged("!create multicast entryPort for port 7401.")) << logtest::allLogged();
}

// The noEntryports switch wins over locators that are filled in, and init still succeeds. rw_ was
// zeroed in SetUp, so the slot 0xFFFFFFFF shows that init writes the "no port" reference itself.
TEST_F(EntryportTest, ReaderWithoutPortsOfItsOwnOpensNone)
{
    property_.noEntryports = 1;
    property_.unicastLocatorCount = 1;
    property_.unicastLocators[0] = locator(1, v4(127, 0, 0, 1), 7410);
    property_.multicastLocator = locator(1, v4(239, 0, 0, 1), 7401);
    EXPECT_EQ(COMMENDLocalReaderRW_init(&rw_, facade(), &property_, nullptr), 1);
    EXPECT_TRUE(rf_.calls.empty());
    EXPECT_EQ(rw_.unicastEntryportCount, 0);
    EXPECT_EQ(rw_.multicastEntryport.slot, 0xFFFFFFFFu);
}

// New ports are opened before old ones are closed, separately for the unicast set and for the
// multicast port. Unlike init, the update returns 1 even though one of the new ports could not be
// made.
TEST_F(EntryportTest, UpdateMakesTheNewPortsBeforeRemovingTheOld)
{
    property_.unicastLocatorCount = 2;
    property_.unicastLocators[0] = locator(1, v4(127, 0, 0, 1), 7410);
    property_.unicastLocators[1] = locator(1, v4(127, 0, 0, 1), 7411);
    property_.multicastLocator = locator(1, v4(239, 0, 0, 1), 7401);
    ASSERT_EQ(COMMENDLocalReaderRW_init(&rw_, facade(), &property_, nullptr), 1);
    rf_.calls.clear();

    /* Three new unicast locators, the second of which fails; a new multicast. */
    property_.unicastLocatorCount = 3;
    property_.unicastLocators[2] = locator(1, v4(127, 0, 0, 1), 7412);
    property_.multicastLocator = locator(1, v4(239, 0, 0, 2), 7402);
    // Three adds have already run, numbers 0 to 2, so the new ones are 3, 4 and 5 for unicast and
    // 6 for multicast. Failing number 4 hits the middle unicast locator, port 7411.
    rf_.failAt = rf_.adds + 1;
    ASSERT_EQ(COMMENDLocalReaderRW_updateEntryports(&rw_, facade(), &property_, nullptr), 1);
    std::string order;
    for (const PortCall &c : rf_.calls) {
        order += c.op;
    }
    // Three unicast adds come first, then the removal of old slots 1 and 2, then the multicast
    // add, then the removal of old slot 3. Removing first would leave the reader without a port in
    // between.
    EXPECT_EQ(order, "aaarrar");
    // The survivors are packed together: the ports for 7410 and 7412 got slots 4 and 5 and now
    // fill entries 0 and 1. Entry 2 is cleared, so the count and the array agree.
    EXPECT_EQ(rw_.unicastEntryportCount, 2);
    EXPECT_EQ(rw_.unicastEntryports[0].slot, 4u);
    EXPECT_EQ(rw_.unicastEntryports[1].slot, 5u);
    EXPECT_EQ(rw_.unicastEntryports[2].manager, nullptr);
    EXPECT_EQ(rw_.multicastEntryport.slot, 6u);

    /* Counts of -1 leave both parts alone. */
    rf_.calls.clear();
    property_.unicastLocatorCount = -1;
    // In this call an unset multicast locator means "no change". COMMENDFacade_updateEntryPort,
    // tested next, takes the same locator as a request to remove the port.
    ORXNetioLocator_initialize(&property_.multicastLocator);
    ASSERT_EQ(COMMENDLocalReaderRW_updateEntryports(&rw_, facade(), &property_, nullptr), 1);
    EXPECT_TRUE(rf_.calls.empty());
}

// With no locator to open, the single-port update makes no add and goes straight to the remove. It
// then resets the caller's reference to a null manager and slot 0xFFFFFFFF, so the port can't be
// removed a second time through it.
TEST_F(EntryportTest, UpdatingOnePortToNoLocatorRemovesIt)
{
    VRAKWeakReference port = {fakeManager(), 9, 1};
    ORXNetioLocator none;
    ORXNetioLocator_initialize(&none);
    COMMENDFacade_updateEntryPort(facade(), &port, &none, nullptr, nullptr);
    ASSERT_EQ(rf_.calls.size(), 1u);
    EXPECT_EQ(rf_.calls[0].op, 'r');
    EXPECT_EQ(port.manager, nullptr);
    EXPECT_EQ(port.slot, 0xFFFFFFFFu);
}

/* ---- Local reader read-only area ------------------------------------------------- */

TEST(LocalReaderRO, AreasWithoutReassemblyCompareOnTheirOtherMembers)
{
    COMMENDLocalReaderProperty property;
    memset(&property, 0, sizeof(property));
    COMMENDReaderSampleListener listener{};
    // Neither area is cleared first. The equality expected below therefore also needs init to
    // write each member that the compare reads.
    COMMENDLocalReaderRO a;
    COMMENDLocalReaderRO b;
    ASSERT_EQ(COMMENDLocalReaderRO_init(&a, &property, &listener, nullptr), 1);
    ASSERT_EQ(COMMENDLocalReaderRO_init(&b, &property, &listener, nullptr), 1);
    EXPECT_EQ(a.resourcePool, nullptr);
    EXPECT_EQ(a.externalDataPool, 0);
    EXPECT_EQ(COMMENDLocalReaderRO_compare(&a, &b), 0);
    // The difference sits at index 31 of readerInfo, so a compare that stopped early in that array
    // would still report the areas equal.
    b.readerInfo[31] = 1;
    EXPECT_EQ(COMMENDLocalReaderRO_compare(&a, &b), -1);
    EXPECT_EQ(COMMENDLocalReaderRO_compare(&b, &a), 1);
    /* An earlier member decides before a later one. */
    a.externalDataPool = 1;
    // a is larger in externalDataPool while b is larger in readerInfo, and a wins, so
    // externalDataPool is compared first.
    EXPECT_EQ(COMMENDLocalReaderRO_compare(&a, &b), 1);
    b.reassembly = 1;
    // b's reassembly flag now outweighs a's externalDataPool, which puts reassembly ahead of both
    // other members in the order.
    EXPECT_EQ(COMMENDLocalReaderRO_compare(&a, &b), -1);
    b.reassembly = 0;
    a.externalDataPool = 0;
    b.readerInfo[31] = 0;
    // With the earlier members equal again, 0 against -1 must give 1. That holds only for a signed
    // comparison, as -1 read as unsigned would be the larger value.
    b.udpv6SameHostPreference = -1;
    EXPECT_EQ(COMMENDLocalReaderRO_compare(&a, &b), 1);
}

// The area owns the fragment pool it creates. finalize clears the pointer after deleting the pool,
// and that is what makes a second finalize harmless.
TEST(LocalReaderRO, ReassemblyMakesAPoolThatFinalizeDeletes)
{
    COMMENDLocalReaderProperty property;
    memset(&property, 0, sizeof(property));
    property.reassembly = 1;
    property.fragmentPool.initialCount = 1;
    property.fragmentPool.maxCount = 4;
    property.fragmentPool.maxFragmentedSamplesPerTable = 2;
    property.fragmentPool.sampleDataSize = 1024;
    property.fragmentPool.sampleParamsSize = -1;
    property.fragmentPool.name = "reader";
    COMMENDReaderSampleListener listener{};
    COMMENDLocalReaderRO ro;
    ASSERT_EQ(COMMENDLocalReaderRO_init(&ro, &property, &listener, nullptr), 1);
    ASSERT_NE(ro.resourcePool, nullptr);
    COMMENDLocalReaderRO_finalize(&ro);
    EXPECT_EQ(ro.resourcePool, nullptr);
    COMMENDLocalReaderRO_finalize(&ro); /* nothing left to delete */
}

/* ---- Sample checks ------------------------------------------------------------------ */

struct CapturedSend {
    // The octets of all sends run together without separators. A test that wants a single message
    // resets the struct before it sends.
    std::string bytes;
    int sends = 0;
};

// Reports the port's limits, 65000 octets and 64 gather buffers per message, and returns success.
// The fragment and size checks bring their own smaller maximums.
int32_t portQuery(MIGGeneratorSendPort *, int32_t *size, int32_t *gather, void *, const void *, int32_t,
                  VRAKWorker *) noexcept
{
    *size = 65000;
    *gather = 64;
    return 1;
}

// Joins the gather buffers in order, so bytes holds the message as it would appear on the wire.
// The destinations are ignored, which is why a made-up weak reference is good enough for them.
int32_t portSend(MIGGeneratorSendPort *p, void *, const void *, int32_t, const VRAKBuffer *buffers, int32_t count,
                 int32_t, const MIGGeneratorCaptureInfo *, VRAKWorker *) noexcept
{
    auto *sent = static_cast<CapturedSend *>(p->userData);
    for (int32_t i = 0; i < count; ++i) {
        sent->bytes.append(buffers[i].pointer, (size_t)buffers[i].length);
    }
    ++sent->sends;
    return 1;
}

// Base for tests of size checks and sends: a real generator over a mock clock, with a send port
// that captures what goes out. The writer area and state are zeroed, so each test sets just the
// thresholds and flags it is about.
class SampleCheckTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        COMMENDLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        COMMENDLog_g_submoduleMask = 0xFFFFFFFFu;
        factory_ = VRAKWorkerFactory_new(64);
        ASSERT_NE(factory_, nullptr);
        worker_ = VRAKWorkerFactory_createWorker(factory_, "main");
        clock_ = ORXMockClock_new(nullptr);
        // The port keeps the address of sent_. Tests may assign a new value to sent_ but must not
        // replace the object.
        port_ = {portQuery, portSend, nullptr, &sent_};
        const MIGRtpsGuidPrefix prefix = {1, 2, 3};
        generator_ = MIGGenerator_new(&prefix, &port_, nullptr, clock_, nullptr, factory_);
        ASSERT_NE(generator_, nullptr);
        facade_.generator = generator_;
        // Taken from the generator, so the expected values below are written relative to it and
        // hold for any header overhead the generator reports.
        rtps_ = generator_->property.rtpsOverhead;

        memset(&writerRO_, 0, sizeof(writerRO_));
        memset(&state_, 0, sizeof(state_));
        memset(&sample_, 0, sizeof(sample_));
        memset(serialized_, 0, sizeof(serialized_));
        sample_.serializedData = serialized_;
        sample_.batchSampleInfos = batchInfos_;
        memset(batchInfos_, 0, sizeof(batchInfos_));
    }
    void TearDown() override
    {
        // Torn down in reverse order of creation. Deleting the generator takes the worker, so the
        // factory behind that worker has to go last.
        MIGGenerator_delete(generator_, worker_);
        ORXMockClock_delete(clock_);
        VRAKWorkerFactory_delete(factory_);
        LogFixture::TearDown();
    }

    // Changes the length only and leaves the data pointer null. The fragmentation decision works
    // on sizes, so no payload is needed.
    void setSize(int32_t length) { serialized_[0].buffer.length = length; }

    // max is the largest message the destination takes, which may differ from
    // writerRO_.minMaxMessageSize, the writer's own minimum used for sizing fragments. The last
    // two flags default to neither reliable nor asynchronous.
    int32_t check(int32_t max, int32_t *mustFragment, int32_t reliable = 0, int32_t limited = 0)
    {
        return COMMENDFacade_canSampleBeSent(&facade_, mustFragment, &sample_, 0, &writerRO_, &state_, max, reliable,
                                             limited, worker_);
    }

    VRAKWorkerFactory *factory_ = nullptr;
    VRAKWorker *worker_ = nullptr;
    ORXClock *clock_ = nullptr;
    CapturedSend sent_;
    MIGGeneratorSendPort port_{};
    MIGGenerator *generator_ = nullptr;
    COMMENDFacade facade_{};
    int32_t rtps_ = 0;
    COMMENDLocalWriterRO writerRO_;
    COMMENDLocalWriterState state_;
    MIGGeneratorSample sample_;
    MIGGeneratorSerializedData serialized_[2];
    VRAKBuffer batchInfos_[2];
};

/* A dispose or unregister that carries only its key hash comes without
 * serialized data: it is as long as its (empty) data buffer and goes
 * whole. */
TEST_F(SampleCheckTest, SampleWithoutSerializedDataIsSentWhole)
{
    writerRO_.fragmentationThreshold = 1000;
    writerRO_.fixedProtocolOverhead = 100;
    writerRO_.minMaxMessageSize = 1500;
    writerRO_.fragmentPayloadMax = 1024;
    sample_.serializedData = nullptr;
    // Preset to a value the check never reports, so the 0 expected below must have been written by
    // the call.
    int32_t mustFragment = -1;
    EXPECT_EQ(check(1500, &mustFragment), 1) << logtest::allLogged();
    EXPECT_EQ(mustFragment, 0);
}

struct SendCase {
    const char *name;
    // 0 stands for a writer without fragmentation, as COMMENDLocalWriterRO_init stores when it is
    // disabled. A sample that is too large is then refused, not split.
    int32_t threshold;
    int32_t fixedOverhead;
    int32_t max;
    int32_t size;
    int32_t result;
    int32_t mustFragment;
    // Text expected in the log, or null when the case makes no claim about it.
    const char *logged;
};

// The limit for a whole sample is the smaller of the threshold and the destination maximum less
// the overhead. With 1450, 1500 and 100 that is min(1450, 1400) = 1400, so 1400 octets go as DATA
// and 1401 as DATA_FRAG. The limit itself still counts as fitting.
class CanSampleBeSentTest : public SampleCheckTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(CanSampleBeSentTest, ChoosesDataOrDataFrag)
{
    const SendCase &c = GetParam();
    writerRO_.fragmentationThreshold = c.threshold;
    writerRO_.fixedProtocolOverhead = c.fixedOverhead;
    writerRO_.minMaxMessageSize = c.max;
    writerRO_.fragmentPayloadMax = 1024;
    setSize(c.size);
    int32_t mustFragment = -1;
    EXPECT_EQ(check(c.max, &mustFragment), c.result) << logtest::allLogged();
    if (c.result) {
        EXPECT_EQ(mustFragment, c.mustFragment);
        // A fragmented sample gets the full payload maximum here, since 100 of overhead plus 1024
        // stays below the maximum of 1500. A whole sample keeps fragment size 0.
        EXPECT_EQ(sample_.fragmentSize, c.mustFragment ? 1024 : 0);
    }
    if (c.logged != nullptr) {
        EXPECT_TRUE(logtest::logged(c.logged)) << logtest::allLogged();
    }
    // Checked for refused samples too: the overhead is stored in the sample before the decision
    // falls, and a fixed overhead replaces the computed estimate.
    EXPECT_EQ(sample_.protocolOverhead, c.fixedOverhead);
}

const SendCase SEND_CASES[] = {
    {"AtThresholdSentWhole", 1000, 100, 1500, 1000, 1, 0, nullptr},
    {"OneOverThresholdFragmented", 1000, 100, 1500, 1001, 1, 1, nullptr},
    {"ThresholdPastDestinationUsesDestinationRoom", 1450, 100, 1500, 1400, 1, 0, nullptr},
    {"ThresholdPastDestinationFragmentsAboveRoom", 1450, 100, 1500, 1401, 1, 1, nullptr},
    {"NoThresholdFitsWhole", 0, 100, 1500, 1400, 1, 0, nullptr},
    {"NoThresholdTooLarge", 0, 100, 1500, 1401, 0, 0, "Fragment data not supported by this writer."},
    {"OverheadFillsDestination", 1000, 1500, 1500, 10, 0, 0, "does not fit in the destination transport MTU of 1500"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CanSampleBeSentTest, ::testing::ValuesIn(SEND_CASES),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

/* A sample to fragment keeps a fragment size it has; one without gets it
 * from the writer's smallest transport maximum, and when the overhead
 * leaves no room there the check refuses it, logged. */
TEST_F(SampleCheckTest, FragmentedSampleKeepsOrGetsItsFragmentSize)
{
    writerRO_.fragmentationThreshold = 1000;
    writerRO_.fixedProtocolOverhead = 100;
    writerRO_.fragmentPayloadMax = 1024;
    setSize(1001);
    int32_t mustFragment = -1;

    // The maximum equals the overhead, 100 - 100 = 0. The destination maximum passed to check
    // stays at 1500, so only the step that derives a fragment size can fail.
    writerRO_.minMaxMessageSize = 100; /* no room left for a fragment */
    sample_.fragmentSize = 512;
    EXPECT_EQ(check(1500, &mustFragment), 1) << logtest::allLogged();
    EXPECT_EQ(mustFragment, 1);
    EXPECT_EQ(sample_.fragmentSize, 512);

    sample_.fragmentSize = 0;
    mustFragment = -1;
    EXPECT_EQ(check(1500, &mustFragment), 0);
    // The out value is already 1 when the size step fails, so a caller has to look at the return
    // value before using mustFragment.
    EXPECT_EQ(mustFragment, 1);
    EXPECT_EQ(sample_.fragmentSize, 0);
    EXPECT_TRUE(logtest::logged("sample fragment size.")) << logtest::allLogged();
}

// Checks the overhead estimate part by part. A DATA costs 24 octets, or 32 with sessions, a
// timestamp adds 12, and 80 more are held back for inline QoS. Inline QoS already on the sample is
// added on top: 24 + 80 + 36 = 140.
TEST_F(SampleCheckTest, DataEstimateFollowsTheWriterState)
{
    struct Case {
        const char *name;
        int32_t batching, sessions, timestamp, inlineQos, batchInfo;
        int32_t expected; /* beyond rtpsOverhead */
    };
    const Case cases[] = {
        {"plain", 0, 0, 0, 0, 0, 24 + 80},     {"timestamp", 0, 0, 1, 0, 0, 12 + 24 + 80},
        {"sessions", 0, 1, 0, 0, 0, 32 + 80},  {"inlineQos", 0, 0, 0, 36, 0, 24 + 80 + 36},
        {"batching", 1, 1, 0, 0, 20, 20 + 40},
    };
    writerRO_.encapsulationInfoCount = 2;
    for (const Case &c : cases) {
        state_.batching = c.batching;
        state_.sessions = c.sessions;
        sample_.hasSourceTimestamp = c.timestamp;
        sample_.inlineQosLength = c.inlineQos;
        // The 20 octets sit in the second entry while the check is made with index 0. The estimate
        // therefore has to look at the other encapsulations' batch infos as well, up to
        // encapsulationInfoCount.
        batchInfos_[1].length = c.batchInfo;
        // Cleared so that the value compared below must come from this round and can't be left
        // over from the one before.
        sample_.protocolOverhead = 0;
        int32_t mustFragment = -1;
        setSize(1);
        ASSERT_EQ(check(60000, &mustFragment), 1) << c.name;
        EXPECT_EQ(sample_.protocolOverhead, rtps_ + c.expected) << c.name;
    }
}

// With receiver MACs the growth is the base plus 20 for each receiver after the first: 3 receivers
// give 50 + 2 x 20 = 90. No receivers count like one and give 50, not 30. Submessage protection
// adds 7 in either mode, and whole-message protection without MACs is a flat 30.
TEST_F(SampleCheckTest, ProtectionGrowthCountsReceiversAndSaturates)
{
    MIGGeneratorProperty p = generator_->property;
    p.messageProtectionOverheadBase = 50;
    p.messageProtectionOverheadPerReceiver = 20;
    p.messageProtectionOverhead = 30;
    p.submessageProtectionOverhead = 7;
    MIGGenerator_setProperty(generator_, &p);
    // Read again after the property change, so the expected sums start from the overhead the
    // generator holds now.
    rtps_ = generator_->property.rtpsOverhead;
    struct Case {
        int32_t macs, whole, sub, receivers, batching;
        int64_t growth;
    };
    const Case cases[] = {
        {1, 0, 0, 3, 0, 50 + 40},
        {1, 0, 0, 0, 0, 50},
        {1, 0, 1, 1, 0, 50 + 7},
        {0, 1, 0, 9, 0, 30},
        {0, 0, 1, 9, 0, 7},
        {1, 0, 0, 5, 1, 50}, /* batching: one receiver */
        {1, 0, 0, 200000000, 0, INT32_MAXIMUM},
    };
    for (const Case &c : cases) {
        // Positional, so it depends on the member order of COMMENDLocalWriterState: batching,
        // sessions, submessage protection, receiver MACs, whole-message protection, receiver
        // count.
        state_ = {c.batching, 0, c.sub, c.macs, c.whole, c.receivers};
        sample_.protocolOverhead = 0;
        setSize(1);
        int32_t mustFragment = -1;
        const int64_t base = c.batching ? 40 : 24 + 80;
        // Summed in 64 bits and then capped. The last case already carries the 32-bit maximum as
        // growth, and adding the header overhead to it in 32 bits would overflow.
        const int64_t expected = std::min<int64_t>(INT32_MAXIMUM, rtps_ + base + c.growth);
        if (expected >= 60000) {
            // The saturated overhead leaves no room in 60000 octets, so the sample is refused. A
            // sum that wrapped to a negative value would have let it through.
            EXPECT_EQ(check(60000, &mustFragment), 0);
        } else {
            ASSERT_EQ(check(60000, &mustFragment), 1);
        }
        EXPECT_EQ(sample_.protocolOverhead, expected) << c.receivers;
    }
}

TEST_F(SampleCheckTest, FragmentSizeFromTheDataFragEstimate)
{
    writerRO_.minMaxMessageSize = 1500;
    // The payload maximum is set to exactly what a DATA_FRAG leaves: header overhead, 40 for the
    // submessage and 80 reserved for inline QoS, taken from 1500.
    writerRO_.fragmentPayloadMax = 1500 - (rtps_ + 40 + 80);
    /* Overhead plus the payload maximum fits: the payload maximum. */
    ASSERT_EQ(COMMENDFacade_setSampleFragmentSize(&facade_, &sample_, &writerRO_, &state_, 0, 0, worker_), 1);
    EXPECT_EQ(sample_.fragmentSize, writerRO_.fragmentPayloadMax);
    /* Otherwise what the overhead leaves. */
    writerRO_.fragmentPayloadMax += 1;
    ASSERT_EQ(COMMENDFacade_setSampleFragmentSize(&facade_, &sample_, &writerRO_, &state_, 0, 0, worker_), 1);
    EXPECT_EQ(sample_.fragmentSize, 1500 - (rtps_ + 40 + 80));
    writerRO_.fragmentPayloadMax = 65535;
    /* A reliable asynchronous writer reserves no room for inline QoS. */
    ASSERT_EQ(COMMENDFacade_setSampleFragmentSize(&facade_, &sample_, &writerRO_, &state_, 1, 1, worker_), 1);
    EXPECT_EQ(sample_.fragmentSize, 1500 - (rtps_ + 40));
    // Sessions raise the submessage part from 40 to 48. The 80 octet reserve is back as well,
    // because this call is asynchronous but not reliable.
    state_.sessions = 1;
    ASSERT_EQ(COMMENDFacade_setSampleFragmentSize(&facade_, &sample_, &writerRO_, &state_, 0, 1, worker_), 1);
    EXPECT_EQ(sample_.fragmentSize, 1500 - (rtps_ + 48 + 80));
    /* No room at all. */
    writerRO_.minMaxMessageSize = rtps_ + 48 + 80;
    EXPECT_EQ(COMMENDFacade_setSampleFragmentSize(&facade_, &sample_, &writerRO_, &state_, 0, 0, worker_), 0);
    EXPECT_TRUE(logtest::logged("does not fit in the minimum transport MTU")) << logtest::allLogged();
}

// When per-receiver MACs take up most of the message, a synchronous writer sizes its fragments as
// if only half of the receivers were addressed. 61 / 2 = 30 receivers cost 40 + 20 x 29 = 620
// instead of 1240, so each fragment gains 620 octets.
TEST_F(SampleCheckTest, ManyReceiverMacsSizeFragmentsForHalfTheReceivers)
{
    MIGGeneratorProperty p = generator_->property;
    p.messageProtectionOverheadBase = 40;
    p.messageProtectionOverheadPerReceiver = 20;
    MIGGenerator_setProperty(generator_, &p);
    rtps_ = generator_->property.rtpsOverhead;
    writerRO_.minMaxMessageSize = 2000;
    writerRO_.fragmentPayloadMax = 65535;
    state_.messageProtectionWithReceiverMacs = 1;
    state_.receiverCount = 61; /* 40 + 20 x 60 = 1240 of MACs */
    const int32_t full = 2000 - (rtps_ + 120 + 1240);
    // Guards the setup: the reduced estimate is tested for a writer whose full estimate leaves
    // fewer than 1000 octets. If the generator's overhead or the numbers above change, this line
    // shows whether the test still covers that.
    ASSERT_LT(full, 1000);
    ASSERT_EQ(COMMENDFacade_setSampleFragmentSize(&facade_, &sample_, &writerRO_, &state_, 0, 0, worker_), 1);
    EXPECT_EQ(sample_.fragmentSize, 2000 - (rtps_ + 120 + 40 + 20 * 29));
    /* An asynchronous writer keeps the full estimate. */
    ASSERT_EQ(COMMENDFacade_setSampleFragmentSize(&facade_, &sample_, &writerRO_, &state_, 0, 1, worker_), 1);
    EXPECT_EQ(sample_.fragmentSize, full);
    /* So does a fixed overhead, which also replaces the estimate. */
    writerRO_.fixedProtocolOverhead = 1500;
    ASSERT_EQ(COMMENDFacade_setSampleFragmentSize(&facade_, &sample_, &writerRO_, &state_, 0, 0, worker_), 1);
    // 2000 - 1500 = 500. This is also below 1000, yet no halving takes place, because a fixed
    // overhead contains no MAC share to reduce.
    EXPECT_EQ(sample_.fragmentSize, 500);
}

// Sends one ACKNACK through the real generator and looks at its octets, then repeats the call with
// no destination. An ACK that has nowhere to go returns 0 with a warning, while an APP_ACK in the
// same position returns 1.
TEST_F(SampleCheckTest, AckGoesOutAsOneAckNackSubmessage)
{
    const VRAKWeakReference destination = {fakeManager(), 1, 1};
    const MIGRtpsGuid writer = {0xA, 0xB, 0xC, 0x102};
    MIGRtpsBitmap state;
    memset(&state, 0, sizeof(state));
    state.base.low = 5;
    int32_t size = 0;
    ASSERT_EQ(
        COMMENDFacade_sendAck(
            &facade_, &size,
            MIGGeneratorAck_in({.flags = 0, .snState = &state, .count = 3, .kind = MIG_GENERATOR_ACK_KIND_NORMAL}),
            COMMENDFacadeReaderMessage_in({.destinations = &destination,
                                           .destinationCount = 1,
                                           .transportPriority = 0,
                                           .readerObjectId = 0x107,
                                           .writerGuid = &writer,
                                           .remoteSecurity = nullptr,
                                           .securityProperty = nullptr,
                                           .endianness = MIG_GENERATOR_ENDIANNESS_LITTLE}),
            worker_),
        1)
        << logtest::allLogged();
    EXPECT_EQ(sent_.sends, 1);
    EXPECT_GT(size, 0);
    // size counts the ACKNACK submessage alone, so the message must hold the 20 octet RTPS header
    // on top of it. The assertion also keeps the substr below from starting before the beginning.
    ASSERT_GE(sent_.bytes.size(), (size_t)20 + (size_t)size);
    EXPECT_EQ(sent_.bytes.substr(0, 4), "RTPS");
    /* The ACKNACK is the last submessage (after the INFO_DST it needs). */
    const std::string ack = sent_.bytes.substr(sent_.bytes.size() - (size_t)size);
    // 0x06 is the ACKNACK submessage id. After the 4 octet submessage header come the reader id in
    // octets 4 to 7 and the writer id in octets 8 to 11.
    EXPECT_EQ((uint8_t)ack[0], 0x06);
    EXPECT_EQ((uint8_t)ack[7], 0x07);  /* reader object id, big-endian */
    EXPECT_EQ((uint8_t)ack[11], 0x02); /* writer object id */

    /* No destination: nothing sent, a warning naming both endpoints. */
    EXPECT_EQ(
        COMMENDFacade_sendAck(
            &facade_, &size,
            MIGGeneratorAck_in({.flags = 0, .snState = &state, .count = 3, .kind = MIG_GENERATOR_ACK_KIND_NORMAL}),
            COMMENDFacadeReaderMessage_in({.destinations = &destination,
                                           .destinationCount = 0,
                                           .transportPriority = 0,
                                           .readerObjectId = 0x107,
                                           .writerGuid = &writer,
                                           .remoteSecurity = nullptr,
                                           .securityProperty = nullptr,
                                           .endianness = -1}),
            worker_),
        0);
    // Object ids and prefixes are printed in hexadecimal. The local prefix 1 2 3 is the one given
    // to the generator in SetUp, and the remote a b c comes from the writer's guid.
    EXPECT_TRUE(logtest::logged("[Local Participant: 1 2 3 | Local Endpoint 107] [Remote Participant: a b c | "
                                "Remote Endpoint 102] No destinations available to send ACKs/NACKs."))
        << logtest::allLogged();
    /* An APP_ACK without destinations is no failure. */
    EXPECT_EQ(COMMENDFacade_sendAppAck(&facade_, 0, nullptr,
                                       COMMENDFacadeReaderMessage_in({.destinations = &destination,
                                                                      .destinationCount = 0,
                                                                      .transportPriority = 0,
                                                                      .readerObjectId = 0x107,
                                                                      .writerGuid = &writer,
                                                                      .remoteSecurity = nullptr,
                                                                      .securityProperty = nullptr,
                                                                      .endianness = -1}),
                                       worker_),
              1);
    // Still the single send of the first ACK: neither of the calls without destinations reached
    // the port.
    EXPECT_EQ(sent_.sends, 1);
}

/* ---- The one-DATA form of the sample send ---------------------------------------------- */

/* What one sample put into a message left: the add's result, the octets
 * and fragments it counted, the message that went out at finish and the
 * lines logged. */
struct SampleSendOutcome {
    int32_t result;
    int64_t bytes;
    int64_t fragments;
    std::string wire;
    std::string logged;
};

struct OneDataCase {
    const char *name;
    int32_t dataLength;
    bool inlineQos;
    bool timestamp;
    bool little;
    bool directed; /* to one reader, behind an INFO_DST */
    bool debug;    /* the debug line of the add goes out */
    // Passed on as the capability of the message context. The test takes 200 or more to mean that
    // the sample fits and anything smaller that the add must fail.
    int32_t messageSizeMax;
};

/* The in-line form of COMMENDFacade_addSampleSubmessagesToContext that a
 * writer's send uses for one DATA against the exported call: the same
 * outcome, whatever the sample carries, byte order, destination and log
 * masks, and when the DATA does not fit the message. */
class OneDataSendTest : public SampleCheckTest, public ::testing::WithParamInterface<OneDataCase> {
protected:
    // Sends the same sample through one of the two forms and gathers all that can be observed. Log
    // and captured octets are cleared first, so two runs in a row can be compared directly.
    SampleSendOutcome send(bool inLine)
    {
        const OneDataCase &k = GetParam();
        logtest::clearCaptured();
        sent_ = CapturedSend{};
        // Static because sample_ and serialized_ keep pointers to these buffers after the function
        // has returned.
        static char data[256];
        static char qos[12] = {0x70, 0x00, 0x04, 0x00, 'q', 'o', 's', 0, 0x01, 0x00, 0x00, 0x00};
        // Since 7 is odd, the 256 values are all different. Data copied from a wrong offset would
        // therefore show up in the wire comparison.
        for (int32_t i = 0; i < (int32_t)sizeof(data); ++i) data[i] = (char)(i * 7 + 1);
        sample_.sn = VRAKSequenceNumber{0, 7};
        // The flags have to agree with the rest of the sample: Q with the inline QoS buffer set
        // below, and E with the byte order given to the message context.
        sample_.flags = (uint8_t)(MIG_RTPS_DATA_FLAG_D | (k.little ? MIG_RTPS_FLAG_E : 0) |
                                  (k.inlineQos ? MIG_RTPS_DATA_FLAG_Q : 0));
        sample_.inlineQos = k.inlineQos ? VRAKBuffer{(int32_t)sizeof(qos), qos} : VRAKBuffer{0, nullptr};
        // The length is held apart from the buffer, and the overhead estimate reads this copy, so
        // both must change together.
        sample_.inlineQosLength = sample_.inlineQos.length;
        sample_.hasSourceTimestamp = k.timestamp ? 1 : 0;
        sample_.sourceTimestamp = ORXNtpTime{100, 0x80000000u};
        serialized_[0].buffer = VRAKBuffer{k.dataLength, data};
        // An all-zero guid addresses no particular reader, and the message then goes out without
        // an INFO_DST.
        const MIGRtpsGuid reader = k.directed ? MIGRtpsGuid{0xA, 0xB, 0xC, 0x107} : MIGRtpsGuid{0, 0, 0, 0};
        const VRAKWeakReference destination = {fakeManager(), 1, 1};
        const MIGGeneratorCapability capability = {k.messageSizeMax, 64};
        MIGGeneratorContext *c = MIGGenerator_beginMessageContext(
            generator_, k.little ? MIG_GENERATOR_ENDIANNESS_LITTLE : MIG_GENERATOR_ENDIANNESS_BIG, nullptr,
            &destination, 1, 0, nullptr, &capability, worker_);
        // EXPECT with an explicit return, because the ASSERT macros can only be used in functions
        // that return void.
        EXPECT_NE(c, nullptr);
        if (c == nullptr) return SampleSendOutcome{};
        SampleSendOutcome out{};
        // Both branches pass the same arguments on purpose. A field changed in one has to be
        // changed in the other, or the comparison no longer tests the two forms against each
        // other.
        out.result =
            inLine ? zeph::commend::detail::addSampleSubmessagesToContext(
                         c, &out.bytes, &out.fragments,
                         COMMENDSampleSubmessages_in({.readerGuid = &reader,
                                                      .writerObjectId = 0x102,
                                                      .remoteSecurity = nullptr,
                                                      .sample = &sample_,
                                                      .encapsulationIndex = 0,
                                                      .fragmented = 0,
                                                      .fragmentSetting = 0,
                                                      .batchMode = 0,
                                                      .sessionMode = 0}),
                         "OneDataSendTest", worker_)
                   : COMMENDFacade_addSampleSubmessagesToContext(c, &out.bytes, &out.fragments,
                                                                 COMMENDSampleSubmessages_in({.readerGuid = &reader,
                                                                                              .writerObjectId = 0x102,
                                                                                              .remoteSecurity = nullptr,
                                                                                              .sample = &sample_,
                                                                                              .encapsulationIndex = 0,
                                                                                              .fragmented = 0,
                                                                                              .fragmentSetting = 0,
                                                                                              .batchMode = 0,
                                                                                              .sessionMode = 0}),
                                                                 "OneDataSendTest", worker_);
        // Runs after a failed add too, so the context is closed in every case. Wire and log are
        // read only afterwards, which brings whatever the finish sends or logs into the
        // comparison.
        EXPECT_EQ(MIGGeneratorContext_finishMessage(c, worker_), 1);
        out.wire = sent_.bytes;
        out.logged = logtest::allLogged();
        return out;
    }
};

TEST_P(OneDataSendTest, InLineFormMatchesTheExportedCall)
{
    const OneDataCase &k = GetParam();
    // Set before both sends, so the two forms run under the same log mask and should produce the
    // same lines.
    if (k.debug) COMMENDLog_g_instrumentationMask |= ORX_LOG_BIT_DEBUG;
    const SampleSendOutcome general = send(false);
    const SampleSendOutcome inLine = send(true);
    EXPECT_EQ(inLine.result, general.result);
    EXPECT_EQ(inLine.bytes, general.bytes);
    EXPECT_EQ(inLine.fragments, general.fragments);
    EXPECT_EQ(inLine.wire, general.wire);
    EXPECT_EQ(inLine.logged, general.logged);
    /* Neither outcome is empty: the DATA went out, or the failure was told. */
    if (k.messageSizeMax >= 200) {
        EXPECT_EQ(general.result, 1) << general.logged;
        // Counts the DATA submessage only: 24 + 64 = 88 for the plain case and 24 + 0 + 12 = 36
        // for empty data with inline QoS. The RTPS header and any INFO submessages in front of it
        // are left out.
        EXPECT_EQ(general.bytes, 24 + k.dataLength + (k.inlineQos ? 12 : 0));
        // Must hold before the next two lines, which index from both ends of the message.
        ASSERT_GE(general.wire.size(), (size_t)(20 + general.bytes));
        EXPECT_EQ(general.wire.substr(0, 4), "RTPS");
        EXPECT_EQ((uint8_t)general.wire[general.wire.size() - (size_t)general.bytes], 0x15); /* DATA last */
        EXPECT_EQ(logtest::countLogged("OneDataSendTest") > 0, k.debug) << general.logged;
        EXPECT_EQ(logtest::countLogged("sends DATA to DataReader") > 0, k.debug) << general.logged;
    } else {
        // 24 + 128 = 152 octets can't fit into 100. The error line carries the method name given
        // by the caller, whatever the debug setting.
        EXPECT_EQ(general.result, 0);
        EXPECT_TRUE(logtest::logged("OneDataSendTest:FAILED TO ADD")) << general.logged;
    }
}

// The five flags read, in order: inline QoS, timestamp, little-endian, directed to one reader,
// debug line. The last number is the message maximum.
const OneDataCase ONE_DATA_CASES[] = {
    {"Plain", 64, false, true, true, false, false, 1400},
    {"BigEndianWithInlineQos", 64, true, true, false, false, false, 1400},
    {"NoTimestampToOneReader", 16, false, false, true, true, false, 1400},
    {"EmptyDataLoggedAtDebug", 0, true, true, true, true, true, 1400},
    {"DoesNotFitTheMessage", 128, false, true, true, false, false, 100},
};
INSTANTIATE_TEST_SUITE_P(Cases, OneDataSendTest, ::testing::ValuesIn(ONE_DATA_CASES),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

/* ---- Test drops ------------------------------------------------------------------- */

uint64_t dropSettings(uint32_t p, uint32_t d, uint32_t minLength = 255, uint32_t maxLength = 255,
                      uint32_t lowSn = 0xFFFF, uint32_t highSn = 0xFFFF)
{
    return (uint64_t)p | ((uint64_t)d << 8) | ((uint64_t)minLength << 16) | ((uint64_t)maxLength << 24) |
           ((uint64_t)lowSn << 32) | ((uint64_t)highSn << 48);
}

// Lists the sequence numbers from 1 to upTo that would be dropped, each followed by a blank. The
// time stands still at 100 s and first is set by the first call, so the elapsed time stays 0 and
// only a duration of 0 can end the dropping.
std::string droppedSns(uint64_t settings, int32_t mode, int32_t length = 0, uint32_t upTo = 12)
{
    std::string out;
    ORXNtpTime now = {100, 0};
    ORXNtpTime first = {0, 0};
    for (uint32_t sn = 1; sn <= upTo; ++sn) {
        const VRAKSequenceNumber s = {0, sn};
        if (COMMENDFacade_shouldDropSampleForTest(settings, mode, &now, &first, &s, length)) {
            out += std::to_string(sn) + " ";
        }
    }
    return out;
}

TEST(TestDrop, ModesDropWhatTheyShould)
{
    // 100 / 25 = 4, so each fourth number goes, and 50 gives each second one. A percentage of 0
    // has to be caught before that division, and drops nothing.
    EXPECT_EQ(droppedSns(dropSettings(25, 255), COMMEND_TEST_DROP_MODE_EVERY_NTH_SN), "4 8 12 ");
    EXPECT_EQ(droppedSns(dropSettings(50, 255), COMMEND_TEST_DROP_MODE_EVERY_NTH_SN), "2 4 6 8 10 12 ");
    EXPECT_EQ(droppedSns(dropSettings(0, 255), COMMEND_TEST_DROP_MODE_EVERY_NTH_SN), "");
    EXPECT_EQ(droppedSns(dropSettings(25, 0), COMMEND_TEST_DROP_MODE_EVERY_NTH_SN), "");
    /* Sequence-number bounds. */
    EXPECT_EQ(droppedSns(dropSettings(25, 255, 255, 255, 5, 10), COMMEND_TEST_DROP_MODE_EVERY_NTH_SN), "8 ");
    /* Mode 3: the length decides, inside its bounds. */
    EXPECT_EQ(droppedSns(dropSettings(25, 255), COMMEND_TEST_DROP_MODE_LENGTH_MULTIPLE, 40, 3), "1 2 3 ");
    EXPECT_EQ(droppedSns(dropSettings(25, 255), COMMEND_TEST_DROP_MODE_LENGTH_MULTIPLE, 41, 3), "");
    // A lower bound of 50 shuts out length 40, and so does the upper bound of 30 on the next line.
    EXPECT_EQ(droppedSns(dropSettings(25, 255, 50, 255), COMMEND_TEST_DROP_MODE_LENGTH_MULTIPLE, 40, 3), "");
    EXPECT_EQ(droppedSns(dropSettings(25, 255, 255, 30), COMMEND_TEST_DROP_MODE_LENGTH_MULTIPLE, 40, 3), "");
    // Zero is a multiple of every number, but a sample without a length is exempt in the length
    // modes.
    EXPECT_EQ(droppedSns(dropSettings(25, 255), COMMEND_TEST_DROP_MODE_LENGTH_MULTIPLE, 0, 3), "");
    /* Random at 100 % drops everything; mode 1 still needs a length. */
    EXPECT_EQ(droppedSns(dropSettings(100, 255), COMMEND_TEST_DROP_MODE_RANDOM, 0, 3), "1 2 3 ");
    EXPECT_EQ(droppedSns(dropSettings(100, 255), COMMEND_TEST_DROP_MODE_RANDOM_LENGTH, 0, 3), "");
    EXPECT_EQ(droppedSns(dropSettings(100, 255), COMMEND_TEST_DROP_MODE_RANDOM_LENGTH, 10, 3), "1 2 3 ");
}

TEST(TestDrop, PercentageAboveHundredCountsAsHundred)
{
    /* 100 / 200 would be 0: every sequence number is a multiple of 1 instead. */
    EXPECT_EQ(droppedSns(dropSettings(200, 255), COMMEND_TEST_DROP_MODE_EVERY_NTH_SN, 0, 3), "1 2 3 ");
    EXPECT_EQ(droppedSns(dropSettings(255, 255), COMMEND_TEST_DROP_MODE_LENGTH_MULTIPLE, 7, 3), "1 2 3 ");
    // Only the percentage octet is cut from 200 to 100. Duration and all bounds come back
    // unchanged.
    EXPECT_EQ(COMMENDFacade_clampTestDropSettings(dropSettings(200, 3, 1, 2, 3, 4)), dropSettings(100, 3, 1, 2, 3, 4));
    EXPECT_EQ(COMMENDFacade_clampTestDropSettings(dropSettings(0, 3)), dropSettings(0, 3));
}

// The first call with an empty start time records the current time there, and later calls measure
// from it without moving it. Sequence number 4 is always a candidate at 25 percent, so only the
// clock decides here.
TEST(TestDrop, DurationCountsFromTheFirstReceivedSample)
{
    const uint64_t settings = dropSettings(25, 2);
    ORXNtpTime first = {0, 0};
    const VRAKSequenceNumber sn = {0, 4};
    // Starts at half a second (0x80000000 of 2^32), so the elapsed time has to be taken with
    // fractions. On whole seconds alone, the second call would already be 2 s on and would not
    // drop.
    const ORXNtpTime t0 = {1000, 0x80000000u};
    EXPECT_EQ(COMMENDFacade_shouldDropSampleForTest(settings, 2, &t0, &first, &sn, 0), 1);
    EXPECT_EQ(first.sec, 1000);
    const ORXNtpTime t1 = {1002, 0x7FFFFFFFu}; /* 1.99 s later */
    EXPECT_EQ(COMMENDFacade_shouldDropSampleForTest(settings, 2, &t1, &first, &sn, 0), 1);
    const ORXNtpTime t2 = {1002, 0x80000000u}; /* 2 s later */
    // The limit itself is outside: at exactly 2 s the dropping has stopped.
    EXPECT_EQ(COMMENDFacade_shouldDropSampleForTest(settings, 2, &t2, &first, &sn, 0), 0);
    EXPECT_EQ(first.sec, 1000);
}

/* ---- Local writer area over a real configurator ---------------------------------------- */

class WriterAreaTest : public cfgtest::ConfiguratorFixture {
protected:
    void SetUp() override
    {
        ConfiguratorFixture::SetUp();
        COMMENDLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_LOCAL;
        COMMENDLog_g_submoduleMask = 0xFFFFFFFFu;
        facade_.configurator = configurator_;
        memset(&property_, 0, sizeof(property_));
        // Zeroed so that TearDown can finalize the area even when a test never initialized it or
        // had already finalized it.
        memset(&ro_, 0, sizeof(ro_));
        encapsulations_[0] = {4, 0, 0, 0};
        encapsulations_[1] = {5, 0, 0, 0};
        encapsulations_[2] = {9, 0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            transports_[i] = {nullptr, 1, {1, 0, 0, 0, 0, 0}};
        }
        property_.encapsulationInfoCount = 3;
        property_.encapsulationInfos = encapsulations_;
        // Three transports are prepared but one is used. Tests raise the count to 3 to ask for
        // longer pool buffers.
        property_.transportEncapsulationCount = 1;
        property_.transportEncapsulations = transports_;
        property_.fragmentationEnabled = 1;
    }
    void TearDown() override
    {
        // The area goes first, while the shared pool still exists. finalize is given that pool so
        // it can tell it from a private one that it has to delete itself.
        COMMENDLocalWriterRO_finalize(&ro_, pool_);
        if (pool_ != nullptr) {
            VRAKFastBufferPool_delete(pool_);
        }
        ConfiguratorFixture::TearDown();
    }

    int32_t init() { return COMMENDLocalWriterRO_init(&ro_, &facade_, &pool_, 0x102, &property_, 0, worker_); }

    COMMENDFacade facade_{};
    COMMENDLocalWriterProperty property_;
    COMMENDLocalWriterRO ro_;
    ORXEncapsulationInfo encapsulations_[3];
    COMMENDTransportEncapsulationInfo transports_[3];
    VRAKFastBufferPool *pool_ = nullptr;
};

TEST_F(WriterAreaTest, LargeTransportThresholdNeedsASwitch)
{
    // A transport maximum of 70000 is above what a 16-bit fragment size can express. The threshold
    // follows the transport, while the fragment payload is held at 65535.
    install(fake(0x7E57, "big", {}, 32, 70000), "big");
    ASSERT_EQ(init(), 1) << logtest::allLogged();
    EXPECT_EQ(ro_.minMaxMessageSize, 70000);
    EXPECT_EQ(ro_.fragmentationThreshold, 70000);
    EXPECT_EQ(ro_.fragmentPayloadMax, 65535);
    EXPECT_EQ(ro_.designatedEncapsulationIndex, 2);
    EXPECT_TRUE(logtest::logged("greater than (70000 - estimated protocol overhead")) << logtest::allLogged();
    // Each init allocates anew, so the area is finalized before it is initialized again.
    COMMENDLocalWriterRO_finalize(&ro_, pool_);

    // Each round turns on exactly one of the three switches, because all three are assigned anew.
    // Any one of them alone brings the threshold down from 70000 to 65536.
    for (int which = 0; which < 3; ++which) {
        property_.largeDataFormat = which == 0;
        property_.fragmentBelowTransportMtuDisabled = which == 1;
        property_.largeMessageTransport = which == 2;
        ASSERT_EQ(init(), 1);
        EXPECT_EQ(ro_.fragmentationThreshold, 65536) << which;
        EXPECT_EQ(ro_.fragmentPayloadMax, 65535) << which;
        COMMENDLocalWriterRO_finalize(&ro_, pool_);
    }
}

TEST_F(WriterAreaTest, AsynchronousSizeLimitLowersTheThreshold)
{
    install(fake(0x7E57, "small", {}, 32, 9000), "small");
    // A marker value that is stored and compared but not followed.
    ORXEventJobDispatcherTokenBucket *bucket = reinterpret_cast<ORXEventJobDispatcherTokenBucket *>(0x10);
    property_.tokenBucket = bucket;
    property_.asyncSizeLimit = 4000;
    ASSERT_EQ(init(), 1);
    EXPECT_EQ(ro_.fragmentationThreshold, 9000); /* the limit switch is off */
    COMMENDLocalWriterRO_finalize(&ro_, pool_);
    property_.limitFragmentToSizeLimit = 1;
    ASSERT_EQ(init(), 1);
    // The smaller of the transport's 9000 and the limit of 4000. The payload maximum follows, so a
    // single fragment can't exceed the limit either.
    EXPECT_EQ(ro_.fragmentationThreshold, 4000);
    EXPECT_EQ(ro_.fragmentPayloadMax, 4000);
    EXPECT_EQ(ro_.tokenBucket, bucket);
    COMMENDLocalWriterRO_finalize(&ro_, pool_);
    property_.fragmentationEnabled = 0;
    ASSERT_EQ(init(), 1);
    // With fragmentation off both values are 0, which the sample check takes as "refuse what does
    // not fit" and not as a threshold of zero octets.
    EXPECT_EQ(ro_.fragmentationThreshold, 0);
    EXPECT_EQ(ro_.fragmentPayloadMax, 0);
}

TEST_F(WriterAreaTest, WritersShareThePoolUntilOneNeedsLongerBuffers)
{
    install(fake(0x7E57, "small", {}, 32, 9000), "small");
    ASSERT_EQ(init(), 1);
    ASSERT_NE(pool_, nullptr);
    EXPECT_EQ(ro_.transportPluginPool, pool_);
    EXPECT_NE(ro_.encapsulationInfos, encapsulations_); /* a copy the area owns */
    // Releases the area's own copies but leaves the shared pool alive, as the next init is given
    // the same pointer.
    COMMENDLocalWriterRO_finalize(&ro_, pool_);

    property_.transportEncapsulationCount = 3;
    ASSERT_EQ(init(), 1);
    EXPECT_NE(ro_.transportPluginPool, nullptr);
    // The shared pool was made for one transport and its buffers are too short for three. The area
    // gets a pool of its own, and the shared one stays as it was for other writers.
    EXPECT_NE(ro_.transportPluginPool, pool_);
    EXPECT_EQ(ro_.transportEncapsulationCount, 3);
    /* finalize (in tear-down) deletes the private pool, not the shared one. */
}

TEST_F(WriterAreaTest, EncapsulationListsAreRequiredUnlessSkipped)
{
    install(fake(0x7E57, "small", {}, 32, 9000), "small");
    property_.transportEncapsulationCount = 0;
    EXPECT_EQ(init(), 0);
    EXPECT_TRUE(logtest::logged("!transport encapsulation count")) << logtest::allLogged();
    property_.transportEncapsulationCount = 1;
    property_.encapsulationInfoCount = 0;
    EXPECT_EQ(init(), 0);
    EXPECT_TRUE(logtest::logged("!encapsulation info count"));
    COMMENDLocalWriterRO_finalize(&ro_, pool_);
    // The argument 1 skips the encapsulation setup, so init succeeds although the encapsulation
    // count is still 0. No pool is made, neither here nor by the two failed calls before.
    EXPECT_EQ(COMMENDLocalWriterRO_init(&ro_, &facade_, &pool_, 0x102, &property_, 1, worker_), 1);
    EXPECT_EQ(ro_.transportPluginPool, nullptr);
    EXPECT_EQ(pool_, nullptr);
}

// Repeats init under simulated allocation failures. Area and pool are local to the lambda, so each
// attempt starts from nothing and cleans up after itself, whether init succeeded or not.
TEST_F(WriterAreaTest, EveryAllocationFailureLeavesNothingBehind)
{
    install(fake(0x7E57, "small", {}, 32, 9000), "small");
    property_.transportEncapsulationCount = 3;
    COMMENDLog_g_instrumentationMask = 0;
    const allocwalk::Result r = allocwalk::walk([&] {
        VRAKFastBufferPool *shared = nullptr;
        COMMENDLocalWriterRO area;
        // Lets finalize work on an area that init abandoned halfway, as members it never reached
        // are null.
        memset(&area, 0, sizeof(area));
        const int32_t ok = COMMENDLocalWriterRO_init(&area, &facade_, &shared, 0x102, &property_, 0, worker_);
        COMMENDLocalWriterRO_finalize(&area, shared);
        if (shared != nullptr) {
            VRAKFastBufferPool_delete(shared);
        }
        return ok != 0;
    });
    EXPECT_TRUE(r.completed);
}

// The lookup returns 0 when both pointer arguments are null, even for a plain alias such as udpv4.
TEST(CaptureClassIds, WithoutALoggerWorkerTheLookupFails)
{
    COMMENDNetioCapTransportClassIdList list{};
    EXPECT_EQ(COMMENDNetioCapTransportPlugin_getTransportClassIdListFromString(&list, nullptr, "udpv4", nullptr), 0);
}

} // namespace
