/* Instance-state response records: update-data copies with and without key
 * hashes, responses initialised under each allocation setting, deep copies
 * that add and drop sequences, and the failure paths of the copies. */
#include <gtest/gtest.h>

#include <string.h>

#include "support/AllocFailureWalk.h"
#include "writer_history/common/InstanceStateData.h"

namespace {

// The tests below show what the settings do: a zero in the second place leaves the three sequences
// of a response null, and a zero in the third reuses storage that is already there.
const struct TypeAllocationParams kAllocateAll = {1, 1, 1};
const struct TypeAllocationParams kNoOptionals = {1, 0, 1};
const struct TypeDeallocationParams kDeleteAll = {1, 1};

// Returns a heap key hash whose bytes all equal fill, so a test can recognise it by value. The
// caller owns it and either frees it or hands it to an update datum.
ZEPH_WriterHistory_KeyHashValue *newKeyHash(uint8_t fill)
{
    ZEPH_WriterHistory_KeyHashValue *key = nullptr;
    EXPECT_TRUE(ORXOsapiHeap_allocateStructure(&key, ZEPH_WriterHistory_KeyHashValue));
    memset(key->value, fill, sizeof(key->value));
    return key;
}

/* Appends an update datum (with a key hash when fill is non-zero). */
void append(ZEPH_WriterHistory_InstanceUpdateDataSeq *seq, int32_t snLow, uint8_t fill)
{
    const int32_t n = ZEPH_WriterHistory_InstanceUpdateDataSeq_get_length(seq);
    // Raises the length by one and asks for some spare room: an empty sequence gets length 1 and
    // maximum 4. A failing ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(ZEPH_WriterHistory_InstanceUpdateDataSeq_ensure_length(seq, n + 1, n + 4));
    // The reference is taken after the sequence has grown, because growing may move the elements.
    ZEPH_WriterHistory_InstanceUpdateData *e = ZEPH_WriterHistory_InstanceUpdateDataSeq_get_reference(seq, n);
    e->snLow = (uint32_t)snLow;
    e->timeSeconds = snLow * 10;
    if (fill != 0) {
        ZEPH_WriterHistory_KeyHashValue *key = newKeyHash(fill);
        // The slot may already hold a key hash. It is freed before the pointer is overwritten, as
        // nothing else would refer to it afterwards.
        if (e->keyHash != nullptr) ORXOsapiHeap_freeStructure(e->keyHash);
        e->keyHash = key;
    }
}

TEST(InstanceUpdateData, CopyAddsReplacesAndDropsTheKeyHash)
{
    // Each field has its own value (5, 6, 7, 8), so a copy that mixed up two fields would show.
    ZEPH_WriterHistory_InstanceUpdateData source = {newKeyHash(0xAB), 5, 6u, 7, 8u};
    ZEPH_WriterHistory_InstanceUpdateData destination = {nullptr, 0, 0u, 0, 0u};
    ASSERT_EQ(ZEPH_WriterHistory_InstanceUpdateData_copy(&destination, &source), 1);
    ASSERT_NE(destination.keyHash, nullptr);
    // Different pointers with equal bytes prove a deep copy, which lets the source's hash be freed
    // below without touching the destination.
    EXPECT_NE(destination.keyHash, source.keyHash);
    EXPECT_EQ(memcmp(destination.keyHash, source.keyHash, 16), 0);
    EXPECT_EQ(destination.timeSeconds, 5);
    EXPECT_EQ(destination.timeFraction, 6u);
    EXPECT_EQ(destination.snHigh, 7);
    EXPECT_EQ(destination.snLow, 8u);

    /* A source without key hash frees the destination's. */
    ORXOsapiHeap_freeStructure(source.keyHash);
    // The pointer is cleared because the copy decides by it whether there is a key hash; a stale
    // one would be read after the free.
    source.keyHash = nullptr;
    source.snLow = 9;
    ASSERT_EQ(ZEPH_WriterHistory_InstanceUpdateData_copy(&destination, &source), 1);
    // The copy has released the destination's hash and the source's was freed by hand, so nothing
    // is left to clean up at the end of the test.
    EXPECT_EQ(destination.keyHash, nullptr);
    EXPECT_EQ(destination.snLow, 9u);

    // A null on either side is refused with 0.
    EXPECT_EQ(ZEPH_WriterHistory_InstanceUpdateData_copy(nullptr, &source), 0);
    EXPECT_EQ(ZEPH_WriterHistory_InstanceUpdateData_copy(&destination, nullptr), 0);
}

TEST(InstanceStateDataResponse, InitialisationUnderEachAllocationSetting)
{
    ZEPH_WriterHistory_InstanceStateDataResponse response;
    // Filling the response with a non-zero pattern shows that initialisation writes every field
    // checked below and does not rely on cleared memory.
    memset(&response, 0x5A, sizeof(response));
    /* Without optional members, as the history does for a new response. */
    ASSERT_EQ(ZEPH_WriterHistory_InstanceStateDataResponse_initialize_w_params(&response, &kNoOptionals), 1);
    EXPECT_EQ(response.aliveInstances, nullptr);
    EXPECT_EQ(response.disposedInstances, nullptr);
    EXPECT_EQ(response.unregisteredInstances, nullptr);
    EXPECT_EQ(response.driverValue1, 0);
    EXPECT_EQ(response.driverValue2, 0);
    EXPECT_EQ(response.driverValue32, 0);
    EXPECT_EQ(response.driverValue128[15], 0);
    EXPECT_EQ(response.fullResponse, 0);

    // Initialising the same response again loses nothing here, since the first round left all
    // three sequences null.
    ASSERT_EQ(ZEPH_WriterHistory_InstanceStateDataResponse_initialize_w_params(&response, &kAllocateAll), 1);
    ASSERT_NE(response.aliveInstances, nullptr);
    ASSERT_NE(response.disposedInstances, nullptr);
    ASSERT_NE(response.unregisteredInstances, nullptr);
    EXPECT_EQ(ZEPH_WriterHistory_InstanceUpdateDataSeq_get_maximum(response.aliveInstances), 0);
    // Puts one datum with a key hash into the sequence, so that the reuse below has something to
    // empty.
    append(response.aliveInstances, 1, 0x11);

    /* Reusing storage: the sequences are kept and emptied. */
    const struct TypeAllocationParams reuse = {1, 1, 0};
    // Remembered to tell a kept sequence from one that was freed and allocated again.
    ZEPH_WriterHistory_InstanceUpdateDataSeq *alive = response.aliveInstances;
    ASSERT_EQ(ZEPH_WriterHistory_InstanceStateDataResponse_initialize_w_params(&response, &reuse), 1);
    EXPECT_EQ(response.aliveInstances, alive);
    EXPECT_EQ(ZEPH_WriterHistory_InstanceUpdateDataSeq_get_length(response.aliveInstances), 0);

    // Releases the sequences and nulls their pointers, which makes the later calls on the same
    // response harmless.
    ZEPH_WriterHistory_InstanceStateDataResponse_finalize_w_params(&response, &kDeleteAll);
    EXPECT_EQ(response.aliveInstances, nullptr);
    EXPECT_EQ(response.disposedInstances, nullptr);
    // Null parameters make initialisation fail with 0, while finalize accepts them.
    EXPECT_EQ(ZEPH_WriterHistory_InstanceStateDataResponse_initialize_w_params(&response, nullptr), 0);
    ZEPH_WriterHistory_InstanceStateDataResponse_finalize_w_params(&response, nullptr);
}

// Source and destination start with opposite contents: the source has only alive instances, the
// destination has all three sequences and a disposed instance. One copy therefore has to fill,
// drop and keep null at once.
TEST(InstanceStateDataResponse, DeepCopyAddsAndDropsSequences)
{
    ZEPH_WriterHistory_InstanceStateDataResponse source, destination;
    ASSERT_EQ(ZEPH_WriterHistory_InstanceStateDataResponse_initialize_w_params(&source, &kNoOptionals), 1);
    ASSERT_EQ(ZEPH_WriterHistory_InstanceStateDataResponse_initialize_w_params(&destination, &kAllocateAll), 1);
    append(destination.disposedInstances, 40, 0x44);
    source.aliveInstances = nullptr;
    ASSERT_TRUE(ORXOsapiHeap_allocateStructure(&source.aliveInstances, ZEPH_WriterHistory_InstanceUpdateDataSeq));
    // The structure comes straight from the heap, so it must be initialised as an empty sequence
    // before append asks for its length.
    ASSERT_TRUE(ZEPH_WriterHistory_InstanceUpdateDataSeq_initialize(source.aliveInstances));
    append(source.aliveInstances, 1, 0x11);
    // A fill of zero appends a datum without key hash, so the copy meets both kinds within one
    // sequence.
    append(source.aliveInstances, 2, 0);
    source.driverValue1 = 0x0102030405060708;
    source.driverValue2 = -2;
    source.driverValue32 = 33;
    source.driverValue128[3] = 0x77;
    source.fullResponse = 1;

    ASSERT_EQ(ZEPH_WriterHistory_InstanceStateDataResponse_copy(&destination, &source), 1);
    /* The disposed sequence the source lacks is gone; alive is a deep copy. */
    EXPECT_EQ(destination.disposedInstances, nullptr);
    EXPECT_EQ(destination.unregisteredInstances, nullptr);
    ASSERT_NE(destination.aliveInstances, nullptr);
    ASSERT_EQ(ZEPH_WriterHistory_InstanceUpdateDataSeq_get_length(destination.aliveInstances), 2);
    ZEPH_WriterHistory_InstanceUpdateData *first =
        ZEPH_WriterHistory_InstanceUpdateDataSeq_get_reference(destination.aliveInstances, 0);
    ZEPH_WriterHistory_InstanceUpdateData *second =
        ZEPH_WriterHistory_InstanceUpdateDataSeq_get_reference(destination.aliveInstances, 1);
    ASSERT_NE(first->keyHash, nullptr);
    // The key hashes are duplicated too, not just the elements. Otherwise finalizing both
    // responses below would free the same hash twice.
    EXPECT_NE(first->keyHash,
              ZEPH_WriterHistory_InstanceUpdateDataSeq_get_reference(source.aliveInstances, 0)->keyHash);
    EXPECT_EQ(first->keyHash->value[0], 0x11);
    EXPECT_EQ(second->keyHash, nullptr);
    EXPECT_EQ(second->snLow, 2u);
    EXPECT_EQ(destination.driverValue1, 0x0102030405060708) << "the answering writer's GUID";
    EXPECT_EQ(destination.driverValue2, -2);
    EXPECT_EQ(destination.driverValue32, 33);
    EXPECT_EQ(destination.driverValue128[3], 0x77);
    EXPECT_EQ(destination.fullResponse, 1);

    EXPECT_EQ(ZEPH_WriterHistory_InstanceStateDataResponse_copy(nullptr, &source), 0);
    EXPECT_EQ(ZEPH_WriterHistory_InstanceStateDataResponse_copy(&destination, nullptr), 0);
    // Each response owns its sequences and hashes alone, so both are finalized and the order does
    // not matter.
    ZEPH_WriterHistory_InstanceStateDataResponse_finalize_w_params(&source, &kDeleteAll);
    ZEPH_WriterHistory_InstanceStateDataResponse_finalize_w_params(&destination, &kDeleteAll);
}

TEST(InstanceStateDataResponse, FailedAllocationsLeaveNothingBehind)
{
    ZEPH_WriterHistory_InstanceStateDataResponse source;
    // The source is built before the walk starts, so its allocations always succeed and only those
    // of the destination are put to the test.
    ASSERT_EQ(ZEPH_WriterHistory_InstanceStateDataResponse_initialize_w_params(&source, &kAllocateAll), 1);
    append(source.aliveInstances, 1, 0x11);
    append(source.unregisteredInstances, 3, 0x33);
    const allocwalk::Result r = allocwalk::walk([&] {
        ZEPH_WriterHistory_InstanceStateDataResponse destination;
        // Cleared so that the finalize below finds null pointers, not stack garbage, wherever
        // initialisation stopped.
        memset(&destination, 0, sizeof(destination));
        // The copy runs only if initialisation succeeded, so a run can fail either with a partly
        // built destination or in the middle of the deep copy.
        const bool built =
            ZEPH_WriterHistory_InstanceStateDataResponse_initialize_w_params(&destination, &kAllocateAll) &&
            ZEPH_WriterHistory_InstanceStateDataResponse_copy(&destination, &source);
        // Called whether or not the build succeeded, as a partly filled destination may already
        // own sequences and key hashes.
        ZEPH_WriterHistory_InstanceStateDataResponse_finalize_w_params(&destination, &kDeleteAll);
        return built;
    });
    EXPECT_TRUE(r.completed);
    ZEPH_WriterHistory_InstanceStateDataResponse_finalize_w_params(&source, &kDeleteAll);
}

} // namespace
