/* The service request sample's codec and the locator reachability body:
 * what one side writes the other reads back, and cut or oversized input
 * is refused without touching more than it may. */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "commend/BeParticipant.h"
#include "netio/common/LocatorInlineList.h"
#include "pres/locatorPing/LocatorPingChannel.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/protocol/PsInstanceStateRequest.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/serviceRequest/ServiceRequestSample.h"
#include "xcdr/stream/Stream.h"

namespace {

// Drives the service request sample's codec in plain memory, with no participant or socket. A
// report or an instance-state request becomes a sample, the sample passes through the serialize
// and deserialize helpers, and what was read back is turned into a report or request again and
// compared. The refusal tests spoil either the sample's fields or the serialized bytes, then check
// the return value and, where there is an output, the state it was left in.
const MIGRtpsGuid SENDER = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000001C1u};

/* A list as the locator ping channel hands it: each node followed by its
 * locator. */
struct ReportList {
    // The codec is handed only the list, so it has to reach each locator from its node's address.
    // Keep the locator directly behind the node.
    struct Entry {
        VRAKInlineListNode node;
        ORXNetioLocator locator;
    };
    // Sized once in the constructor and not grown afterwards: the list links point into this
    // storage, and a reallocation would leave them dangling. A copied ReportList would likewise
    // link to the original's entries.
    std::vector<Entry> entries;
    VRAKInlineList list;
    explicit ReportList(const std::vector<ORXNetioLocator> &locators) : entries(locators.size())
    {
        VRAKInlineList_init(&list);
        for (size_t i = 0; i < locators.size(); ++i) {
            memset(&entries[i], 0, sizeof(entries[i]));
            entries[i].locator = locators[i];
            // Adding at the back keeps the order of the vector, which the round-trip test compares
            // index by index.
            VRAKInlineList_addNodeToBackEA(&list, &entries[i].node);
        }
    }
};

/* Serializes sample with header id into buffer; the stream's length used. */
uint32_t serialize(const PRESServiceRequestSample &sample, char *buffer, uint32_t size, uint16_t id)
{
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, size);
    // 0 for a refusal cannot be mistaken for a success, because an accepted sample takes at least
    // the 4 bytes of its encapsulation header.
    if (!PRESServiceRequestSample_serialize(&sample, &stream, 1, id, 1)) return 0;
    return (uint32_t)(stream.cursor - stream.bufferStart);
}

// Expects the header, so the byte order comes from the buffer itself and callers pass no id. The
// length bounds the stream, so a caller cuts a sample short by passing less.
int32_t deserialize(PRESServiceRequestSample *sample, char *buffer, uint32_t length)
{
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, length);
    return PRESServiceRequestSample_deserialize(sample, &stream, 1, 1);
}

TEST(ServiceRequestSample, aReportCrossesTheWireWithItsLocatorsInOrderInBothByteOrders)
{
    const std::vector<ORXNetioLocator> locators = {beparticipant::udpv4Locator("127.0.0.1", 7410),
                                                   beparticipant::udpv4Locator("10.1.2.3", 7411)};
    ReportList list(locators);
    const MIGRtpsGuidPrefix remote = {9, 9, 9};
    const PRESLocatorReachabilityRequest request = {&SENDER, &remote, &list.list};
    PRESServiceRequestSample sample;
    PRESServiceRequestSample_initialize(&sample);
    // The body is built once, before the loop chooses an encapsulation, so both wire forms come
    // from the same sample.
    ASSERT_EQ(PRESServiceRequestSample_fromReachability(&sample, &request), 1);
    for (uint16_t id : {0, 1}) { /* CDR big- and little-endian */
        std::vector<char> buffer(PRESServiceRequestSample_getSerializedSampleMaxSize(1, id, 0));
        const uint32_t length = serialize(sample, buffer.data(), (uint32_t)buffer.size(), id);
        // The 4 header bytes, the fixed part, then a body of one 4-byte count and two locators of
        // 24 bytes: 4 + 2 * 24 = 52.
        ASSERT_EQ(length, 4u + PRES_SERVICE_REQUEST_FIXED_SIZE + 4u + 2u * PRES_SERVICE_REQUEST_LOCATOR_SIZE);
        // Not initialized first, so deserialize itself must set whatever the checks below read.
        PRESServiceRequestSample read;
        ASSERT_EQ(deserialize(&read, buffer.data(), length), 1);
        EXPECT_EQ(read.serviceId, PRES_SERVICE_REQUEST_LOCATOR_REACHABILITY);
        EXPECT_EQ(memcmp(&read.instanceId, &SENDER, sizeof(SENDER)), 0);
        PRESPsServiceLocatorReachability report;
        memset(&report, 0, sizeof(report));
        ASSERT_EQ(PRESServiceRequestSample_toReachability(&report, &read), 1);
        std::vector<ORXNetioLocator> got;
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&report.reachable); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            // The locator is copied out, because the nodes belong to the report and are given back
            // before the next round.
            got.push_back(reinterpret_cast<ORXNetioLocatorInlineNode *>(n)->locator);
        }
        ASSERT_EQ(got.size(), locators.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, locators[i].kind);
            EXPECT_EQ(got[i].port, locators[i].port);
            EXPECT_EQ(memcmp(got[i].address, locators[i].address, 16), 0);
        }
        PRESServiceRequestSample_returnReachability(&report);
        EXPECT_EQ(VRAKInlineList_getFirst(&report.reachable), nullptr);
    }
}

TEST(ServiceRequestSample, anEmptyReportIsOneCountAndReadsAsNoLocator)
{
    ReportList list({});
    const MIGRtpsGuidPrefix remote = {9, 9, 9};
    const PRESLocatorReachabilityRequest request = {&SENDER, &remote, &list.list};
    PRESServiceRequestSample sample;
    PRESServiceRequestSample_initialize(&sample);
    ASSERT_EQ(PRESServiceRequestSample_fromReachability(&sample, &request), 1);
    // The count is written even when it is 0, so an empty report still differs from an empty body.
    EXPECT_EQ(sample.bodyLength, 4u);
    PRESPsServiceLocatorReachability report;
    memset(&report, 0, sizeof(report));
    // Accepted with an empty list: returning 1 here is what tells a report of no locators from a
    // refused one.
    ASSERT_EQ(PRESServiceRequestSample_toReachability(&report, &sample), 1);
    EXPECT_EQ(VRAKInlineList_getFirst(&report.reachable), nullptr);
    PRESServiceRequestSample_returnReachability(&report);
}

TEST(ServiceRequestSample, aReportThatDoesNotFitIsRefusedWithAnEmptyBody)
{
    std::vector<ORXNetioLocator> many(PRES_SERVICE_REQUEST_MAX_LOCATORS + 1,
                                      beparticipant::udpv4Locator("127.0.0.1", 7400));
    ReportList list(many);
    const MIGRtpsGuidPrefix remote = {9, 9, 9};
    const PRESLocatorReachabilityRequest request = {&SENDER, &remote, &list.list};
    PRESServiceRequestSample sample;
    PRESServiceRequestSample_initialize(&sample);
    EXPECT_EQ(PRESServiceRequestSample_fromReachability(&sample, &request), 0);
    // The refusal leaves no partial report behind that could be sent by mistake.
    EXPECT_EQ(sample.bodyLength, 0u);
    // The first list holds its own copies, so shrinking the vector does not touch it. Exactly the
    // maximum is now left, the largest count that must be accepted, and the refused sample is
    // reused for it.
    many.pop_back();
    ReportList fits(many);
    const PRESLocatorReachabilityRequest most = {&SENDER, &remote, &fits.list};
    EXPECT_EQ(PRESServiceRequestSample_fromReachability(&sample, &most), 1);
    EXPECT_LE(sample.bodyLength, PRES_SERVICE_REQUEST_BODY_MAX);
}

/* Received bodies that lie about their count, or are no report at all. */
TEST(ServiceRequestSample, reportBodiesWhoseCountAndLengthDisagreeAreRefusedAndAllocateNothing)
{
    struct Case {
        const char *what;
        int32_t serviceId;
        uint32_t count;
        uint32_t bodyLength;
    };
    // A valid body is 4 + 24 * count bytes. Count 2 needs 52 and gets 51, count 1 needs 28 and
    // gets 29, and 3 bytes cannot even hold the count. The last row would be a valid empty report
    // but for its service id.
    const Case cases[] = {
        {"no count", PRES_SERVICE_REQUEST_LOCATOR_REACHABILITY, 0, 3},
        {"one locator short", PRES_SERVICE_REQUEST_LOCATOR_REACHABILITY, 2, 4 + 24 + 23},
        {"one byte over", PRES_SERVICE_REQUEST_LOCATOR_REACHABILITY, 1, 4 + 24 + 1},
        {"a count past the body's room", PRES_SERVICE_REQUEST_LOCATOR_REACHABILITY, 0xFFFFFFFFu, 4},
        {"another service", 3, 0, 4},
    };
    for (const Case &c : cases) {
        PRESServiceRequestSample sample;
        PRESServiceRequestSample_initialize(&sample);
        sample.serviceId = c.serviceId;
        sample.bodyLength = c.bodyLength;
        // The count goes in most significant byte first, so 2 becomes 0, 0, 0, 2.
        sample.body[0] = (uint8_t)(c.count >> 24);
        sample.body[1] = (uint8_t)(c.count >> 16);
        sample.body[2] = (uint8_t)(c.count >> 8);
        sample.body[3] = (uint8_t)c.count;
        PRESPsServiceLocatorReachability report;
        memset(&report, 0, sizeof(report));
        EXPECT_EQ(PRESServiceRequestSample_toReachability(&report, &sample), 0) << c.what;
        // Refused reports are not given back here, so anything a refusal had attached would leak.
        EXPECT_EQ(report.reachable.userField, nullptr) << c.what;
        EXPECT_EQ(VRAKInlineList_getFirst(&report.reachable), nullptr) << c.what;
    }
}

TEST(ServiceRequestSample, cutSamplesOversizedBodiesAndUnknownEncapsulationsAreRefused)
{
    PRESServiceRequestSample sample;
    PRESServiceRequestSample_initialize(&sample);
    sample.instanceId = SENDER;
    // Not a reachability report, yet the codec carries it: the body's bytes are not interpreted at
    // this level.
    sample.serviceId = 3;
    sample.bodyLength = 10;
    char buffer[2048];
    const uint32_t length = serialize(sample, buffer, sizeof(buffer), 1);
    ASSERT_GT(length, 0u);
    PRESServiceRequestSample read;
    // Every shorter length is tried, so the cuts fall within the header, the key, the body length
    // and the body.
    for (uint32_t cut = 0; cut < length; ++cut) {
        EXPECT_EQ(deserialize(&read, buffer, cut), 0) << "cut at " << cut;
    }
    ASSERT_EQ(deserialize(&read, buffer, length), 1);
    EXPECT_EQ(read.bodyLength, 10u);

    /* A length above the most a body holds, on the wire and in memory. */
    const uint32_t tooLong = PRES_SERVICE_REQUEST_BODY_MAX + 1;
    // The body length sits behind the 4 header bytes, the 16-byte instance id and the 4-byte
    // service id, at offset 24.
    memcpy(buffer + 4 + 16 + 4, &tooLong, 4); /* little-endian stream */
    // The whole buffer is offered instead of length, since a stream ending after the 10-byte body
    // would be refused merely as cut.
    EXPECT_EQ(deserialize(&read, buffer, sizeof(buffer)), 0);
    sample.bodyLength = tooLong;
    EXPECT_EQ(serialize(sample, buffer, sizeof(buffer), 1), 0u);

    // Back to a valid length, so that the refusals below can only come from the encapsulation id.
    sample.bodyLength = 0;
    for (uint16_t id : {4, 5, 12}) EXPECT_EQ(serialize(sample, buffer, sizeof(buffer), id), 0u) << id;
}

/* An instance-state request crosses the wire in both byte orders with
 * every field as given (values with the top bit set included) and the
 * requesting reader as the sample's instance; a body of another size or
 * another service's sample is refused and reads as nothing. */
TEST(ServiceRequestSample, anInstanceStateRequestCrossesTheWireWithEveryFieldAndItsReaderAsKey)
{
    const MIGRtpsGuid reader = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x80000207u};
    PRESInstanceStateRequest request;
    // Clears any padding too, because the structs are compared with memcmp further down.
    memset(&request, 0, sizeof(request));
    request.sequenceNumber = {-2, 0xFFFFFFF0u};
    request.writerGuid = {0xC0C1C2C3u, 5, 6, 0xFF000102u};
    request.writerGroupId = 0xFF0001C8u;
    request.readerGroupId = 0x000002C9u;
    request.session = -3;
    request.readerGuid = {1, 1, 1, 1}; /* not carried: the key names the reader */
    PRESServiceRequestSample sample;
    PRESServiceRequestSample_initialize(&sample);
    ASSERT_EQ(PRESServiceRequestSample_fromInstanceStateRequest(&sample, &reader, &request), 1);
    for (uint16_t id : {0, 1}) {
        SCOPED_TRACE(id);
        std::vector<char> buffer(PRESServiceRequestSample_getSerializedSampleMaxSize(1, id, 0));
        const uint32_t length = serialize(sample, buffer.data(), (uint32_t)buffer.size(), id);
        ASSERT_EQ(length, 4u + PRES_SERVICE_REQUEST_FIXED_SIZE + PRES_SERVICE_REQUEST_INSTANCE_STATE_BODY_SIZE);
        PRESServiceRequestSample read;
        ASSERT_EQ(deserialize(&read, buffer.data(), length), 1);
        EXPECT_EQ(memcmp(&read.instanceId, &reader, sizeof(reader)), 0);
        PRESInstanceStateRequest got;
        ASSERT_EQ(PRESServiceRequestSample_toInstanceStateRequest(&got, &read), 1);
        // The key replaces the reader GUID put in the request, so only that field may differ from
        // what was sent.
        PRESInstanceStateRequest expected = request;
        expected.readerGuid = reader;
        EXPECT_EQ(memcmp(&got, &expected, sizeof(got)), 0);
    }
    struct Case {
        const char *what;
        int32_t serviceId;
        uint32_t bodyLength;
    };
    // Sizes one word to either side of the right one, none at all, and the right size under the
    // wrong service id.
    const Case refused[] = {
        {"a body one word short", PRES_PS_SERVICE_REQUEST_INSTANCE_STATE,
         PRES_SERVICE_REQUEST_INSTANCE_STATE_BODY_SIZE - 4},
        {"a body one word long", PRES_PS_SERVICE_REQUEST_INSTANCE_STATE,
         PRES_SERVICE_REQUEST_INSTANCE_STATE_BODY_SIZE + 4},
        {"an empty body", PRES_PS_SERVICE_REQUEST_INSTANCE_STATE, 0},
        {"a reachability report", PRES_SERVICE_REQUEST_LOCATOR_REACHABILITY,
         PRES_SERVICE_REQUEST_INSTANCE_STATE_BODY_SIZE},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.what);
        // Starts from the accepted sample, so each case has just one thing wrong with it.
        PRESServiceRequestSample bad = sample;
        bad.serviceId = c.serviceId;
        bad.bodyLength = c.bodyLength;
        PRESInstanceStateRequest got;
        // Filled with a nonzero pattern, so the zeros expected below must have been written by the
        // refusing call.
        memset(&got, 0x5A, sizeof(got));
        EXPECT_EQ(PRESServiceRequestSample_toInstanceStateRequest(&got, &bad), 0);
        const PRESInstanceStateRequest zero{};
        EXPECT_EQ(memcmp(&got, &zero, sizeof(got)), 0);
    }
}

} // namespace
