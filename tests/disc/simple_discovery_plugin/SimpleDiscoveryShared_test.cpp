/* The pieces every simple discovery plug-in shares: the cookie values and
 * their order, the default property, the rejected-sample reason texts and
 * the participant state type's key operations. */
#include <gtest/gtest.h>

#include <string.h>

#include "disc/simple_discovery_plugin/ParticipantStatePlugin.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryBasePlugin.h"
#include "xcdr/stream/Stream.h"

namespace {

// Both values are built from one GUID and differ in the index alone, so the ordering checks at the
// end depend on the octets after the GUID.
TEST(SimpleDiscoveryCookie, ValueIsGuidThenIndexThenZerosAndCompareOrdersBytes)
{
    const MIGRtpsGuid guid = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000001C1u};
    unsigned char base[DISC_COOKIE_VALUE_SIZE];
    unsigned char own[DISC_COOKIE_VALUE_SIZE];
    DISCSimpleParticipantDiscoveryBasePlugin_makeCookieValue(base, &guid,
                                                             DISC_SIMPLE_PARTICIPANT_DISCOVERY_BASE_COOKIE_INDEX);
    DISCSimpleParticipantDiscoveryBasePlugin_makeCookieValue(own, &guid,
                                                             DISC_SIMPLE_PARTICIPANT_DISCOVERY_PLUGIN_COOKIE_INDEX);
    // The GUID is expected exactly as it lies in memory, with no conversion to wire order.
    EXPECT_EQ(memcmp(base, &guid, sizeof(guid)), 0);
    // The index octets fall inside this range too, so the check holds only while the base index is
    // zero.
    for (size_t i = sizeof(guid); i < sizeof(base); ++i) EXPECT_EQ(base[i], 0) << i;
    EXPECT_EQ(DISCSimpleDiscoveryPluginPDFListener_compare(nullptr, nullptr, base, base), 0);
    // The first 16 octets are equal, so the index decides: the base cookie sorts before the
    // plug-in's own, and swapping the arguments flips the sign.
    EXPECT_LT(DISCSimpleDiscoveryPluginPDFListener_compare(nullptr, nullptr, base, own), 0);
    EXPECT_GT(DISCSimpleDiscoveryPluginPDFListener_compare(nullptr, nullptr, own, base), 0);
}

} // namespace

namespace {

// The octets within each of the first three GUID words differ, and so do the two GUIDs, so a
// swapped byte order or an exchange of local and remote shows up in the comparisons.
const DISCParticipantState kState = {DISC_PARTICIPANT_STATE_ACCEPTED,
                                     {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000001C1u},
                                     {0x11121314u, 0x15161718u, 0x191A1B1Cu, 0x000001C1u}};

// The stream works directly on the caller's buffer, which must outlive it. Callers subtract the
// buffer's start from the cursor to get the octets written.
ORXCdrStream streamOver(char *buffer, uint32_t size)
{
    ORXCdrStream s;
    memset(&s, 0, sizeof(s));
    ORXXCdrStream_initWithBuffer(&s, buffer, size);
    return s;
}

/* The sample's wire form in each byte order: the state word follows the
 * encapsulation, the GUIDs are big-endian words either way; it reads back
 * whole, and its key hash is the remote GUID's 16 octets. */
TEST(ParticipantStateType, RoundTripsInBothByteOrders)
{
    // The low bit of the identifier selects the byte order: 0 and 10 are big-endian, 1 and 7
    // little-endian.
    for (uint16_t id : {(uint16_t)0, (uint16_t)1, (uint16_t)7, (uint16_t)10}) {
        SCOPED_TRACE(id);
        char buffer[64];
        memset(buffer, 0x5A, sizeof(buffer));
        ORXCdrStream out = streamOver(buffer, sizeof(buffer));
        DISCParticipantState sample = kState;
        // Four different octets make the order visible: the first one on the wire is 0x04 in
        // little-endian and 0x01 in big-endian.
        sample.state = 0x01020304;
        ASSERT_EQ(DISCParticipantStateTypePlugin_serialize(nullptr, &sample, &out, 1, id, 1, nullptr), 1);
        const uint32_t written = (uint32_t)(out.cursor - buffer);
        EXPECT_EQ(written, 4u + DISC_PARTICIPANT_STATE_SERIALIZED_SIZE);
        EXPECT_EQ(DISCParticipantStateTypePlugin_getSerializedSampleMaxSize(nullptr, 1, id, 0), written);
        const bool little = (id & 1u) != 0;
        EXPECT_EQ((uint8_t)buffer[4], little ? 0x04 : 0x01) << "the state word in the stream's order";
        // Offset 24 is 4 octets of encapsulation, 4 of state and 16 of the local GUID.
        EXPECT_EQ((uint8_t)buffer[24], 0x11) << "the remote GUID, most significant byte first";

        DISCParticipantState read;
        // Starting from zeros, a field that deserialize fails to fill makes the whole-struct
        // comparison fail.
        memset(&read, 0, sizeof(read));
        void *target = &read;
        // The stream ends at the last octet written, so reading back must not need anything beyond
        // it.
        ORXCdrStream in = streamOver(buffer, written);
        ASSERT_EQ(DISCParticipantStateTypePlugin_deserialize(nullptr, &target, nullptr, &in, 1, 1, nullptr), 1);
        EXPECT_EQ(memcmp(&read, &sample, sizeof(read)), 0);

        MIGRtpsKeyHash hash;
        // A fresh stream is needed because the hash is taken from the start of the sample,
        // encapsulation included.
        ORXCdrStream again = streamOver(buffer, written);
        ASSERT_EQ(DISCParticipantStateTypePlugin_serializedSampleToKeyHash(nullptr, &again, &hash, 1, nullptr), 1);
        EXPECT_EQ(hash.length, 16u);
        EXPECT_EQ(memcmp(hash.value, buffer + 24, 16), 0);
    }
}

// Refusal has to be all or nothing: a failed deserialize may not leave part of a sample in the
// target.
TEST(ParticipantStateType, RefusesUnknownEncapsulationsAndShortInput)
{
    char buffer[64];
    ORXCdrStream out = streamOver(buffer, sizeof(buffer));
    ASSERT_EQ(DISCParticipantStateTypePlugin_serialize(nullptr, &kState, &out, 1, 1, 1, nullptr), 1);
    const uint32_t whole = (uint32_t)(out.cursor - buffer);
    DISCParticipantState read = kState;
    read.state = 77;
    void *target = &read;
    /* Every cut of the sample fails and leaves the target as it was. */
    for (uint32_t length = 0; length < whole; ++length) {
        // Cuts of 0 to 3 octets end inside the encapsulation. From 8 octets on the state word is
        // complete, yet it must not reach the target while a GUID is still short.
        ORXCdrStream in = streamOver(buffer, length);
        EXPECT_EQ(DISCParticipantStateTypePlugin_deserialize(nullptr, &target, nullptr, &in, 1, 1, nullptr), 0)
            << length;
        EXPECT_EQ(read.state, 77) << length;
    }
    for (uint16_t id : {(uint16_t)4, (uint16_t)5, (uint16_t)12, (uint16_t)0xFFFF}) {
        // The identifier is the first two octets, high octet first. The body behind it stays that
        // of a valid sample, and the stream has its full length, so the identifier is the reason
        // for the refusal.
        buffer[0] = (char)(id >> 8);
        buffer[1] = (char)id;
        ORXCdrStream in = streamOver(buffer, whole);
        EXPECT_EQ(DISCParticipantStateTypePlugin_deserialize(nullptr, &target, nullptr, &in, 1, 1, nullptr), 0) << id;
        ORXCdrStream refused = streamOver(buffer, sizeof(buffer));
        EXPECT_EQ(DISCParticipantStateTypePlugin_serialize(nullptr, &kState, &refused, 1, id, 1, nullptr), 0) << id;
    }
    /* No room for the body when writing either. */
    char tiny[20];
    // 20 octets hold the encapsulation and leave 16, too few for the 36-octet body.
    ORXCdrStream small = streamOver(tiny, sizeof(tiny));
    EXPECT_EQ(DISCParticipantStateTypePlugin_serialize(nullptr, &kState, &small, 1, 1, 1, nullptr), 0);
}

TEST(ParticipantStateType, KeyIsTheRemoteGuid)
{
    MIGRtpsGuid key;
    ASSERT_EQ(DISCParticipantStateTypePlugin_instanceToKey(nullptr, &key, &kState), 1);
    EXPECT_EQ(memcmp(&key, &kState.remoteParticipantGuid, sizeof(key)), 0);
    DISCParticipantState sample;
    // The filler proves that keyToInstance overwrites the state and clears the local GUID, neither
    // of which the key carries.
    memset(&sample, 0x33, sizeof(sample));
    ASSERT_EQ(DISCParticipantStateTypePlugin_keyToInstance(nullptr, &sample, &key), 1);
    EXPECT_EQ(sample.state, DISC_PARTICIPANT_STATE_FROM_KEY);
    const MIGRtpsGuid zero = {0, 0, 0, 0};
    EXPECT_EQ(memcmp(&sample.localParticipantGuid, &zero, sizeof(zero)), 0);

    char buffer[32];
    ORXCdrStream out = streamOver(buffer, sizeof(buffer));
    ASSERT_EQ(DISCParticipantStateTypePlugin_serializeKey(nullptr, &kState, &out, 1, 0, 1, nullptr), 1);
    // For the key the maximum size is also the exact one, since a GUID has a fixed length.
    EXPECT_EQ((uint32_t)(out.cursor - buffer),
              DISCParticipantStateTypePlugin_getSerializedKeyMaxSize(nullptr, 1, 0, 0));
    DISCParticipantState fromKey;
    void *target = &fromKey;
    ORXCdrStream in = streamOver(buffer, (uint32_t)(out.cursor - buffer));
    ASSERT_EQ(DISCParticipantStateTypePlugin_deserializeKey(nullptr, &target, nullptr, &in, 1, 1, nullptr), 1);
    // The target was never initialised, so the comparison is limited to the remote GUID, the part
    // a key supplies.
    EXPECT_EQ(memcmp(&fromKey.remoteParticipantGuid, &kState.remoteParticipantGuid, sizeof(MIGRtpsGuid)), 0);

    /* Without the header, from an odd position: padding to 4 first. */
    EXPECT_EQ(DISCParticipantStateTypePlugin_getSerializedSampleMaxSize(nullptr, 0, 0, 1), 3u + 36u);
    // Position 4 is already aligned, so the key costs its 16 octets and no padding, whereas
    // position 1 above needs 3 to reach 4.
    EXPECT_EQ(DISCParticipantStateTypePlugin_getSerializedKeyMaxSize(nullptr, 0, 0, 4), 16u);
}

// The same slot must come back whichever argument is passed, so callers share one plug-in through
// it.
TEST(ParticipantStateType, OneProcessWidePlugin)
{
    PRESTypePlugin **slot = DISCParticipantStateTypePlugin_assert(1);
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(*slot, nullptr);
    EXPECT_EQ(DISCParticipantStateTypePlugin_assert(1), slot);
    EXPECT_EQ(DISCParticipantStateTypePlugin_assert(0), slot);
    EXPECT_EQ((*slot)->typePluginKind, PRES_TYPEPLUGIN_KIND_DEFAULT);
    EXPECT_EQ((*slot)->getKeyKind(), 2);
}

} // namespace
