// The entries of remote readers and writers in an endpoint's discovery
// snapshot, against golden texts: measure equals write, incompatibility
// texts, escaped remote names, a buffer one character short.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "pres/psService/access/PsRemoteEndpointSnapshot.h"

namespace {

const std::string SEPARATOR = "\n----------------------------------------------------------------------------\n";

ORXNetioLocator udp(uint32_t port)
{
    ORXNetioLocator l;
    ORXNetioLocator_initialize(&l);
    l.kind = 1;
    l.address[12] = 127;
    l.address[15] = 1;
    l.port = port;
    return l;
}

PRESUnmatchReason reasonOf(int32_t kind, std::vector<int> offeredIndexes = {}, std::vector<int> requestedIndexes = {})
{
    PRESUnmatchReason r;
    memset(&r, 0, sizeof(r));
    r.kind = kind;
    for (int i : offeredIndexes) r.offered.policies[i].count = 1;
    for (int i : requestedIndexes) r.requested.policies[i].count = 2;
    return r;
}

/* Measures, then writes into exactly the measured room. */
std::string readerEntry(const MIGRtpsGuid &guid, const char *name, const char *partition,
                        const PRESRemoteEndpointLocators *unicast, const ORXNetioLocator *multicast, const char *status,
                        const PRESUnmatchReason *reason)
{
    uint64_t length = 0;
    EXPECT_EQ(PRESPsWriter_getStringRemoteReaderDiscoverySnapshot(nullptr, &length, &guid, name, partition, unicast,
                                                                  multicast, status, reason),
              PRES_RETURN_OK);
    std::vector<char> buffer(length + 1, '\0');
    uint64_t capacity = length;
    EXPECT_EQ(PRESPsWriter_getStringRemoteReaderDiscoverySnapshot(buffer.data(), &capacity, &guid, name, partition,
                                                                  unicast, multicast, status, reason),
              PRES_RETURN_OK);
    EXPECT_EQ(strlen(buffer.data()), length);
    return buffer.data();
}

const MIGRtpsGuid GUID = {0x01020304u, 0xA, 0xB, 0x00000107u};
const std::string GUID_TEXT = "guid=\"0x01020304,0x0000000A,0x0000000B:0x00000107\" ";

TEST(PsRemoteEndpointSnapshot, MatchedRemoteReaderWithLocators)
{
    const ORXNetioLocator unicast[2] = {udp(7410), udp(7411)};
    const PRESRemoteEndpointLocators list = {2, unicast};
    const ORXNetioLocator multicast = udp(7400);
    EXPECT_EQ(readerEntry(GUID, "Reader", "", &list, &multicast, "ALIVE", nullptr),
              GUID_TEXT + "name=\"Reader\" unicastLocators=\"udpv4://127.0.0.1:7410 udpv4://127.0.0.1:7411\" " +
                  "multicastLocators=\"udpv4://127.0.0.1:7400\" status=\"ALIVE\" " + SEPARATOR);
    EXPECT_EQ(GUID_TEXT.size(), 51u);
}

TEST(PsRemoteEndpointSnapshot, UnmatchedEndpointsNameTheirReason)
{
    struct Case {
        PRESUnmatchReason reason;
        const char *text;
    };
    const Case cases[] = {
        {reasonOf(PRES_UNMATCH_REASON_OFFERED_INCOMPATIBLE_QOS, {0, 4}), "Reliability QoS,Durability QoS"},
        {reasonOf(PRES_UNMATCH_REASON_OFFERED_INCOMPATIBLE_QOS, {4}, {0}), "Durability QoS"},
        {reasonOf(PRES_UNMATCH_REASON_REQUESTED_INCOMPATIBLE_QOS, {0}, {8}), "Data Representation QoS"},
        {reasonOf(PRES_UNMATCH_REASON_OFFERED_INCOMPATIBLE_QOS), ""},
        {reasonOf(PRES_UNMATCH_REASON_SECURITY), "Security"},
        {reasonOf(PRES_UNMATCH_REASON_TYPES_PENDING), "Types Pending"},
        {reasonOf(PRES_UNMATCH_REASON_TYPE_MISMATCH), "Type Mismatch"},
        {reasonOf(PRES_UNMATCH_REASON_UNKNOWN), "Unknown"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(readerEntry(GUID, nullptr, "P", nullptr, nullptr, nullptr, &c.reason),
                  GUID_TEXT + "subscriber_partitions=\"P\" incompatibility=\"" + c.text + "\" " + SEPARATOR);
    }
    const PRESUnmatchReason bad = reasonOf(6);
    uint64_t length = 0;
    EXPECT_EQ(PRESPsWriter_getStringRemoteReaderDiscoverySnapshot(nullptr, &length, &GUID, nullptr, nullptr, nullptr,
                                                                  nullptr, nullptr, &bad),
              PRES_RETURN_ERROR);

    /* A remote writer whose type is still being resolved. */
    const PRESUnmatchReason pending = reasonOf(PRES_UNMATCH_REASON_TYPES_PENDING);
    char buffer[256] = "";
    uint64_t capacity = sizeof(buffer) - 1;
    ASSERT_EQ(PRESPsReader_getStringRemoteWriterDiscoverySnapshot(buffer, &capacity, &GUID, "W", "X,Y", nullptr,
                                                                  nullptr, &pending),
              PRES_RETURN_OK);
    EXPECT_EQ(std::string(buffer), GUID_TEXT +
                                       "name=\"W\" publisher_partitions=\"X,Y\" incompatibility=\"Types "
                                       "Pending\" " +
                                       SEPARATOR);
}

TEST(PsRemoteEndpointSnapshot, RemoteNamesAreEscaped)
{
    EXPECT_EQ(readerEntry(GUID, "R\" status=\"ALIVE", nullptr, nullptr, nullptr, nullptr, nullptr),
              GUID_TEXT + "name=\"R\\\" status=\\\"ALIVE\" " + SEPARATOR);
}

TEST(PsRemoteEndpointSnapshot, ABufferOneCharacterShortKeepsWhatFitted)
{
    uint64_t length = 0;
    ASSERT_EQ(PRESPsWriter_getStringRemoteReaderDiscoverySnapshot(nullptr, &length, &GUID, "N", nullptr, nullptr,
                                                                  nullptr, "ALIVE", nullptr),
              PRES_RETURN_OK);
    std::vector<char> buffer(length + 1, '\0');
    uint64_t shorter = length - 1;
    EXPECT_EQ(PRESPsWriter_getStringRemoteReaderDiscoverySnapshot(buffer.data(), &shorter, &GUID, "N", nullptr, nullptr,
                                                                  nullptr, "ALIVE", nullptr),
              PRES_RETURN_OUT_OF_RESOURCES);
    EXPECT_EQ(std::string(buffer.data()), GUID_TEXT + "name=\"N\" status=\"ALIVE\" ");

    uint64_t empty = 0;
    ASSERT_EQ(PRESPsReaderWriter_getStringEmptyDiscoverySnapshot(nullptr, &empty), PRES_RETURN_OK);
    EXPECT_EQ(empty, 85u);
    char text[86] = "";
    uint64_t capacity = 85;
    ASSERT_EQ(PRESPsReaderWriter_getStringEmptyDiscoverySnapshot(text, &capacity), PRES_RETURN_OK);
    EXPECT_EQ(std::string(text), "(Empty)" + SEPARATOR);
}

TEST(PsRemoteEndpointSnapshot, PolicyNamesThatDoNotFitAreRefused)
{
    PRESUnmatchPolicyCount policies[PRES_UNMATCH_POLICY_COUNT] = {};
    for (PRESUnmatchPolicyCount &p : policies) p.count = 1;
    char text[PRES_UNMATCH_REASON_TEXT_MAX];
    ASSERT_EQ(PRESPsReaderWriter_incompatibleQosNamesToString(policies, text, sizeof(text)), PRES_RETURN_OK);
    EXPECT_EQ(std::string(text), "Reliability QoS,Ownership QoS,Presentation QoS,Liveliness QoS,Durability QoS,"
                                 "Deadline QoS,Latency Budget QoS,Destination Order QoS,Data Representation QoS");
    char small[20];
    EXPECT_EQ(PRESPsReaderWriter_incompatibleQosNamesToString(policies, small, sizeof(small)),
              PRES_RETURN_OUT_OF_RESOURCES);
}

} // namespace
