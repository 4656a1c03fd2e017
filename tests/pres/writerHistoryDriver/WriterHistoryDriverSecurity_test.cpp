/* The driver's protected path through the interceptor stand-in: encoding
 * and its key-revision stamp, the freshness of stored data, sample
 * signatures (with the express signature under the plug-ins' key) and the
 * byte form of the writer's crypto tokens. */
#include "pres/writerHistoryDriver/WriterHistoryDriverSecurity.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "osapi/memory/Heap.h"
#include "osapi/memory/Heap_impl.h"
#include "pres/security/SampleSignature.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverKeyRevision.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "support/LogFixture.h"
#include "support/SecurityInterceptorStandIn.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"

namespace {

// Shared by the whole test run and not reset in SetUp, so an epoch's value depends on which tests
// ran before. Tests can compare epochs with each other but not with fixed numbers; the first one
// handed out is 101.
uint64_t g_epoch = 100;

/* The security channel's generic-message records: one of each kind,
 * taken and given back with their kinds recorded. */
struct TokenChannel {
    // Carries the address of the enclosing object as the context for get and put. A copied or
    // moved TokenChannel would still direct its callbacks at the old object, so tests keep it in
    // one place and hand the driver a pointer to this member.
    PRESWriterHistoryDriverTokenChannel channel;
    PRESSecurityGenericMessage messages[2];
    bool inUse[2] = {false, false};
    // When set, get refuses every kind, which lets a test play a channel that has run out of
    // records.
    bool empty = false;
    std::vector<std::string> events;

    TokenChannel() : channel{get, put, this}, messages{} {}

    static TokenChannel *of(void *c) { return static_cast<TokenChannel *>(c); }
    static PRESSecurityGenericMessage *get(void *c, int32_t kind, VRAKWorker *)
    {
        TokenChannel *self = of(c);
        // Recorded before the refusal check, so a refused take still leaves a "get" in the events,
        // with no "put" to match it.
        self->events.push_back("get " + std::to_string(kind));
        const int i = kind == PRES_WHD_TOKEN_MESSAGE_KIND_KEY_REVISION ? 1 : 0;
        // A record that is still out is not handed out twice. If the driver forgot to give one
        // back, the next take of that kind would yield null and the test would fail there.
        if (self->empty || self->inUse[i]) return nullptr;
        self->inUse[i] = true;
        return &self->messages[i];
    }
    static void put(void *c, PRESSecurityGenericMessage *message, const char *typeName, int32_t kind, VRAKWorker *)
    {
        TokenChannel *self = of(c);
        self->events.push_back("put " + std::to_string(kind) + " " + typeName);
        // The slot is found by the record's address and not by the kind passed in. A return under
        // the wrong kind therefore still frees the right slot, and the mistake shows in the
        // recorded events.
        self->inUse[message == &self->messages[1] ? 1 : 0] = false;
    }
};
uint64_t nextEpoch(void *) { return ++g_epoch; }

class DriverSecurityTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        // Many tests look for logged texts, so fatal, error and warning messages are switched on
        // here for all submodule bits.
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        // These two structs have no initializers and would start with indeterminate contents. They
        // must be cleared before the assignments below, and the fields a test does not set then
        // read as zero or null.
        memset(&driver_, 0, sizeof(driver_));
        memset(&revisions_, 0, sizeof(revisions_));
        writerKey_ = {5, 0x3C};
        // The ring's entry for revision 5 has to match the key byte in writerKey_. Tests that move
        // the writer to another revision replace writerKey_ as well, as the encoding test does
        // with {6, 0x11}.
        stand_.keyRing[5] = 0x3C;
        driver_.security.participant = &participantWord_;
        driver_.security.writerHandle = &writerKey_;
        driver_.security.interceptor = &stand_.interceptor;
        driver_.security.keyRevisionDepth = 3;
        driver_.security.keyRevisions = &revisions_;
        driver_.security.increaseSessionEpoch = nextEpoch;
        driver_.signatureKeyId = 0x77;
        revisions_.currentKeyRevision = 5;
        revisions_.activeKeyRevision = 5;
        // A fatal failure in SetUp skips the test body, but googletest still runs TearDown. That
        // is why the pool pointers start as null and are checked there before they are deleted.
        ASSERT_TRUE(VRAKSkiplist_newDefaultAllocator(&description_, 12, 256));
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        intervalPool_ = VRAKFastBufferPool_newWithParams((int32_t)sizeof(VRAKSequenceNumberInterval), 8, nullptr,
                                                         nullptr, nullptr, nullptr, &property, "intervals", 0);
        // Blocks of 16 bytes hold the user data of an interval; the key revision that dump reads
        // back takes 4 of them.
        userDataPool_ =
            VRAKFastBufferPool_newWithParams(16, 8, nullptr, nullptr, nullptr, nullptr, &property, "user data", 0);
        ASSERT_NE(nullptr, intervalPool_);
        ASSERT_NE(nullptr, userDataPool_);
    }

    void TearDown() override
    {
        // Lists go first because they were built on the skiplist description and both pools, which
        // must outlive them.
        for (VRAKSequenceNumberIntervalList *l : lists_) VRAKSequenceNumberIntervalList_delete(l);
        if (intervalPool_ != nullptr) VRAKFastBufferPool_delete(intervalPool_);
        if (userDataPool_ != nullptr) VRAKFastBufferPool_delete(userDataPool_);
        VRAKSkiplist_deleteDefaultAllocator(&description_);
        // The token buffer may have been allocated by the driver or by the test itself. Either way
        // the fixture frees it, so a test that uses revisions_.tokenBuffer must not free it, while
        // one with a local buffer must.
        if (revisions_.tokenBuffer.pointer != nullptr) ORXOsapiHeap_freeArray(revisions_.tokenBuffer.pointer);
        LogFixture::TearDown();
    }

    // Creates a list on the fixture's allocators and registers it for deletion in TearDown, so
    // callers do not delete it. A window of 0 means no limit on the numbers held; a failed
    // creation returns null and is not registered.
    VRAKSequenceNumberIntervalList *list(int32_t ordered = 0, int32_t window = 0)
    {
        VRAKSequenceNumberIntervalListProperty property = {ordered, 0, window};
        VRAKSequenceNumberIntervalList *l =
            VRAKSequenceNumberIntervalList_newWithProperty(&description_, intervalPool_, userDataPool_, &property);
        if (l != nullptr) lists_.push_back(l);
        return l;
    }

    /* "[first,last]revision ..." of a key-revision list. */
    static std::string dump(VRAKSequenceNumberIntervalList *l)
    {
        std::string s;
        for (VRAKSequenceNumberInterval *i = VRAKSequenceNumberIntervalList_getFirstInterval(l); i != nullptr;
             i = VRAKSequenceNumberIntervalList_getNextInterval(l)) {
            // Stays at -1 when the interval's user data is not exactly 4 bytes long, so a number
            // recorded without a revision is visible in the text, for example as "[7,7]-1 ".
            int32_t revision = -1;
            if (i->userData.length == 4) memcpy(&revision, i->userData.pointer, 4);
            // Only the low halves are printed, which is enough because encode builds each number
            // with a high half of 0.
            s += "[" + std::to_string(i->firstSn.low) + "," + std::to_string(i->lastSn.low) + "]" +
                 std::to_string(revision) + " ";
        }
        return s;
    }

    // Encodes the ten plain bytes as sample sn, with l as the list that records its revision. The
    // storage is 64 bytes whatever capacity says, so a test can claim a smaller buffer without
    // risking a real overrun; capacity itself must not exceed 64.
    int32_t encode(std::vector<char> &out, int32_t capacity, VRAKSequenceNumberIntervalList *l, uint32_t sn)
    {
        out.assign(64, 0);
        // The length is the capacity on the way in and the encoded size on the way out: 64 becomes
        // 14 after a successful call. It has to be set again before each encoding.
        outBuffer_ = {capacity, out.data()};
        const VRAKSequenceNumber number = {0, sn};
        return PRESWriterHistoryDriverSecurity_encode(&driver_.security, &outBuffer_, &plainBuffer_, l, &number,
                                                      nullptr, nullptr);
    }

    interceptorstandin::StandIn stand_;
    interceptorstandin::WriterKey writerKey_;
    int participantWord_ = 0;
    PRESWriterHistoryDriver driver_;
    PRESWriterHistoryDriverKeyRevisions revisions_;
    VRAKSkiplistDescription description_;
    VRAKFastBufferPool *intervalPool_ = nullptr;
    VRAKFastBufferPool *userDataPool_ = nullptr;
    std::vector<VRAKSequenceNumberIntervalList *> lists_;
    char plain_[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    VRAKBuffer plainBuffer_ = {10, plain_};
    VRAKBuffer outBuffer_ = {};
};

TEST_F(DriverSecurityTest, EncodedDataCarriesTheRevisionAndItsNumberIsRecorded)
{
    VRAKSequenceNumberIntervalList *l = list();
    std::vector<char> out;
    ASSERT_EQ(PRES_WHD_ENCODE_OK, encode(out, 64, l, 7)) << logtest::allLogged();
    EXPECT_EQ(14, outBuffer_.length);
    EXPECT_EQ(5u, PRESSecurityInterceptor_getKeyRevision(reinterpret_cast<unsigned char *>(out.data())));
    // The revision and the writer's key change together, so the next sample is encoded and
    // recorded under 6. Numbers 7 and 8 are adjacent but stay separate intervals because their
    // revisions differ; with equal revisions they would merge, as 10 to 12 do in the window test.
    revisions_.activeKeyRevision = 6;
    writerKey_ = {6, 0x11};
    ASSERT_EQ(PRES_WHD_ENCODE_OK, encode(out, 64, l, 8));
    EXPECT_EQ("[7,7]5 [8,8]6 ", dump(l));
    /* Without a list nothing is recorded. */
    ASSERT_EQ(PRES_WHD_ENCODE_OK, encode(out, 64, nullptr, 9));
    EXPECT_EQ("[7,7]5 [8,8]6 ", dump(l));
}

TEST_F(DriverSecurityTest, CapacityAndEncoderOverrunAreRefused)
{
    std::vector<char> out;
    // One byte short of the 14 needed. The refusal also sets the length to 0, so the caller cannot
    // take the old capacity of 13 for the size of encoded data.
    EXPECT_EQ(PRES_WHD_ENCODE_BUFFER_TOO_SMALL, encode(out, 13, nullptr, 1));
    EXPECT_EQ(0, outBuffer_.length);
    EXPECT_TRUE(logtest::logged("too small for the sample's required buffer size (14 bytes)")) << logtest::allLogged();

    PRESSecurityInterceptor overrunning = stand_.interceptor;
    // Claims success while reporting one byte more than it was given, 21 for a capacity of 20. The
    // return value alone would hide this, so the driver has to compare the reported length with
    // the capacity itself.
    overrunning.encodeSerializedData = [](void *, VRAKBuffer *output, const VRAKBuffer *, int32_t, PRESSecurityHandle,
                                          VRAKWorker *) -> int32_t {
        output->length += 1;
        return 1;
    };
    driver_.security.interceptor = &overrunning;
    EXPECT_EQ(PRES_WHD_ENCODE_FAILURE, encode(out, 20, nullptr, 1));
    EXPECT_TRUE(logtest::logged("exceeds max. buffer size (20 bytes)")) << logtest::allLogged();

    driver_.security.interceptor = &stand_.interceptor;
    stand_.failing.insert("encodeSerializedData");
    VRAKSequenceNumberIntervalList *l = list();
    EXPECT_EQ(PRES_WHD_ENCODE_FAILURE, encode(out, 20, l, 1));
    EXPECT_EQ("", dump(l)) << "a failed encoding records nothing";
}

TEST_F(DriverSecurityTest, FullWindowSkipsOlderNumbersAndTrimsOnGrowth)
{
    VRAKSequenceNumberIntervalList *l = list(0, 3);
    ASSERT_NE(nullptr, l);
    std::vector<char> out;
    for (uint32_t sn : {10u, 11u, 12u}) ASSERT_EQ(PRES_WHD_ENCODE_OK, encode(out, 64, l, sn));
    EXPECT_EQ("[10,12]5 ", dump(l));
    // The list already holds its three numbers and 4 lies below the lowest of them, 10. Skipping
    // the record does not count as an error, so the encoding itself still succeeds.
    ASSERT_EQ(PRES_WHD_ENCODE_OK, encode(out, 64, l, 4)) << "below a full window: not recorded";
    EXPECT_EQ("[10,12]5 ", dump(l));
    // Number 13 would make four, so the oldest, 10, is dropped and the interval becomes 11 to 13.
    ASSERT_EQ(PRES_WHD_ENCODE_OK, encode(out, 64, l, 13)) << logtest::allLogged();
    EXPECT_EQ("[11,13]5 ", dump(l));

    /* An ordered list (no window) takes numbers through its ordered insert. */
    VRAKSequenceNumberIntervalList *ordered = list(1, 0);
    ASSERT_NE(nullptr, ordered);
    for (uint32_t sn : {1u, 2u, 3u}) ASSERT_EQ(PRES_WHD_ENCODE_OK, encode(out, 64, ordered, sn));
    EXPECT_EQ("[1,3]5 ", dump(ordered));
}

TEST_F(DriverSecurityTest, FreshnessFollowsTheWindowOnThe24BitCircle)
{
    // Plain subtraction modulo 2^24 would give 4 here. The expected 3 steps are 0xFFFFFE to
    // 0xFFFFFF, then 1, then 2: revision 0 is not counted on the circle.
    EXPECT_EQ(3u, PRESWriterHistoryDriver_keyRevisionDistance(0xFFFFFE, 2));
    EXPECT_EQ(0u, PRESWriterHistoryDriver_keyRevisionDistance(7, 7));
    // With depth 3 and the window widened, a distance of 2 is fresh and 3 is not, also across the
    // wrap: 0xFFFFFF is 2 steps behind revision 2. Without widening even a distance of 1 is stale.
    // Depth 12 does not allow 12 steps: 7 is still fresh and 8 is not.
    struct Case {
        int32_t current;
        uint32_t revision;
        int32_t depth;
        int32_t widening;
        int32_t fresh;
    } cases[] = {
        {10, 8, 3, 1, 1},       {10, 7, 3, 1, 0},   {10, 9, 3, 0, 0},   {10, 10, 3, 0, 1}, {2, 0xFFFFFE, 3, 1, 0},
        {2, 0xFFFFFF, 3, 1, 1}, {20, 13, 12, 1, 1}, {20, 12, 12, 1, 0}, {10, 1, 0, 0, 1}, /* key revisions off */
    };
    for (const Case &c : cases) {
        revisions_.currentKeyRevision = c.current;
        revisions_.windowWidening = c.widening;
        // The revision sits in the first three bytes, highest byte first. The first encapsulation
        // carries the current revision and is fresh, so a stale verdict can only come from the
        // third one. A check that stopped at the first or at the empty one would fail the stale
        // cases.
        unsigned char data[2][6] = {
            {(unsigned char)(c.current >> 16), (unsigned char)(c.current >> 8), (unsigned char)c.current, 0, 0, 0},
            {(unsigned char)(c.revision >> 16), (unsigned char)(c.revision >> 8), (unsigned char)c.revision, 0, 0, 0}};
        /* An empty encapsulation between them is passed over. */
        VRAKBuffer encapsulations[3] = {
            {6, reinterpret_cast<char *>(data[0])}, {0, nullptr}, {6, reinterpret_cast<char *>(data[1])}};
        EXPECT_EQ(c.fresh, PRESWriterHistoryDriver_isKeyRevisionFresh(&revisions_, c.depth, encapsulations, 3))
            << c.current << "/" << c.revision << "/" << c.depth << "/" << c.widening;
    }
    // Without key-revision state there is nothing to compare with, so data counts as fresh
    // whatever the depth.
    EXPECT_EQ(1, PRESWriterHistoryDriver_isKeyRevisionFresh(nullptr, 3, nullptr, 0));
}

TEST_F(DriverSecurityTest, SignatureTakesANewEpochAndTheExpressKeyOfThePlugins)
{
    PRESSampleHash hash;
    memset(&hash, 0, sizeof(hash));
    hash.length = 16;
    hash.flags = PRES_SAMPLE_HASH_FLAG_PRESENT;
    PRESSampleSignature first;
    PRESSampleSignature second;
    // The status word has all bits but the top one set, so the reduction to the signed bits is
    // visible: 0x7FFFFFFF becomes 0x400003, the value marshalled again below. The 1 after the hash
    // asks for the express signature.
    ASSERT_EQ(1, PRESWriterHistoryDriver_generateSampleSignature(&driver_, &first, 0x7FFFFFFF, &hash, 1, nullptr));
    ASSERT_EQ(1, PRESWriterHistoryDriver_generateSampleSignature(&driver_, &second, 0, nullptr, 0, nullptr));
    EXPECT_NE(first.epoch, second.epoch);
    EXPECT_EQ(0x77u, first.nonce);
    EXPECT_EQ((uint32_t)interceptorstandin::SIGNATURE_LENGTH, first.length);
    /* The signed data: the status bits reduced to 0, 1 and 22, the hash. */
    const interceptorstandin::Call *signCall = nullptr;
    // The search stops at the earliest "sign" call, which belongs to the first signature, the one
    // with a hash. The second signature's data has none, so its call must not be picked.
    for (const auto &c : stand_.calls) {
        if (c.slot == "sign") {
            signCall = &c;
            break;
        }
    }
    ASSERT_NE(nullptr, signCall);
    EXPECT_EQ(32, signCall->lengthIn);
    /* The express signature is the HMAC under the stand-in's key over the
     * same data; the second signature asked for none. */
    ASSERT_EQ(20u, first.expressSignatureLength);
    unsigned char data[48];
    VRAKBuffer dataBuffer = {48, reinterpret_cast<char *>(data)};
    // Rebuilds the signed bytes independently of the driver. The epoch has to be read from the
    // signature because the shared counter makes it unpredictable; 0x77 is the driver's
    // signatureKeyId, which serves as the nonce.
    ASSERT_EQ(1, PRESSampleSignatureUtil_marshallSampleSignatureDataI(&dataBuffer, first.epoch, 0x77, 0x400003, &hash,
                                                                      nullptr));
    EXPECT_EQ(1, PRESSampleSignature_expressSignatureMatches(&first, &dataBuffer, stand_.expressSignatureKey.data(),
                                                             (uint32_t)stand_.expressSignatureKey.size()));
    EXPECT_EQ(0u, second.expressSignatureLength);
}

TEST_F(DriverSecurityTest, SignatureWithoutInterceptorOrKeyOrWithAFailingSigner)
{
    // Deliberately left without initial values: the zero lengths expected below must be written by
    // the driver and cannot be left over from the declaration.
    PRESSampleSignature signature;
    stand_.expressSignatureKey.clear();
    ASSERT_EQ(1, PRESWriterHistoryDriver_generateSampleSignature(&driver_, &signature, 0, nullptr, 1, nullptr));
    EXPECT_EQ(0u, signature.expressSignatureLength) << "no key of the plug-ins: no express signature";

    // With no interceptor the call still returns 1, and both lengths are 0. A caller must look at
    // the lengths, not at the result, to learn whether a signature exists.
    driver_.security.interceptor = nullptr;
    ASSERT_EQ(1, PRESWriterHistoryDriver_generateSampleSignature(&driver_, &signature, 0, nullptr, 1, nullptr));
    EXPECT_EQ(0u, signature.length);
    EXPECT_EQ(0u, signature.expressSignatureLength);

    driver_.security.interceptor = &stand_.interceptor;
    stand_.failing.insert("sign");
    EXPECT_EQ(0, PRESWriterHistoryDriver_generateSampleSignature(&driver_, &signature, 0, nullptr, 1, nullptr));
    EXPECT_TRUE(logtest::logged("PRESWriterHistoryDriverSecurity_sign")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("Failed to sign buffer."));
}

TEST_F(DriverSecurityTest, TokensWithoutMessageAreEmptyOrAbsent)
{
    // A length of 5 and some non-null address show that both fields are overwritten. The address
    // is not a heap block, so this path must neither free it nor write through it.
    VRAKBuffer out = {5, reinterpret_cast<char *>(this)};
    ASSERT_EQ(1, PRESWriterHistoryDriver_encodeLocalTokens(&driver_, &out, nullptr, "material", nullptr));
    EXPECT_EQ(0, out.length);
    EXPECT_EQ(nullptr, out.pointer);
    // A length of -1 means that there are no key-revision tokens at all, as opposed to 0 for an
    // empty set. The restoring side makes use of the same mark and accepts a length of -1 as
    // nothing stored.
    driver_.security.keyRevisionDepth = 0;
    ASSERT_EQ(1, PRESWriterHistoryDriver_encodeLocalTokens(&driver_, &out, nullptr, "material", nullptr));
    EXPECT_EQ(-1, out.length);
}

/* The participant's buffer grows to at least what the serializer needs:
 * doubling a 3-byte buffer would give 6 bytes for 7-byte tokens. */
TEST_F(DriverSecurityTest, TokenBufferGrowsToAtLeastTheNeedAndRoundTrips)
{
    PRESSecurityGenericMessage tokens = {{'T', 'K', 0, 0, 5, 0x3C}, interceptorstandin::TOKEN_LENGTH};
    VRAKBuffer &buffer = revisions_.tokenBuffer;
    // The block must come from this heap's array allocator because the driver replaces it when it
    // grows, and TearDown frees the result with the matching call.
    ASSERT_EQ(1, ORXOsapiHeap_allocateArray(&buffer.pointer, 3, unsigned char));
    buffer.length = 3;
    revisions_.singleTokenSize = 7;
    driver_.security.keyRevisionDepth = 4;
    ASSERT_EQ(1, PRESWriterHistoryDriver_encodeLocalTokens(&driver_, &buffer, &tokens, "material", nullptr))
        << logtest::allLogged();
    EXPECT_EQ((int32_t)interceptorstandin::SERIALIZED_TOKEN_LENGTH, buffer.length);
    EXPECT_EQ((int32_t)std::string("material").size() + 1, stand_.last().value) << "length counts the zero";
    PRESSecurityGenericMessage back;
    memset(&back, 0, sizeof(back));
    const PRESSecurityKeyMaterial material = {9, "material"};
    ASSERT_EQ(1, stand_.interceptor.deserializeTokens(&participantWord_, &buffer, &back, &material, nullptr));
    EXPECT_EQ(0, memcmp(tokens.bytes, back.bytes, sizeof(back.bytes)));
    const PRESSecurityKeyMaterial wrong = {6, "other"};
    EXPECT_EQ(0, stand_.interceptor.deserializeTokens(&participantWord_, &buffer, &back, &wrong, nullptr));
    EXPECT_FALSE(logtest::logged("material")) << "the key material never reaches the log";
}

/* Shorter tokens in a longer block: the length becomes what was written
 * and the bytes past it, left from earlier tokens, are zeroed, so that
 * zeroing the length's bytes before the block is freed wipes them all. */
TEST_F(DriverSecurityTest, ShorterTokensLeaveNoEarlierBytesPastTheirLength)
{
    PRESSecurityGenericMessage tokens = {{'T', 'K', 0, 0, 5, 0x3C}, interceptorstandin::TOKEN_LENGTH};
    // For a buffer that already has a block, the length passed in is the size of that block. It
    // must be true, since the driver relies on it to decide whether the 7 bytes fit.
    VRAKBuffer buffer = {20, nullptr};
    ASSERT_EQ(1, ORXOsapiHeap_allocateArray(&buffer.pointer, 20, unsigned char));
    memset(buffer.pointer, 0xAB, 20);
    char *block = buffer.pointer;
    ASSERT_EQ(1, PRESWriterHistoryDriver_encodeLocalTokens(&driver_, &buffer, &tokens, "k", nullptr));
    EXPECT_EQ(block, buffer.pointer) << "a block large enough is kept";
    EXPECT_EQ((int32_t)interceptorstandin::SERIALIZED_TOKEN_LENGTH, buffer.length);
    // The length is now 7, so this checks bytes 7 to 19, which held 0xAB before the call.
    for (int i = buffer.length; i < 20; ++i) EXPECT_EQ(0, block[i]) << i;
    ORXOsapiHeap_freeArray(buffer.pointer);
}

TEST_F(DriverSecurityTest, FirstGrowthRecordsOneRevisionsSizeAndAFailedAllocationKeepsTheBuffer)
{
    PRESSecurityGenericMessage tokens = {{'T', 'K', 0, 0, 5, 0x3C}, interceptorstandin::TOKEN_LENGTH};
    VRAKBuffer &buffer = revisions_.tokenBuffer;
    ASSERT_EQ(1, PRESWriterHistoryDriver_encodeLocalTokens(&driver_, &buffer, &tokens, "k", nullptr));
    // The buffer started out null with length 0, and this first allocation notes the 7 bytes that
    // one revision's tokens take.
    EXPECT_EQ(7, revisions_.singleTokenSize);
    char *kept = buffer.pointer;

    VRAKBuffer small = {2, nullptr};
    ASSERT_EQ(1, ORXOsapiHeap_allocateArray(&small.pointer, 2, unsigned char));
    char *before = small.pointer;
    // Arms a heap fault for the growth from 2 to 7 bytes. Disarming returns 1 below, which shows
    // that the allocation was really attempted and that the failure did not come from an earlier
    // step.
    zeph::osapi::detail::heapFailAllocation(1, true, false);
    EXPECT_EQ(0, PRESWriterHistoryDriver_encodeLocalTokens(&driver_, &small, &tokens, "k", nullptr));
    EXPECT_EQ(1, zeph::osapi::detail::heapFaultDisarm());
    // The new block must be obtained before the old one is given up. Otherwise the caller would be
    // left with a dangling pointer and would free it a second time.
    EXPECT_EQ(before, small.pointer) << "the old block stays";
    EXPECT_EQ(2, small.length);
    EXPECT_TRUE(logtest::logged("Encoded crypto tokens with size 7 bytes.")) << logtest::allLogged();
    ORXOsapiHeap_freeArray(small.pointer);
    EXPECT_EQ(kept, buffer.pointer);
}

TEST_F(DriverSecurityTest, SerializerFailuresAndANonPositiveLengthAreReported)
{
    PRESSecurityGenericMessage tokens = {{'T', 'K', 0, 0, 5, 0x3C}, interceptorstandin::TOKEN_LENGTH};
    VRAKBuffer out = {0, nullptr};
    stand_.failing.insert("serializeTokens");
    EXPECT_EQ(0, PRESWriterHistoryDriver_encodeLocalTokens(&driver_, &out, &tokens, "k", nullptr));
    EXPECT_TRUE(logtest::logged("Outgoing local DW interceptor state.")) << logtest::allLogged();
    EXPECT_EQ(nullptr, out.pointer);

    PRESSecurityInterceptor zeroLength = stand_.interceptor;
    // Reports success with a length of 0. The driver must reject such a size before allocating,
    // because a zero length would otherwise look like the valid empty result for missing tokens.
    zeroLength.serializeTokens = [](void *, VRAKBuffer *output, const PRESSecurityGenericMessage *,
                                    const PRESSecurityKeyMaterial *, VRAKWorker *) -> int32_t {
        output->length = 0;
        return 1;
    };
    driver_.security.interceptor = &zeroLength;
    EXPECT_EQ(0, PRESWriterHistoryDriver_encodeLocalTokens(&driver_, &revisions_.tokenBuffer, &tokens, "k", nullptr));
    EXPECT_TRUE(logtest::logged("non-positive 32-bit integer (0).Please decrease")) << logtest::allLogged();
}

/* Stored tokens installed as the writer's; the record goes back with the
 * kind it was taken as, also on failure. */
TEST_F(DriverSecurityTest, StoredTokensAreInstalledAndRecordsGoBackWithTheirKind)
{
    TokenChannel channel;
    driver_.security.tokenChannel = &channel.channel;
    // Revision 9 and key byte 0x5A differ from the writer's own 5 and 0x3C, so finding 0x5A in the
    // key ring later proves that the stored tokens were installed.
    PRESSecurityGenericMessage tokens = {{'T', 'K', 0, 0, 9, 0x5A}, interceptorstandin::TOKEN_LENGTH};
    char bytes[16];
    VRAKBuffer stored = {16, bytes};
    const PRESSecurityKeyMaterial material = {7, "secret"};
    ASSERT_EQ(1, stand_.interceptor.serializeTokens(&participantWord_, &stored, &tokens, &material, nullptr));

    ASSERT_EQ(1, PRESWriterHistoryDriver_setCryptoTokens(&driver_, &stored, "secret", nullptr)) << logtest::allLogged();
    EXPECT_EQ("setLocalWriterTokens", stand_.last().slot);
    EXPECT_EQ(0x5A, stand_.keyRing[9]) << "the writer now decodes with the stored key";
    EXPECT_EQ(1, PRESWriterHistoryDriver_setCryptoTokens(&driver_, &stored, "secret", nullptr));
    EXPECT_EQ(0, PRESWriterHistoryDriver_setCryptoTokens(&driver_, &stored, "wrong", nullptr));
    EXPECT_TRUE(logtest::logged("Possible wrong value for dds.data_writer.history.key_material_key"));
    EXPECT_FALSE(logtest::logged("secret")) << "the key material never reaches the log";

    PRESSecurityGenericMessage *message = nullptr;
    // On success the record belongs to the caller, who has to give it back through
    // returnTokenMessage under the key-revision kind. setCryptoTokens above differs: it returns
    // its record itself before it ends.
    ASSERT_EQ(1, PRESWriterHistoryDriver_takeRestoredKeyRevisionTokens(&driver_, &message, &stored, "secret", nullptr));
    ASSERT_NE(nullptr, message);
    PRESWriterHistoryDriver_returnTokenMessage(&driver_, message, PRES_WHD_TOKEN_MESSAGE_KIND_KEY_REVISION, nullptr);
    // The pointer still holds the record returned above. The failing call has to reset it to null,
    // or the caller might use or return a record it no longer owns.
    EXPECT_EQ(0, PRESWriterHistoryDriver_takeRestoredKeyRevisionTokens(&driver_, &message, &stored, "wrong", nullptr));
    EXPECT_EQ(nullptr, message);
    EXPECT_TRUE(logtest::logged("They may have been tampered with."));
    const VRAKBuffer none = {-1, nullptr};
    EXPECT_EQ(1, PRESWriterHistoryDriver_takeRestoredKeyRevisionTokens(&driver_, &message, &none, "secret", nullptr));
    EXPECT_EQ(nullptr, message);

    // Three calls of setCryptoTokens give the pairs of kind 4 and two restorations those of kind
    // 8, failed calls included. The restoration from a length of -1 succeeds without taking a
    // record, so it leaves no pair.
    const std::vector<std::string> expected = {
        "get 4", "put 4 [ParticipantGenericMessage]", "get 4", "put 4 [ParticipantGenericMessage]",
        "get 4", "put 4 [ParticipantGenericMessage]", "get 8", "put 8 [ParticipantGenericMessage]",
        "get 8", "put 8 [ParticipantGenericMessage]"};
    EXPECT_EQ(expected, channel.events);
    EXPECT_FALSE(channel.inUse[0] || channel.inUse[1]);

    channel.empty = true;
    // Drops the earlier messages so that the text checked next can only come from the call with
    // the empty channel.
    logtest::clearCaptured();
    EXPECT_EQ(0, PRESWriterHistoryDriver_setCryptoTokens(&driver_, &stored, "secret", nullptr));
    EXPECT_TRUE(logtest::logged("Crypto tokens.")) << logtest::allLogged();
}

TEST_F(DriverSecurityTest, OriginalWriterHandleByEntityKind)
{
    // The upper three bytes are the same in all cases, so the result follows from the lowest byte
    // alone: 0x0B and 0xCE need the original writer's handle, while 0x0A, 0xC2 and 0x0F do not.
    struct Case {
        uint32_t objectId;
        int32_t expected;
    } cases[] = {{0x0102030Au, 0}, {0x0102030Bu, 1}, {0x010203CEu, 1}, {0x010203C2u, 0}, {0x0102030Fu, 0}};
    for (const Case &c : cases) {
        driver_.guid.objectId = c.objectId;
        EXPECT_EQ(c.expected, PRESWriterHistoryDriver_requireOriginalWriterInterceptorHandleForEncoding(&driver_))
            << std::hex << c.objectId;
    }
}

/* The writer's own tokens for a durable history: created for the writer
 * (its handle twice, the participant's prefix with object id 2) and
 * serialized under the key material into the history's buffer; the record
 * stays with the caller until the release, which also wipes the buffer. A
 * failed creation gives the record back at once and leaves the caller's
 * pointer alone; the result is 1 either way. */
TEST_F(DriverSecurityTest, WriterTokensForADurableHistoryAndTheirRelease)
{
    TokenChannel channel;
    driver_.security.tokenChannel = &channel.channel;
    driver_.guid = {0x11u, 0x22u, 0x33u, 0x1C2u};
    PRESSecurityGenericMessage *message = nullptr;
    VRAKBuffer buffer = {0, nullptr};
    ASSERT_EQ(1, PRESWriterHistoryDriver_getCryptoTokens(&driver_, &message, &buffer, "secret", nullptr));
    ASSERT_EQ(&channel.messages[0], message) << logtest::allLogged();
    const interceptorstandin::Call &create = stand_.calls[stand_.calls.size() - 3];
    EXPECT_EQ("createLocalWriterTokens", create.slot);
    EXPECT_EQ(&writerKey_, create.handle);
    EXPECT_EQ(&writerKey_, create.handle2);
    EXPECT_EQ(0x11u, create.guid.hostId);
    EXPECT_EQ(0x33u, create.guid.instanceId);
    EXPECT_EQ(PRES_SECURITY_INTERCEPTOR_TOKEN_GUID_OBJECT_ID, create.guid2.objectId);
    EXPECT_EQ(0, create.value);
    ASSERT_EQ((int32_t)interceptorstandin::SERIALIZED_TOKEN_LENGTH, buffer.length);
    PRESSecurityGenericMessage back = {};
    const PRESSecurityKeyMaterial material = {7, "secret"};
    ASSERT_EQ(1, stand_.interceptor.deserializeTokens(&participantWord_, &buffer, &back, &material, nullptr));
    EXPECT_EQ(0, memcmp(back.bytes, message->bytes, interceptorstandin::TOKEN_LENGTH));

    PRESWriterHistoryDriver_releaseLocalCryptoTokens(&driver_, &buffer, message, nullptr);
    EXPECT_EQ(nullptr, buffer.pointer);
    EXPECT_EQ(0, buffer.length);
    EXPECT_FALSE(channel.inUse[0]);

    stand_.failing.insert("createLocalWriterTokens");
    // Starts at the other record on purpose: if the failing call stored null or the record it had
    // taken, messages[0], the comparison below would notice.
    PRESSecurityGenericMessage *kept = &channel.messages[1];
    logtest::clearCaptured();
    EXPECT_EQ(1, PRESWriterHistoryDriver_getCryptoTokens(&driver_, &kept, &buffer, "secret", nullptr));
    EXPECT_EQ(&channel.messages[1], kept) << "the caller's pointer is left as it was";
    EXPECT_TRUE(logtest::logged("Local DW.")) << logtest::allLogged();
    EXPECT_FALSE(channel.inUse[0]);
    EXPECT_EQ(nullptr, buffer.pointer);
    const std::vector<std::string> expected = {"get 4", "put 4 [ParticipantGenericMessage]", "get 4",
                                               "put 4 [ParticipantGenericMessage]"};
    EXPECT_EQ(expected, channel.events);
}

// What the plug-in's store operation received. It has to be a global because storeState ignores
// its plug-in and history arguments and has no other way to reach the test.
struct StoredState {
    std::vector<uint8_t> bytes;
    int calls = 0;
    bool fail = false;
};
StoredState g_stored;

int32_t storeState(ZEPH_WriterHistory_Plugin *, void *, const VRAKBuffer *buffer, VRAKWorker *)
{
    // Counted before the failure check, so refused stores are included in the number of calls.
    ++g_stored.calls;
    if (g_stored.fail) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    // Copies the bytes, since the buffer belongs to the driver and may be reused or released after
    // the call.
    g_stored.bytes.assign(buffer->pointer, buffer->pointer + buffer->length);
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* The participant's key-revision tokens reach the history serialized under
 * the writer's key material (and deserialize back under it); a plug-in
 * that stores no such state, or a driver without key revisions, is left
 * alone; a refusing plug-in fails the store. */
TEST_F(DriverSecurityTest, KeyRevisionTokensAreStoredWithTheHistory)
{
    // The global outlives a single test, so it is reset here instead of relying on its initial
    // state.
    g_stored = StoredState{};
    // Value-initialized, so the store operation starts out null, which is how a plug-in says that
    // it does not keep this state.
    ZEPH_WriterHistory_Plugin plugin{};
    driver_.plugin = &plugin;
    char material[] = "secret";
    driver_.property.keyMaterialKey = material;
    PRESSecurityGenericMessage tokens = {{'T', 'K', 0, 0, 4, 0x44}, interceptorstandin::TOKEN_LENGTH};
    revisions_.tokens = &tokens;
    EXPECT_EQ(1, PRESWriterHistoryDriver_storeKeyRevisionCryptoTokens(&driver_, nullptr));
    EXPECT_EQ(0, g_stored.calls) << "the plug-in stores no such state";

    // The detour through void (*)(void) avoids compiler warnings about casting between unlike
    // function types. The call is only defined if the driver casts the pointer back to the
    // signature storeState has.
    plugin.storeKeyRevisionInterceptorState =
        reinterpret_cast<ZEPH_WriterHistory_PluginOperation>(reinterpret_cast<void (*)(void)>(storeState));
    ASSERT_EQ(1, PRESWriterHistoryDriver_storeKeyRevisionCryptoTokens(&driver_, nullptr)) << logtest::allLogged();
    ASSERT_EQ(1, g_stored.calls);
    ASSERT_EQ(interceptorstandin::SERIALIZED_TOKEN_LENGTH, g_stored.bytes.size());
    EXPECT_EQ(revisions_.tokenBuffer.length, (int32_t)g_stored.bytes.size());
    const VRAKBuffer stored = {(int32_t)g_stored.bytes.size(), reinterpret_cast<char *>(g_stored.bytes.data())};
    PRESSecurityGenericMessage back = {};
    const PRESSecurityKeyMaterial key = {7, "secret"};
    ASSERT_EQ(1, stand_.interceptor.deserializeTokens(&participantWord_, &stored, &back, &key, nullptr));
    EXPECT_EQ(0, memcmp(back.bytes, tokens.bytes, interceptorstandin::TOKEN_LENGTH));

    g_stored.fail = true;
    EXPECT_EQ(0, PRESWriterHistoryDriver_storeKeyRevisionCryptoTokens(&driver_, nullptr));
    EXPECT_TRUE(logtest::logged("Key revision interceptor state to writer history")) << logtest::allLogged();
    g_stored.fail = false;
    // The serializer runs before the plug-in is called, so this failure leaves the count
    // unchanged.
    stand_.failing.insert("serializeTokens");
    logtest::clearCaptured();
    EXPECT_EQ(0, PRESWriterHistoryDriver_storeKeyRevisionCryptoTokens(&driver_, nullptr));
    EXPECT_TRUE(logtest::logged("Key revision tokens.")) << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("secret"));

    driver_.security.keyRevisions = nullptr;
    EXPECT_EQ(1, PRESWriterHistoryDriver_storeKeyRevisionCryptoTokens(&driver_, nullptr));
    // One successful store and one refused by the plug-in make 2. Neither the failed serialization
    // nor the call without key revisions reached it.
    EXPECT_EQ(2, g_stored.calls);
}

} // namespace
