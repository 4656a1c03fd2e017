/* The instance side of the writer-history driver over the real in-memory
 * history: lookups, the instance record the driver shares with the
 * history, serialized keys, getKey and getKeyX, the key payload of
 * disposes, and the key-only filtered reader lists. */
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <vector>

#include "pres/writerHistoryDriver/DriverFixture.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/inlineList/InlineList.h"
#include "writer_history/memory/MemoryPlugin.h"
#include "writer_history/session/SessionManager.h"

namespace {

using whdtest::Creation;
using whdtest::DriverTest;
using whdtest::encapsulation;
using whdtest::kGuid;
using whdtest::TypeSizes;

/* The driver reads the leading members of the history's instance record. */
static_assert(offsetof(PRESWriterHistoryDriverInstance, keyHash) == offsetof(WriterHistoryMemoryKeyedEntry, keyHash));
// Each assertion pins one member the two records share, because the driver and the history reach
// the same memory through different types. If a member moved in only one of them, the build would
// stop here, before the casts in these tests could read the wrong bytes.
static_assert(offsetof(PRESWriterHistoryDriverInstance, keyData) == offsetof(WriterHistoryMemoryKeyedEntry, keyData));
static_assert(offsetof(PRESWriterHistoryDriverInstance, lastSourceTimestamp) ==
              offsetof(WriterHistoryMemoryKeyedEntry, lastSourceTimestamp));
static_assert(offsetof(PRESWriterHistoryDriverInstance, cachedSessionIdCount) ==
              offsetof(WriterHistoryMemoryKeyedEntry, cachedSessionIdCount));
static_assert(offsetof(PRESWriterHistoryDriverInstance, isRegistered) ==
              offsetof(WriterHistoryMemoryKeyedEntry, isRegistered));
// The two sides name this member differently, so only the offset ties isNotAlive to isDisposed.
static_assert(offsetof(PRESWriterHistoryDriverInstance, isNotAlive) ==
              offsetof(WriterHistoryMemoryKeyedEntry, isDisposed));

// Passed as both the source time stamp and the current time wherever a test does not care about
// ordering.
const ORXNtpTime kNow = {10, 0};

// Nil still has length 16 and differs from a value-initialized hash, whose length is 0. Lookup
// results are preset with this value, so that a miss can be compared against it.
MIGRtpsKeyHash nilKeyHash()
{
    MIGRtpsKeyHash k{};
    k.length = 16;
    return k;
}

// Puts the key in the last byte of an otherwise nil hash. keyHashOf(0) would be the nil hash
// itself, so pass a non-zero key when a distinct instance is meant.
MIGRtpsKeyHash keyHashOf(unsigned char key)
{
    MIGRtpsKeyHash k = nilKeyHash();
    k.value[15] = key;
    return k;
}

// Compares the whole structure, length included, so an all-zero hash of length 0 does not count as
// nil.
bool isNilKeyHash(const MIGRtpsKeyHash &k)
{
    const MIGRtpsKeyHash nil = nilKeyHash();
    return memcmp(&k, &nil, sizeof(k)) == 0;
}

/* What one add of an unregister or dispose hands back. */
struct AddOut {
    uint32_t reason = 0;
    PRESWriterHistoryDriverOriginalWriterInfo identity{};
    VRAKSequenceNumber firstSns[8]{}, writerSns[8]{};
    ZEPH_WriterHistory_Sample *samples[8]{};
    int32_t sessions[8]{};
    // Number of leading array entries the call filled. Check it before reading samples[0], as the
    // dispose test does.
    int32_t count = 0;
};

// Disposes the instance that the sample's key selects, passing no handle and no original writer.
// The const is cast away only to fit the driver's void pointer parameter. The zeroed params live
// just for this call.
int32_t dispose(PRESWriterHistoryDriver *d, AddOut &o, const void *sample)
{
    PRESWriterHistoryDriverWriteParams params{};
    return PRESWriterHistoryDriver_addDispose(d, &o.reason, &o.identity, o.firstSns, o.writerSns, o.samples, &o.count,
                                              o.sessions, &kGuid, nullptr, nullptr, (void *)sample, nullptr, &kNow,
                                              &kNow, 0, 0, 0, &params, nullptr);
}

int32_t unregister(PRESWriterHistoryDriver *d, AddOut &o, const void *sample)
{
    PRESWriterHistoryDriverWriteParams params{};
    return PRESWriterHistoryDriver_unregisterInstance(d, &o.reason, &o.identity, o.firstSns, o.writerSns, o.samples,
                                                      &o.count, o.sessions, nullptr, (void *)sample, nullptr, nullptr,
                                                      nullptr, &kNow, &kNow, 0, 0, 0, 0, &params, nullptr);
}

class InstanceTest : public DriverTest {
protected:
    // Completes the creation settings and builds the driver. The key-hash callback is always
    // overwritten, while encapsulations a test has set are kept and only an empty list gets the
    // single encapsulation 1. Other plug-in callbacks and properties stay as the test left them,
    // so they have to be set before this call.
    PRESWriterHistoryDriver *make(Creation &cr)
    {
        cr.typePlugin.instanceToKeyHash = whdtest::keyHashOfFirstByte;
        if (cr.encapsulations.empty()) cr.encapsulations = {encapsulation(1)};
        return cr.create(plugin_);
    }
    // Registers the instance whose first sample byte is the key and returns its handle. It uses
    // EXPECT because gtest's ASSERT macros need a function returning void, so after a failure the
    // test goes on with whatever the handle holds.
    static MIGRtpsKeyHash registerKey(PRESWriterHistoryDriver *d, unsigned char key)
    {
        const unsigned char sample[6] = {key, 0, 0, 0, 0, 0};
        uint32_t reason = 0;
        MIGRtpsKeyHash handle{};
        EXPECT_EQ(PRESWriterHistoryDriver_registerInstance(d, &reason, &handle, (void *)sample, nullptr, &kNow, &kNow,
                                                           nullptr),
                  1);
        return handle;
    }
    // preDelete has to come before delete, which takes the driver away. EXPECT lets the delete run
    // even when preDelete reports a failure.
    static void destroy(PRESWriterHistoryDriver *d)
    {
        EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 1);
        PRESWriterHistoryDriver_delete(d, nullptr);
    }
};

/* A registered instance is found by its sample and keeps its serialized
 * key in every encapsulation; getKey reads the key back. Unknown and
 * unregistered instances answer nil and code 12. */
TEST_F(InstanceTest, LookupAndGetKeyFollowRegistration)
{
    Creation cr(TypeSizes{2, 12, 100, 20});
    cr.encapsulations = {encapsulation(1), encapsulation(7)};
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    // Taken before the registration to show that one new instance uses up exactly one instance
    // number.
    const VRAKSequenceNumber snBefore = d->nextInstanceSn;
    const MIGRtpsKeyHash handle = registerKey(d, 9);
    EXPECT_EQ(d->nextInstanceSn.low, snBefore.low + 1);

    // Only the first byte matches the registered sample {9, 0, 0, 0, 0, 0}. Finding the instance
    // anyway shows that the lookup goes by key and ignores the other fields.
    const unsigned char sample9[6] = {9, 1, 1, 1, 1, 1};
    const unsigned char sample3[6] = {3, 0, 0, 0, 0, 0};
    MIGRtpsKeyHash found = nilKeyHash();
    PRESWriterHistoryDriver_lookupInstance(d, sample9, &found, nullptr);
    EXPECT_EQ(memcmp(&found, &handle, sizeof(found)), 0);
    MIGRtpsKeyHash unknown = nilKeyHash();
    PRESWriterHistoryDriver_lookupInstance(d, sample3, &unknown, nullptr);
    EXPECT_TRUE(isNilKeyHash(unknown));

    /* The record holds the key serialized per encapsulation: header, key, padding. */
    PRESWriterHistoryDriverInstance *instance = nullptr;
    // The fifth argument is 1 here. With 0 the call takes a loan, as the loan test below shows,
    // and that loan would have to go back through returnInstanceLoan.
    ASSERT_EQ(PRESWriterHistoryDriver_getInstance(d, sample9, nullptr, &instance, 1, nullptr), 1);
    ASSERT_NE(instance->keyData, nullptr);
    // Encapsulation identifier 1 in big-endian order, two zero option bytes, the one-byte key 9,
    // then three bytes that bring 5 up to a multiple of 4. The checks cover the header and the key
    // but not the padding. The second encapsulation differs in byte 1, which holds 7.
    const unsigned char cdr[8] = {0, 1, 0, 0, 9, 0, 0, 0};
    ASSERT_EQ(instance->keyData[0].length, 8);
    EXPECT_EQ(memcmp(instance->keyData[0].pointer, cdr, 4), 0);
    EXPECT_EQ((unsigned char)instance->keyData[0].pointer[4], 9);
    ASSERT_EQ(instance->keyData[1].length, 8);
    EXPECT_EQ((unsigned char)instance->keyData[1].pointer[1], 7);
    // instance still points at the record of key 9 from the call above, so the null check proves
    // that a miss clears the output.
    EXPECT_EQ(PRESWriterHistoryDriver_getInstance(d, sample3, nullptr, &instance, 1, nullptr), 0);
    EXPECT_EQ(instance, nullptr);

    unsigned char key = 0;
    int32_t code = 0;
    ASSERT_EQ(PRESWriterHistoryDriver_getKey(d, &code, &key, &handle, nullptr), 1);
    EXPECT_EQ(key, 9);
    const MIGRtpsKeyHash missing = keyHashOf(3);
    EXPECT_EQ(PRESWriterHistoryDriver_getKey(d, &code, &key, &missing, nullptr), 0);
    EXPECT_EQ(code, PRES_WRITER_HISTORY_DRIVER_GET_KEY_NO_INSTANCE);

    /* Unregistered but still held: nil and 12. */
    AddOut out;
    ASSERT_EQ(unregister(d, out, sample9), 1);
    // Reset to nil because found still holds the handle from the successful lookup.
    found = nilKeyHash();
    PRESWriterHistoryDriver_lookupInstance(d, sample9, &found, nullptr);
    EXPECT_TRUE(isNilKeyHash(found));
    // The failed getKey above left the same code in this variable. Without the reset the check
    // below could pass on the stale value.
    code = 0;
    EXPECT_EQ(PRESWriterHistoryDriver_getKey(d, &code, &key, &handle, nullptr), 0);
    EXPECT_EQ(code, PRES_WRITER_HISTORY_DRIVER_GET_KEY_NO_INSTANCE);
    EXPECT_TRUE(logged("\"WriterHistory\" instance not found."));
    destroy(d);
}

// Separates a key that cannot be read back from an instance that does not exist. Key 0xEE
// registers normally, so the instance is found and the failure comes from the deserialization
// step, with its own code.
TEST_F(InstanceTest, KeyThatDoesNotDeserializeGivesCode11)
{
    Creation cr(TypeSizes{2, 12, 100, 20});
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    const MIGRtpsKeyHash handle = registerKey(d, 0xEE);
    unsigned char key = 0;
    int32_t code = 0;
    EXPECT_EQ(PRESWriterHistoryDriver_getKey(d, &code, &key, &handle, nullptr), 0);
    EXPECT_EQ(code, PRES_WRITER_HISTORY_DRIVER_GET_KEY_NOT_DESERIALIZED);
    EXPECT_TRUE(logged("deserializeKey"));
    destroy(d);
}

/* A loan getInstance takes goes back through the history's slot: the
 * instance's loan count drops and the history's own record is untouched. */
TEST_F(InstanceTest, InstanceLoanGoesBackToTheHistory)
{
    Creation cr(TypeSizes{2, 12, 100, 20});
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    registerKey(d, 9);
    auto *history = static_cast<WriterHistoryMemory *>(d->_whHnd);
    // A copy of the history's properties, compared after each round to show that taking and
    // returning a loan writes nothing into them.
    const ZEPH_WriterHistory_Property before = history->property;
    const unsigned char sample9[6] = {9, 1, 1, 1, 1, 1};
    // The second round starts from a returned loan. A count that leaked in the first would show up
    // as 2 instead of 1.
    for (int round = 0; round < 2; ++round) {
        PRESWriterHistoryDriverInstance *instance = nullptr;
        ASSERT_EQ(PRESWriterHistoryDriver_getInstance(d, sample9, nullptr, &instance, 0, nullptr), 1);
        // The driver's instance pointer is the address of the history's own entry. The cast
        // reaches loanCount, which the history keeps in its record.
        auto *entry = reinterpret_cast<WriterHistoryMemoryKeyedEntry *>(instance);
        EXPECT_EQ(entry->loanCount, 1);
        EXPECT_EQ(PRESWriterHistoryDriver_returnInstanceLoan(d, instance, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);
        EXPECT_EQ(entry->loanCount, 0);
        EXPECT_EQ(memcmp(&history->property, &before, sizeof(before)), 0);
    }
    destroy(d);
}

/* GUID keys: the key hash is the GUID's big-endian words and getKeyX
 * gives the GUID back. */
TEST_F(InstanceTest, GuidKeysLookUpAndComeBack)
{
    Creation cr(TypeSizes{1, 12, 100, 20});
    cr.property.disableSerializeKeyInDispose = 1; /* no key serialized: the GUID is the key */
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    // Every byte is different, so a swapped word or byte order would show in the hash.
    const MIGRtpsGuid guid = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F10u};
    const MIGRtpsGuid other = {1, 2, 3, 4};
    uint32_t reason = 0;
    MIGRtpsKeyHash handle{};
    ASSERT_EQ(PRESWriterHistoryDriver_registerInstanceX(d, &reason, &handle, &guid, &kNow, &kNow, nullptr), 1);
    MIGRtpsKeyHash found = nilKeyHash();
    PRESWriterHistoryDriver_lookupInstanceX(d, &guid, &found, nullptr);
    EXPECT_EQ(memcmp(&found, &handle, sizeof(found)), 0);
    // The first word 0x01020304 must be stored as 01 02 03 04. A plain memory copy on a
    // little-endian machine would put 0x04 first and fail here.
    EXPECT_EQ(found.value[0], 0x01);
    EXPECT_EQ(found.value[3], 0x04);
    MIGRtpsKeyHash notFound = nilKeyHash();
    PRESWriterHistoryDriver_lookupInstanceX(d, &other, &notFound, nullptr);
    EXPECT_TRUE(isNilKeyHash(notFound));
    MIGRtpsGuid back{};
    int32_t code = 0;
    ASSERT_EQ(PRESWriterHistoryDriver_getKeyX(d, &code, &back, &handle, nullptr), 1);
    EXPECT_EQ(memcmp(&back, &guid, sizeof(guid)), 0);
    MIGRtpsKeyHash otherHash;
    // Builds a well-formed hash for a GUID that was never registered, so getKeyX can fail only for
    // want of an instance.
    PRESWriterHistoryDriver_keyHashFromGuid(&otherHash, &other);
    EXPECT_EQ(PRESWriterHistoryDriver_getKeyX(d, &code, &back, &otherHash, nullptr), 0);
    EXPECT_EQ(code, PRES_WRITER_HISTORY_DRIVER_GET_KEY_NO_INSTANCE);
    destroy(d);
}

/* A dispose carries the instance's serialized key as its payload unless
 * keys are left out of disposes. */
TEST_F(InstanceTest, DisposePayloadIsTheSerializedKey)
{
    // Each setting gets its own driver, since the property has to be in place before creation.
    for (int32_t leaveOut : {0, 1}) {
        SCOPED_TRACE(leaveOut);
        Creation cr(TypeSizes{2, 12, 100, 20});
        cr.property.disableSerializeKeyInDispose = leaveOut;
        PRESWriterHistoryDriver *d = make(cr);
        ASSERT_NE(d, nullptr);
        (void)registerKey(d, 6);
        const unsigned char sample[6] = {6, 0, 0, 0, 0, 0};
        AddOut out;
        ASSERT_EQ(dispose(d, out, sample), 1);
        ASSERT_EQ(out.count, 1);
        // Index 0 is the data of the first encapsulation, the only one this writer has. With keys
        // kept in disposes it holds 4 header bytes, 1 key byte and 3 bytes of padding, 8 in all.
        const VRAKBuffer &payload = WriterHistorySessionSample_serializedData(out.samples[0])[0].buffer;
        if (leaveOut) {
            EXPECT_EQ(payload.length, 0);
        } else {
            ASSERT_EQ(payload.length, 8);
            const unsigned char expected[8] = {0, 1, 0, 0, 6, 0, 0, 0};
            EXPECT_EQ(memcmp(payload.pointer, expected, 8), 0);
        }
        destroy(d);
    }
}

/* A key the type plug-in cannot serialize refuses the instance: the
 * registration fails and nothing is registered. Reused records and keyless
 * writers only advance the instance counter or change nothing. */
int32_t refuseKey(void *, const void *, ORXCdrStream *, int32_t, uint16_t, int32_t, void *) { return 0; }

TEST_F(InstanceTest, InitializeInstanceRefusesAKeyThatDoesNotSerialize)
{
    Creation cr(TypeSizes{2, 12, 100, 20});
    // make() replaces only the key-hash callback, so this refusal is still in place when the
    // driver is created.
    cr.typePlugin.serializeKey = refuseKey;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    const unsigned char sample[6] = {4, 0, 0, 0, 0, 0};
    uint32_t reason = 0;
    MIGRtpsKeyHash handle{};
    EXPECT_EQ(
        PRESWriterHistoryDriver_registerInstance(d, &reason, &handle, (void *)sample, nullptr, &kNow, &kNow, nullptr),
        0);
    EXPECT_NE(reason, 0u);
    EXPECT_TRUE(logged("Key in encapsulation 1"));
    MIGRtpsKeyHash found = nilKeyHash();
    PRESWriterHistoryDriver_lookupInstance(d, sample, &found, nullptr);
    EXPECT_TRUE(isNilKeyHash(found));

    // The listener function is now called directly. It returns 0 on success, whereas
    // registerInstance returns 1. With 0 as third argument it succeeds although the serializer
    // still refuses keys, so no key was serialized and no number taken. With 1 and no sample it
    // takes a number and serializes nothing.
    const VRAKSequenceNumber before = d->nextInstanceSn;
    PRESWriterHistoryDriverInstance record{};
    EXPECT_EQ(PRESWriterHistoryDriver_initializeInstance(&d->historyListener, &record, 0, sample, nullptr), 0);
    EXPECT_EQ(d->nextInstanceSn.low, before.low);
    EXPECT_EQ(PRESWriterHistoryDriver_initializeInstance(&d->historyListener, &record, 1, nullptr, nullptr), 0);
    EXPECT_EQ(d->nextInstanceSn.low, before.low + 1);
    // The record was value-initialized and never received a key, so finalizing has to accept an
    // instance without key data.
    EXPECT_EQ(PRESWriterHistoryDriver_finalizeInstance(&d->historyListener, &record, nullptr), 0);
    destroy(d);
}

/* The instance counter carries into the high word. */
TEST_F(InstanceTest, InstanceCounterCarries)
{
    Creation cr(TypeSizes{0, 12, 100, 20});
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    // One below the carry: adding 1 to {0, 0xFFFFFFFF} has to give {1, 0}. A counter that advanced
    // only the low word would fall back to {0, 0} and repeat numbers.
    d->nextInstanceSn = {0, 0xFFFFFFFFu};
    PRESWriterHistoryDriverInstance record{};
    EXPECT_EQ(PRESWriterHistoryDriver_initializeInstance(&d->historyListener, &record, 1, nullptr, nullptr), 0);
    EXPECT_EQ(d->nextInstanceSn.high, 1);
    EXPECT_EQ(d->nextInstanceSn.low, 0u);
    destroy(d);
}

/* Readers go to the front of an instance's list from the pool; emptying
 * the list gives every node back. */
TEST_F(InstanceTest, KeyOnlyFilteredReaderListsEmptyIntoThePool)
{
    Creation cr(TypeSizes{2, 12, 100, 20});
    cr.property.keyOnlyFilteredReaders = 1;
    // The limit of 3 is what makes the fourth add below fail.
    cr.property.keyOnlyFilteredReadersPoolProperty = {1, 3, -1};
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->keyOnlyFilteredReadersPool, nullptr);
    VRAKInlineList list;
    VRAKInlineList_init(&list);
    // The first byte marks the order of arrival. After the third pass the front node holds 2, the
    // back node still holds 0 and the size is 3.
    for (uint8_t i = 0; i < 3; ++i) {
        const uint8_t reader[16] = {i, 1, 2, 3};
        ASSERT_EQ(PRESWriterHistoryDriver_addReaderToInstanceList(d, &list, reader, nullptr), 1);
        /* The newest is first; the first added stays last. */
        const auto *first = (const PRESWriterHistoryDriverReaderNode *)VRAKInlineList_getFirst(&list);
        const auto *last = (const PRESWriterHistoryDriverReaderNode *)VRAKInlineList_getLast(&list);
        EXPECT_EQ(first->reader[0], i);
        EXPECT_EQ(last->reader[0], 0);
        EXPECT_EQ(list.size, i + 1);
    }
    const uint8_t another[16] = {9};
    EXPECT_EQ(PRESWriterHistoryDriver_addReaderToInstanceList(d, &list, another, nullptr), 0); /* pool of 3 */
    EXPECT_TRUE(logged("filtered reader node"));

    PRESWriterHistoryDriver_clearKeyOnlyFilteredReaders(d, &list);
    EXPECT_EQ(list.size, 0);
    EXPECT_EQ(VRAKInlineList_getFirst(&list), nullptr);
    // All three buffers are taken before any is returned. The pool can hand out three only if the
    // cleared list gave back every node; returning each one at once would let a single free node
    // satisfy all the checks.
    std::vector<void *> again;
    for (int i = 0; i < 3; ++i) again.push_back(VRAKFastBufferPool_getBuffer(d->keyOnlyFilteredReadersPool));
    for (void *p : again) {
        EXPECT_NE(p, nullptr);
        // Puts the borrowed nodes back so that the pool is whole again when the driver is
        // destroyed.
        VRAKFastBufferPool_returnBuffer(d->keyOnlyFilteredReadersPool, p);
    }
    destroy(d);
}

} // namespace

namespace {

/* The kind word of a writer's key hashes, by key kind, default
 * encapsulation and MD5 setting. */
TEST_F(InstanceTest, KeyHashKindFollowsKeyKindEncapsulationAndMd5)
{
    struct Case {
        int32_t keyKind;
        uint16_t encapsulationId;
        int32_t forceMd5;
        int32_t kind;
    };
    // With key kind 2, encapsulations 0, 1 and 3 give 1, or 2 when MD5 is forced, and
    // encapsulations 6, 7 and 11 give 3, or 4 when it is forced. For key kind 1 the result stays 1
    // although encapsulation 7 and MD5 are both set, and for key kind 0 it is 0.
    const Case cases[] = {{2, 1, 0, 1},  {2, 1, 1, 2}, {2, 0, 0, 1}, {2, 7, 0, 3}, {2, 6, 1, 4},
                          {2, 11, 0, 3}, {2, 3, 1, 2}, {1, 7, 1, 1}, {0, 7, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyKind << "/" << c.encapsulationId << "/" << c.forceMd5);
        Creation cr(TypeSizes{c.keyKind, 12, 100, 20});
        cr.property.forceMd5KeyHash = c.forceMd5;
        cr.encapsulations = {encapsulation(c.encapsulationId)};
        PRESWriterHistoryDriver *d = make(cr);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(PRESWriterHistoryDriver_getKeyHashKind(d), c.kind);
        PRESWriterHistoryDriver_delete(d, nullptr);
    }
}

/* The history's registerInstance, recording the source time stamp it is
 * given before it registers. */
ZEPH_WriterHistory_PluginOperation g_realRegister = nullptr;
// Global because the history calls its operations through plain function pointers, which cannot
// carry test state. Each case clears it first.
ORXNtpTime g_registeredAt{};

// Reached through a generic function pointer, so its parameters must stay identical to those of
// PRESWriterHistoryDriverRegisterInstanceFunction. No compiler check would catch a difference.
int32_t recordRegister(ZEPH_WriterHistory_Plugin *plugin, void *history, const MIGRtpsKeyHash *keyHash, void *sample,
                       const ORXNtpTime *sourceTimestamp, const ORXNtpTime *now, VRAKWorker *worker)
{
    g_registeredAt = *sourceTimestamp;
    // Forwards to the real operation so that the instance really exists afterwards and getInstance
    // can find it. The stored generic pointer is cast back to its true type before the call.
    return reinterpret_cast<PRESWriterHistoryDriverRegisterInstanceFunction>(reinterpret_cast<void (*)(void)>(
        g_realRegister))(plugin, history, keyHash, sample, sourceTimestamp, now, worker);
}

/* A batching writer ordered by source time stamp refuses a registration
 * older than its reference by more than the tolerance and registers one
 * within it at the reference; without batching, or ordered by reception,
 * any time stamp is registered as given. */
TEST_F(InstanceTest, BatchingWriterRegistersInSourceTimestampOrder)
{
    struct Case {
        int32_t batching;
        int32_t orderBySource;
        ORXNtpTime given;
        int32_t registered;
        int64_t storedSec;
    };
    // The reference is 100 and the tolerance 1, so the oldest accepted time is 99. Time 50 is
    // refused, 99 is accepted but raised to 100, and 120 is already later and stays as it is. The
    // last two rows switch off batching or source ordering, and 50 then passes unchanged.
    // storedSec is not read for a refused case.
    const Case cases[] = {
        {1, 1, {50, 0}, 0, 0},  {1, 1, {99, 0}, 1, 100}, {1, 1, {120, 0}, 1, 120},
        {0, 1, {50, 0}, 1, 50}, {1, 0, {50, 0}, 1, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.batching << c.orderBySource << " at " << c.given.sec);
        // Drops lines of earlier cases, so the time stamp message checked below must come from
        // this one.
        logtest::clearCaptured();
        Creation cr(TypeSizes{2, 12, 100, 20});
        cr.property.batchEnabled = c.batching;
        cr.property.batchMaxSamples = 4;
        cr.property.batchMaxDataBytes = 1000;
        cr.property.destinationOrderKind = c.orderBySource;
        cr.property.destinationOrderScope = 1;
        cr.property.sourceTimestampTolerance = {1, 0};
        // The real operation is saved before the slot is replaced, and the slot is replaced before
        // the driver is created, so every registration the driver makes passes through the
        // recorder.
        g_realRegister = plugin_->registerInstance;
        plugin_->registerInstance = whdtest::generic(recordRegister);
        g_registeredAt = {};
        PRESWriterHistoryDriver *d = make(cr);
        ASSERT_NE(d, nullptr);
        // Sets the writer's reference time directly, standing in for an earlier sample written at
        // 100. This needs the created driver.
        d->lastSourceTimestamp = {100, 0};
        const unsigned char sample[6] = {3, 0, 0, 0, 0, 0};
        uint32_t reason = 0;
        MIGRtpsKeyHash handle{};
        EXPECT_EQ(PRESWriterHistoryDriver_registerInstance(d, &reason, &handle, (void *)sample, nullptr, &c.given,
                                                           &kNow, nullptr),
                  c.registered);
        PRESWriterHistoryDriverInstance *instance = nullptr;
        // Asks the history itself whether the instance exists, independently of what
        // registerInstance returned.
        const bool known = PRESWriterHistoryDriver_getInstance(d, sample, nullptr, &instance, 1, nullptr) == 1;
        if (c.registered) {
            ASSERT_TRUE(known);
            EXPECT_EQ(g_registeredAt.sec, c.storedSec);
        } else {
            EXPECT_FALSE(known);
            EXPECT_EQ(reason, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_ORDER);
            EXPECT_TRUE(logged("timestamp order"));
        }
        destroy(d);
        // Restored in every pass, because the next one saves this slot again. If the recorder were
        // still there, g_realRegister would point at recordRegister, which would then call itself
        // without end.
        plugin_->registerInstance = g_realRegister;
    }
}

} // namespace
