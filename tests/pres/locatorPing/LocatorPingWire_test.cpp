/* The locator ping channel's reader and writer on real sockets: each
 * destination receives its own ping, naming it, as one DATA that tshark
 * reads as a locator ping; a suspended writer sends nothing; pings that
 * reach the participant's port stamp the records of their sender, and a
 * ping whose payload names another participant than its writer's, or that
 * is cut short, changes nothing. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <algorithm>
#include <vector>

#include "LocatorPingWireSupport.h"
#include "pres/psService/PsServiceLoopbackFixture.h"
#include "support/LogFixture.h"
#include "support/PcapTestSupport.h"
#include "support/Poll.h"

namespace {

void putBigEndian(std::string &out, uint32_t value)
{
    const char bytes[4] = {(char)(value >> 24), (char)(value >> 16), (char)(value >> 8), (char)value};
    out.append(bytes, 4);
}

void putLittleEndian(std::string &out, uint32_t value)
{
    const char bytes[4] = {(char)value, (char)(value >> 8), (char)(value >> 16), (char)(value >> 24)};
    out.append(bytes, 4);
}

uint32_t bigEndianAt(const std::string &s, size_t at)
{
    return ((uint32_t)(uint8_t)s[at] << 24) | ((uint32_t)(uint8_t)s[at + 1] << 16) |
           ((uint32_t)(uint8_t)s[at + 2] << 8) | (uint32_t)(uint8_t)s[at + 3];
}

/* One RTPS message from the participant prefix (host order) with one DATA
 * of the locator ping writer to the locator ping reader, carrying payload
 * (encapsulation header included) as serialized data. */
std::string rtpsPing(const MIGRtpsGuidPrefix &writerPrefix, const std::string &payload)
{
    std::string m = "RTPS";
    m += std::string("\x02\x03\x01\x01", 4); /* version 2.3, vendor */
    putBigEndian(m, writerPrefix.hostId);
    putBigEndian(m, writerPrefix.appId);
    putBigEndian(m, writerPrefix.instanceId);
    std::string body;
    body += std::string("\x00\x00", 2);               /* extra flags */
    body += std::string("\x10\x00", 2);               /* octets to inline QoS (16, little-endian) */
    putBigEndian(body, PRES_LOCATOR_PING_READER_OID); /* entity ids are big-endian */
    putBigEndian(body, PRES_LOCATOR_PING_WRITER_OID);
    putLittleEndian(body, 0); /* sequence number high */
    putLittleEndian(body, 1); /* low */
    body += payload;
    m += (char)0x15; /* DATA */
    m += (char)0x05; /* little-endian, data present */
    const uint16_t length = (uint16_t)body.size();
    m += (char)(length & 0xFF);
    m += (char)(length >> 8);
    return m + body;
}

/* The payload of a ping from prefix to locator (CDR little-endian), cut to
 * keep bytes of the 40 when asked. */
std::string pingPayload(const MIGRtpsGuidPrefix &prefix, const ORXNetioLocator &locator, size_t keep = 40)
{
    std::string p = std::string("\x00\x01\x00\x00", 4);
    std::string data;
    putBigEndian(data, prefix.hostId);
    putBigEndian(data, prefix.appId);
    putBigEndian(data, prefix.instanceId);
    putBigEndian(data, 0x000001C1u);
    putLittleEndian(data, (uint32_t)locator.kind);
    putLittleEndian(data, locator.port);
    data.append(reinterpret_cast<const char *>(locator.address), 16);
    return p + data.substr(0, keep);
}

class LocatorPingWireTest : public PsServiceLoopbackTest {
protected:
    void SetUp() override
    {
        PsServiceLoopbackTest::SetUp();
        startLoopbackService("unused", nullptr);
        PRESParticipantProperty &own = participant_->property;
        /* The ping reader is a builtin reader: it receives on the
         * participant's metatraffic unicast locator. */
        own.builtinUnicastLocators.count = 1;
        own.builtinUnicastLocators.locators[0] = beparticipant::udpv4Locator("127.0.0.1", port_);
        own.builtinMulticastLocators.count = 0;
        own.defaultMulticastLocators.count = 0;
        /* The events are driven by hand: no periodic ones. */
        PRESLocatorPingChannelProperty property{};
        ORXNtpTime_setInfinite(&property.pingPeriod);
        ORXNtpTime_setInfinite(&property.checkPeriod);
        /* The writer group's area is held while the service's tables are
         * entered: the participant's area, as the API library gives it. */
        channel_ = PRESLocatorPingChannel_new(participant_, participant_->facade, participantEa_, &property, worker_);
        ASSERT_NE(channel_, nullptr) << logtest::allLogged();
        ASSERT_NO_FATAL_FAILURE(pingwire::enableEndpoints(service_, channel_, false, worker_));
    }

    void TearDown() override
    {
        if (channel_ != nullptr) {
            EXPECT_EQ(PRESLocatorPingChannel_shutdown(channel_, worker_), 1) << logtest::allLogged();
        }
        PsServiceLoopbackTest::TearDown();
        PRESLocatorPingChannel_delete(channel_);
        channel_ = nullptr;
    }

    /* The peer asserted in the channel with an hour's lease. */
    void assertPeer()
    {
        const ORXNetioLocator peerLocator = beparticipant::udpv4Locator("127.0.0.1", 7);
        PRESLocatorPingRemoteInfo info{};
        info.reachabilityLeaseDuration = {3600, 0};
        info.defaultUnicast = {1, &peerLocator};
        ASSERT_EQ(PRESLocatorPingChannel_assertRemoteParticipant(channel_, &peer_, &info, nullptr, worker_), 1)
            << logtest::allLogged();
    }

    ORXNtpTime stampOf(const MIGRtpsGuidPrefix &prefix, const ORXNetioLocator &locator)
    {
        return pingwire::stampOf(participant_, prefix, locator.port, worker_);
    }

    static void sendTo(uint32_t port, const std::string &message)
    {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons((uint16_t)port);
        EXPECT_EQ(sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)),
                  (ssize_t)message.size());
        close(fd);
    }

    /* The locator a ping in datagram names (after the GUID of sender),
     * or port 0 when none is found. */
    uint32_t namedPort(const std::string &datagram) const
    {
        const MIGRtpsGuid &g = channel_->participantGuid;
        std::string guid;
        putBigEndian(guid, g.hostId);
        putBigEndian(guid, g.appId);
        putBigEndian(guid, g.instanceId);
        putBigEndian(guid, g.objectId);
        const size_t at = datagram.rfind(guid);
        if (at == std::string::npos || at + 40 > datagram.size()) return 0;
        const bool little = datagram[at - 3] == 0x01; /* encapsulation id 1: CDR little-endian */
        const size_t portAt = at + 20;
        return little
                   ? (uint32_t)(uint8_t)datagram[portAt] | (uint32_t)(uint8_t)datagram[portAt + 1] << 8 |
                         (uint32_t)(uint8_t)datagram[portAt + 2] << 16 | (uint32_t)(uint8_t)datagram[portAt + 3] << 24
                   : bigEndianAt(datagram, portAt);
    }

    /* The 40 bytes of this participant's ping to locator, little-endian
     * locator words (the writer's byte order on this host). */
    std::string expectedPing(const ORXNetioLocator &locator) const
    {
        const MIGRtpsGuidPrefix own = {channel_->participantGuid.hostId, channel_->participantGuid.appId,
                                       channel_->participantGuid.instanceId};
        return pingPayload(own, locator).substr(4);
    }

    static std::string hexOf(const std::string &bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }

    /* The hex bytes of a tshark -x dump in one string (offsets and the
     * text column left out). */
    static std::string hexOnly(const std::string &dump)
    {
        std::string out;
        size_t line = 0;
        while (line < dump.size()) {
            size_t end = dump.find('\n', line);
            if (end == std::string::npos) end = dump.size();
            const std::string text = dump.substr(line, end - line);
            /* "0000  hh hh ...  text": the 16 byte columns follow the offset. */
            for (size_t i = 0; i < 16 && 6 + i * 3 + 2 <= text.size(); ++i) {
                const std::string pair = text.substr(6 + i * 3, 2);
                if (!isxdigit((unsigned char)pair[0]) || !isxdigit((unsigned char)pair[1])) break;
                out += pair;
            }
            line = end + 1;
        }
        return out;
    }

    PRESLocatorPingChannel *channel_ = nullptr;
    const MIGRtpsGuidPrefix peer_ = {0x0A000002u, 7u, 8u};
};

/* Two destinations, each pinged alone with a ping that names it; tshark
 * reads them as locator pings of this participant. */
TEST_F(LocatorPingWireTest, EachDestinationReceivesItsOwnPing)
{
    pcaptest::LoopbackSink a;
    pcaptest::LoopbackSink b;
    ASSERT_NO_FATAL_FAILURE(a.open());
    ASSERT_NO_FATAL_FAILURE(b.open());
    const ORXNetioLocator locators[2] = {beparticipant::udpv4Locator("127.0.0.1", a.port()),
                                         beparticipant::udpv4Locator("127.0.0.1", b.port())};
    ASSERT_EQ(PRESLocatorPingChannel_addDestinations(channel_, locators, 2, worker_), 1) << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] { return pingwire::writerHasTheDestinations(channel_, worker_); }));
    ASSERT_EQ(pingwire::pingPass(channel_, worker_), 1) << logtest::allLogged();

    const std::vector<std::string> toA = a.receiveAll(300);
    const std::vector<std::string> toB = b.receiveAll(300);
    ASSERT_EQ(toA.size(), 1u) << logtest::allLogged();
    ASSERT_EQ(toB.size(), 1u);
    EXPECT_EQ(namedPort(toA[0]), a.port());
    EXPECT_EQ(namedPort(toB[0]), b.port());

    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed";
    const std::string verbose = pcaptest::dissectRtps(toA, (uint16_t)a.port());
    EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("Locator Ping Message (LOCATOR_KIND_UDPV4, 127.0.0.1:" + std::to_string(a.port()) + ")"),
              std::string::npos)
        << verbose;
    /* The 40 payload bytes, in hex, in the capture's dump. */
    const std::string path = pcaptest::writeUdpCapture(toA, 40000, (uint16_t)a.port());
    const std::string dump = hexOnly(pcaptest::run("tshark -r " + path + " -x 2>&1"));
    unlink(path.c_str());
    EXPECT_NE(dump.find(hexOf(expectedPing(locators[0]))), std::string::npos) << dump;
}

/* A suspended writer's pass succeeds and sends nothing; resumed, it pings
 * again. */
TEST_F(LocatorPingWireTest, ASuspendedWriterSendsNothing)
{
    pcaptest::LoopbackSink sink;
    ASSERT_NO_FATAL_FAILURE(sink.open());
    const ORXNetioLocator locator = beparticipant::udpv4Locator("127.0.0.1", sink.port());
    ASSERT_EQ(PRESLocatorPingChannel_addDestinations(channel_, &locator, 1, worker_), 1);
    ASSERT_TRUE(testsupport::pollUntil([&] { return pingwire::writerHasTheDestinations(channel_, worker_); }));
    EXPECT_EQ(PRESLocatorPingChannel_suspendPingI(channel_), 1);
    ASSERT_EQ(pingwire::pingPass(channel_, worker_), 1) << logtest::allLogged();
    EXPECT_TRUE(sink.receiveAll(200).empty());
    EXPECT_EQ(PRESLocatorPingChannel_resumePingI(channel_), 1);
    ASSERT_EQ(pingwire::pingPass(channel_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(sink.receiveAll(300).size(), 1u);
}

/* Pings that reach the participant's port: a ping of the peer to one of
 * our locators stamps the peer's record; one whose payload names another
 * participant than its writer's, or that is cut before the locator's end,
 * changes nothing. */
TEST_F(LocatorPingWireTest, ReceivedPingsStampOnlyWhatTheyMayStamp)
{
    const ORXNetioLocator ours = beparticipant::udpv4Locator("127.0.0.1", port_);
    /* A second local locator the ignored pings name. */
    const ORXNetioLocator second = beparticipant::udpv4Locator("127.0.0.1", port_ + 1);
    participant_->property.defaultUnicastLocators.count = 2;
    participant_->property.defaultUnicastLocators.locators[1] = second;
    ASSERT_NO_FATAL_FAILURE(assertPeer());
    ASSERT_NO_FATAL_FAILURE(pingwire::ageRecords(participant_, peer_, 1000, worker_));
    const ORXNtpTime aged = stampOf(peer_, ours);
    const ORXNtpTime agedSecond = stampOf(peer_, second);
    ASSERT_NE(aged.sec, -1);
    ASSERT_NE(agedSecond.sec, -1);

    const MIGRtpsGuidPrefix other = {0x0A000009u, 1u, 1u};
    struct Case {
        const char *what;
        std::string message;
    };
    const Case ignored[] = {
        {"payload names another participant", rtpsPing(peer_, pingPayload(other, second))},
        {"cut after the GUID", rtpsPing(peer_, pingPayload(peer_, second, 16))},
        {"cut inside the address", rtpsPing(peer_, pingPayload(peer_, second, 36))},
    };
    for (const Case &c : ignored) {
        ASSERT_NO_FATAL_FAILURE(sendTo(port_, c.message)) << c.what;
    }
    /* The good one last, from the same socket address family and port: once
     * it has stamped, the others before it have been read. */
    ASSERT_NO_FATAL_FAILURE(sendTo(port_, rtpsPing(peer_, pingPayload(peer_, ours))));
    ASSERT_TRUE(testsupport::pollUntil([&] { return stampOf(peer_, ours).sec > aged.sec; }))
        << "the ping did not stamp the record\n"
        << logtest::allLogged();
    EXPECT_EQ(stampOf(peer_, second).sec, agedSecond.sec) << "an ignored ping stamped the record";
}

/* A local writer with a unicast locator of its own: a remote participant
 * asserted afterwards gets a record of it (a report lists only recorded
 * locators, and the peer stops sending to the others), and a ping naming
 * it, over the socket, stamps that record. A writer on the participant's
 * locators adds none. */
TEST_F(LocatorPingWireTest, AnEndpointsOwnLocatorIsRecordedAndStampedByPings)
{
    const uint32_t ownPort = facadetest::freeLoopbackPort();
    ASSERT_NE(ownPort, 0u);
    const ORXNetioLocator own = beparticipant::udpv4Locator("127.0.0.1", ownPort);
    void *pub = enabledGroup(0x08);
    ASSERT_NE(pub, nullptr) << logtest::allLogged();
    PRESPsWriterProperty property;
    PRESPsSrWriterProperty_initialize(&property);
    ORXNtpTime_setInfinite(&property.parameter.common.livelinessQosPolicy.leaseDuration);
    property.parameter.common.unicastLocator.isDefault = 0;
    property.parameter.common.unicastLocator.count = 1;
    property.parameter.common.unicastLocator.locators[0] = own;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *writer = static_cast<PRESPsWriter *>(PRESPsService_createLocalEndpointFromProperty(
        service_, &reason, nullptr, pub, &topic_->localTopicWR, &plugin_, 0x03, &property, nullptr, 0, 0, worker_));
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_NE(defaultWriterIn(pub), nullptr) << logtest::allLogged();

    ASSERT_NO_FATAL_FAILURE(assertPeer());
    /* The participant's one locator (its builtin and default lists name
     * the same) and the writer's own, in the table's key order (which
     * follows the ports the system gave). */
    std::vector<uint32_t> ports;
    PRESLocatorPingIterator it{};
    ASSERT_TRUE(PRESLocatorParticipantTable_getIterator(participant_, &it, worker_));
    while (PRESLocatorParticipantTable_getNextLocatorPing(&it)) ports.push_back(it.readWrite->locator.port);
    VRAKCursor_finish(it.cursor);
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(ports, (std::vector<uint32_t>{std::min(port_, ownPort), std::max(port_, ownPort)}));

    ASSERT_NO_FATAL_FAILURE(pingwire::ageRecords(participant_, peer_, 1000, worker_));
    const ORXNtpTime aged = stampOf(peer_, own);
    ASSERT_NE(aged.sec, -1);
    ASSERT_NO_FATAL_FAILURE(sendTo(port_, rtpsPing(peer_, pingPayload(peer_, own))));
    EXPECT_TRUE(testsupport::pollUntil([&] { return stampOf(peer_, own).sec > aged.sec; }))
        << "the ping did not stamp the writer's locator\n"
        << logtest::allLogged();
}

} // namespace
