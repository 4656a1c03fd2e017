/*
 * Tests the serialized form of a type together with the types it depends on: a list of pairs, each
 * an identifier with a hash and the TypeObject it stands for. The bytes come either from a record
 * in the table or directly from a TypeObject holder, and are read back into a container that is
 * compared with its source and verified. Reading and verifying are separate steps: the reader
 * refuses malformed bytes, while only the verification notices a hash that does not belong to its
 * TypeObject. Heap block counts show that reading again into a used container, or failing to,
 * leaks nothing.
 */
#include "pres/topicType/SerializedTypeContainer.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "osapi/memory/Heap.h"
#include "xcdr/infrastructure/String.h"
#include "pres/topicType/TopicTypeTestSupport.h"

namespace {

using topictypetest::structOf;
using topictypetest::TypeCodeOwner;

using tcb::longType;

// Puts the value together byte by byte, so the result does not depend on the host's byte order or
// alignment: 2C 01 00 00 gives 300. The casts come before the shifts because a top byte of 0x80 or
// more would overflow a signed int.
uint32_t le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Owns a pair sequence for the length of a scope. Copying is disabled because two copies would
// finalize the same storage.
struct Container {
    DDS_XTypes_TypeIdentifierTypeObjectPairSeq pairs;
    Container() { EXPECT_TRUE(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_initialize(&pairs)); }
    ~Container() { DDS_XTypes_TypeIdentifierTypeObjectPairSeq_finalize(&pairs); }
    Container(const Container &) = delete;
    Container &operator=(const Container &) = delete;
    int32_t length() { return DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(&pairs); }
    // Points into the sequence, so the result must not be kept across another read into this
    // container or past its end.
    DDS_XTypes_TypeIdentifierTypeObjectPair *at(int32_t i)
    {
        return DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(&pairs, i);
    }
};

// Takes over the buffer that a serialize call hands out and releases it with the matching aligned
// free. A null pointer means that nothing is owned.
struct Bytes {
    uint8_t *data = nullptr;
    uint32_t length = 0;
    ~Bytes()
    {
        if (data != nullptr) {
            ORXOsapiHeap_freeBufferAligned(data);
        }
    }
};

class SerializedTypeContainerTest : public topictypetest::TypeObjectV2TableFixture {
protected:
    void TearDown() override
    {
        for (ORXXCdrTypeObjectV2 *h : holders_) {
            ORXXCdrTypeObjectV2_delete(h);
        }
        TypeObjectV2TableFixture::TearDown();
    }
    // Holders are collected here rather than deleted in the tests, because a failing ASSERT leaves
    // the test body early while TearDown still runs.
    std::vector<ORXXCdrTypeObjectV2 *> holders_;
};

TEST_F(SerializedTypeContainerTest, aTypeWithoutDependenciesIsHeaderCountAndOnePair)
{
    TypeCodeOwner tc(structOf("Flat", {{"v", longType()}}));
    VRAKWeakReference c, m;
    holders_.push_back(registerType(tc.tc, &c, &m));
    Bytes bytes;
    ASSERT_EQ(PRESTypeObjectV2_serializeFromWeakReference(&table_, &c, &bytes.data, &bytes.length, worker_), 1);
    // The smallest possible start: 4 bytes of DHEADER, 4 of pair count, then an identifier of 1
    // discriminator byte and 14 hash bytes, 23 in all.
    ASSERT_GE(bytes.length, 8u + 15u);
    EXPECT_EQ(le32(bytes.data), bytes.length - 4) << "DHEADER: the bytes after it";
    EXPECT_EQ(le32(bytes.data + 4), 1u) << "one pair";
    EXPECT_EQ(bytes.data[8], DDS_XTypes_EK_COMPLETE);
    EXPECT_EQ(memcmp(bytes.data + 9, holders_[0]->complete.typeIdentifier._u.equivalence_hash, 14), 0);
    /* The TypeObject union: DHEADER aligned to 4 (after 1 + 14 bytes), then
     * its discriminator. */
    EXPECT_EQ(le32(bytes.data + 24), bytes.length - 28);
    // The identifier ends at 8 + 15 = 23, alignment moves the union's DHEADER to 24, and its 4
    // bytes put the discriminator at 28.
    EXPECT_EQ(bytes.data[28], DDS_XTypes_EK_COMPLETE);
}

TEST_F(SerializedTypeContainerTest, aTypeAndItsDependenciesRoundTripAndTheirHashesMatch)
{
    // Inner is used by two members with the same structure, so both uses have the same hash and
    // must share one pair.
    TypeCodeOwner tc(structOf("Outer", {{"a", structOf("Inner", {{"v", longType()}})},
                                        {"b", structOf("Leaf", {{"x", longType()}})},
                                        {"c", structOf("Inner", {{"v", longType()}})}}));
    VRAKWeakReference c, m;
    holders_.push_back(registerType(tc.tc, &c, &m));
    Container fromTable;
    ASSERT_EQ(PRESParticipant_getTypeObjectV2Container(&table_, &c, &fromTable.pairs, worker_), 1);
    ASSERT_EQ(fromTable.length(), 3) << "Outer, then Inner and Leaf once each";
    // The top-level type comes first whatever its hash; the dependencies follow in ascending hash
    // order. The strict comparison also rules out a duplicate.
    EXPECT_LT(memcmp(fromTable.at(1)->type_identifier._u.equivalence_hash,
                     fromTable.at(2)->type_identifier._u.equivalence_hash, 14),
              0);
    // Receives the index of the pair that fails verification; -1 is no valid index, so it shows
    // that none was reported.
    int32_t bad = -1;
    EXPECT_EQ(PRESTypeObjectV2_verifyContainer(&fromTable.pairs, &bad), 1) << bad;

    Bytes bytes;
    ASSERT_EQ(PRESTypeObjectV2_serializeContainer(&fromTable.pairs, &bytes.data, &bytes.length), 1);
    EXPECT_EQ(le32(bytes.data + 4), 3u);
    Container back;
    ASSERT_EQ(PRESTypeObjectV2_deserializeContainer(&back.pairs, bytes.length, bytes.data), 1);
    ASSERT_EQ(back.length(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        // Compares whole pairs, so the order, the identifiers and the TypeObjects must all survive
        // the round trip.
        EXPECT_TRUE(DDS_XTypes_TypeIdentifierTypeObjectPair_equals(back.at(i), fromTable.at(i))) << i;
    }
    EXPECT_EQ(PRESTypeObjectV2_verifyContainer(&back.pairs, &bad), 1) << bad;

    uint8_t hash[14];
    // The hash looked up through the record's reference must be the one that leads the container,
    // since a reader identifies the top-level type by its first pair.
    ASSERT_EQ(PRESParticipant_getTypeObjectV2EquivalenceHashFromWR(&table_, hash, &c, worker_), 1);
    EXPECT_EQ(memcmp(hash, back.at(0)->type_identifier._u.equivalence_hash, 14), 0);
}

TEST_F(SerializedTypeContainerTest, aHolderSerializesItsTopLevelThenItsLibrary)
{
    TypeCodeOwner tc(structOf("Outer", {{"a", structOf("Inner", {{"v", longType()}})}}));
    // Built straight from the TypeCode and never registered, so this path works without the table.
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc.tc, nullptr);
    ASSERT_NE(holder, nullptr);
    holders_.push_back(holder);
    Bytes bytes;
    ASSERT_EQ(PRESTypeObjectV2_serializeFromTypeObjectV2(holder, &bytes.data, &bytes.length), 1);
    Container back;
    ASSERT_EQ(PRESTypeObjectV2_deserializeContainer(&back.pairs, bytes.length, bytes.data), 1);
    ASSERT_EQ(back.length(), 2);
    // The order is the holder's own: its COMPLETE identifier first, then the elements of its
    // library.
    EXPECT_TRUE(DDS_XTypes_TypeIdentifier_equals(&back.at(0)->type_identifier, &holder->complete.typeIdentifier));
    EXPECT_TRUE(DDS_XTypes_TypeIdentifier_equals(
        &back.at(1)->type_identifier,
        &ORXXCdrLibraryElementSeq_get_reference(holder->completeLibrary, 0)->typeIdentifier));
    int32_t bad = -1;
    EXPECT_EQ(PRESTypeObjectV2_verifyContainer(&back.pairs, &bad), 1) << bad;
}

TEST_F(SerializedTypeContainerTest, refusesCutBytesAndPairsWhoseHashIsNotTheirTypeObjects)
{
    TypeCodeOwner tc(structOf("Outer", {{"a", structOf("Inner", {{"v", longType()}})}}));
    VRAKWeakReference c, m;
    holders_.push_back(registerType(tc.tc, &c, &m));
    Bytes bytes;
    ASSERT_EQ(PRESTypeObjectV2_serializeFromWeakReference(&table_, &c, &bytes.data, &bytes.length, worker_), 1);
    PRESLog_g_instrumentationMask = 0;
    // Tries every shorter length, from 0 to one byte less than the whole. Each must be refused and
    // must leave no partly read pairs behind.
    for (uint32_t cut = 0; cut < bytes.length; ++cut) {
        Container back;
        EXPECT_EQ(PRESTypeObjectV2_deserializeContainer(&back.pairs, cut, bytes.data), 0) << cut;
        EXPECT_EQ(back.length(), 0) << cut;
    }
    // Changes a copy, at offset 9: after the 8 header bytes and the identifier's discriminator.
    std::vector<uint8_t> forged(bytes.data, bytes.data + bytes.length);
    forged[9] ^= 0x01; /* the top-level identifier's first hash byte */
    Container back;
    // The altered bytes still read without error, because the reader does not compare hashes. Code
    // that takes pairs from elsewhere has to call the verification as well.
    ASSERT_EQ(PRESTypeObjectV2_deserializeContainer(&back.pairs, (uint32_t)forged.size(), forged.data()), 1);
    int32_t bad = -1;
    EXPECT_EQ(PRESTypeObjectV2_verifyContainer(&back.pairs, &bad), 0);
    // Names the altered pair, the first one.
    EXPECT_EQ(bad, 0);
}

/* The bytes of a type whose member carries a unit: its TypeObject holds
 * optional blocks (the member's builtin annotations and their unit). */
class ContainerReuseTest : public SerializedTypeContainerTest {
protected:
    void SetUp() override
    {
        SerializedTypeContainerTest::SetUp();
        TypeCodeOwner tc(
            structOf("Measured", {{"speed", longType()}, {"inner", structOf("Inner", {{"v", longType()}})}}));
        // The unit has to be set before the holder is created, since the TypeObject is built from
        // the TypeCode at that point.
        ORXXCdrString_replace(&tc.tc->members[0].annotations.unit, "m/s");
        ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc.tc, nullptr);
        ASSERT_NE(holder, nullptr);
        holders_.push_back(holder);
        ASSERT_EQ(PRESTypeObjectV2_serializeFromTypeObjectV2(holder, &bytes_.data, &bytes_.length), 1);
        const DDS_XTypes_CompleteStructMember *speed = DDS_XTypes_CompleteStructMemberSeq_get_reference(
            &holder->complete.typeObject->_u.complete._u.struct_type.member_seq, 0);
        // Without this block the leak checks would pass without testing anything. A fatal failure
        // in SetUp makes GoogleTest skip the test body.
        ASSERT_NE(speed->detail.ann_builtin, nullptr) << "the fixture needs an optional block";
    }
    // Two pairs, Measured and then Inner, read by each test into containers of its own.
    Bytes bytes_;
};

TEST_F(ContainerReuseTest, readingIntoAContainerInUseKeepsItsPairsAndLosesNoBlock)
{
    Container c;
    ASSERT_EQ(PRESTypeObjectV2_deserializeContainer(&c.pairs, bytes_.length, bytes_.data), 1);
    ASSERT_EQ(c.length(), 2);
    // Counted after the first read, when the container already holds its pairs. A later read that
    // replaced the optional block without freeing the old one would raise the count in every
    // round.
    const int64_t held = ORXOsapiHeap_getOutstandingBlockCount();
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(PRESTypeObjectV2_deserializeContainer(&c.pairs, bytes_.length, bytes_.data), 1) << round;
        EXPECT_EQ(ORXOsapiHeap_getOutstandingBlockCount(), held) << "round " << round;
    }
    const DDS_XTypes_CompleteStructMember *speed = DDS_XTypes_CompleteStructMemberSeq_get_reference(
        &c.at(0)->type_object._u.complete._u.struct_type.member_seq, 0);
    // A steady count could also mean that the block was dropped, so its content is checked too.
    ASSERT_NE(speed->detail.ann_builtin, nullptr);
    EXPECT_STREQ(speed->detail.ann_builtin->unit, "m/s");
    int32_t bad = -1;
    EXPECT_EQ(PRESTypeObjectV2_verifyContainer(&c.pairs, &bad), 1) << bad;
}

TEST_F(ContainerReuseTest, aRefusedReadIntoAContainerInUseFreesWhatItsPairsHeld)
{
    PRESLog_g_instrumentationMask = 0;
    Container c;
    // Counted with the container initialized but nothing read yet; each refused read must come
    // back to this number.
    const int64_t empty = ORXOsapiHeap_getOutstandingBlockCount();
    /* Cuts inside the second pair: the first is read before the fault. */
    for (const uint32_t cut : {bytes_.length - 1, bytes_.length - 8, bytes_.length / 2}) {
        // Filled again for each cut, because the refused read before it has emptied the container.
        ASSERT_EQ(PRESTypeObjectV2_deserializeContainer(&c.pairs, bytes_.length, bytes_.data), 1);
        EXPECT_EQ(PRESTypeObjectV2_deserializeContainer(&c.pairs, cut, bytes_.data), 0) << cut;
        EXPECT_EQ(c.length(), 0) << cut;
        // The storage itself is released, not just the length set to 0, so pairs kept for reuse
        // cannot hold on to blocks.
        EXPECT_EQ(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_maximum(&c.pairs), 0) << cut;
        EXPECT_EQ(ORXOsapiHeap_getOutstandingBlockCount(), empty) << cut;
    }
    /* The emptied container reads again. */
    ASSERT_EQ(PRESTypeObjectV2_deserializeContainer(&c.pairs, bytes_.length, bytes_.data), 1);
    EXPECT_EQ(c.length(), 2);
}

TEST_F(SerializedTypeContainerTest, aRecordWithoutTypeObjectOrAGoneRecordHandsOutNoBuffer)
{
    DDS_XTypes_TypeIdentifier announced;
    memset(&announced, 0, sizeof(announced));
    announced._d = DDS_XTypes_EK_MINIMAL;
    // A nonzero byte sets this identifier apart from the all-zero one below, so a MINIMAL record
    // is created for it, known by its hash alone and without a TypeObject.
    announced._u.equivalence_hash[0] = 7;
    PRESTypeObjectV2IdentifierAssertion minimal = {&announced, 0, -1, {}, 0, 0};
    DDS_XTypes_TypeIdentifier noComplete;
    memset(&noComplete, 0, sizeof(noComplete));
    noComplete._d = DDS_XTypes_EK_COMPLETE; /* all-zero hash: no COMPLETE record */
    PRESTypeObjectV2IdentifierAssertion complete = {&noComplete, 0, -1, {}, 0, 0};
    ASSERT_EQ(PRESTypeObjectV2Table_assertTypeIdentifiersI(&table_, &minimal, &complete, worker_), 1);
    PRESLog_g_instrumentationMask = 0;
    Bytes bytes;
    // A deliberately wrong, non-null pointer: if the failing call left it in place, the destructor
    // of Bytes would hand a stack address to the heap.
    bytes.data = reinterpret_cast<uint8_t *>(&bytes); /* must be reset */
    bytes.length = 5;
    EXPECT_EQ(PRESTypeObjectV2_serializeFromWeakReference(&table_, &minimal.typeObjectWR, &bytes.data, &bytes.length,
                                                          worker_),
              0);
    EXPECT_EQ(bytes.data, nullptr);
    EXPECT_EQ(bytes.length, 0u);
    // From here on the reference names a record that is gone, and serializing through it must fail
    // in the same way.
    ASSERT_EQ(PRESParticipant_removeTypeObjectV2(&table_, &minimal.typeObjectWR, worker_), 1);
    EXPECT_EQ(PRESTypeObjectV2_serializeFromWeakReference(&table_, &minimal.typeObjectWR, &bytes.data, &bytes.length,
                                                          worker_),
              0);
    EXPECT_EQ(bytes.data, nullptr);
}

} // namespace
