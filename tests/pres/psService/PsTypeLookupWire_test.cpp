/* A type lookup request and its reply written through the type lookup
 * channels onto real best-effort writers (0x000300c3 and 0x000301c3) over
 * UDPv4 on loopback, collected by a plain socket and read back by tshark:
 * each is one DATA of its builtin writer, the request numbered as the
 * channels said its write would number it, and its operation
 * discriminator the hash of the operation's name (the first four bytes of
 * its MD5, little endian, top four bits cleared; getTypeDependencies is
 * hashed under its wire name "getDependencies"). tshark reads the
 * submessage and hands over the serialized data; the discriminator is read
 * from those bytes, as tshark has no dissector of the type lookup body.
 *
 * The DDS samples belong to the outside API library; a small record and
 * serializer of this test stand in for them and put the request header,
 * the discriminator and the reply's related request on the wire as the
 * library's type does, little endian after the encapsulation. */
#include <gtest/gtest.h>

#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "osapi/hash/Hash.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsTypeLookupChannels.h"
#include "pres/topicType/TypeLookupRequestList.h"
#include "xcdr/stream/Stream.h"
#include "support/LogFixture.h"
#include "support/PcapTestSupport.h"

namespace {

const MIGRtpsGuidPrefix TLW_PREFIX = {0x01C5E2E1u, 0x00000031u, 0x00000001u};
const MIGRtpsGuidPrefix TLW_SINK_PREFIX = {0x0BADu, 0x0BADu, 0x0BADu};
constexpr uint32_t TLW_REQUEST_WRITER = 0x000300c3u;
constexpr uint32_t TLW_REQUEST_READER = 0x000300c4u;
constexpr uint32_t TLW_REPLY_WRITER = 0x000301c3u;
constexpr uint32_t TLW_REPLY_READER = 0x000301c4u;

/* The hash of an operation name, as the type lookup discriminators are
 * made. */
int32_t tlwOperationHash(const char *name)
{
    uint8_t digest[16];
    ORXOsapiMD5_computeMD5(digest, name, strlen(name));
    const uint32_t first =
        (uint32_t)digest[0] | (uint32_t)digest[1] << 8 | (uint32_t)digest[2] << 16 | (uint32_t)digest[3] << 24;
    return (int32_t)(first & 0x0FFFFFFFu);
}

/* What the stand-in type puts on the wire: the sample identity (writer
 * GUID, sequence number), the discriminator and, for a reply, the
 * exception code. */
struct TlwSample {
    MIGRtpsGuid guid;
    VRAKSequenceNumber sequenceNumber;
    int32_t operationHash;
    int32_t exceptionCode;
};
constexpr uint32_t TLW_BODY_SIZE = 16 + 8 + 4 + 4;

void tlwPut32(char *at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) at[i] = (char)(v >> (8 * i));
}

int32_t tlwSerialize(PRESTypePluginEndpointData, const void *sample, ORXCdrStream *stream, int32_t,
                     uint16_t encapsulationId, int32_t, void *)
{
    if (!ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(stream, encapsulationId, 1)) return 0;
    if (stream->length < (uint32_t)(stream->cursor - stream->bufferStart) + TLW_BODY_SIZE) return 0;
    const auto *s = static_cast<const TlwSample *>(sample);
    char *at = stream->cursor;
    const uint32_t words[8] = {s->guid.hostId,
                               s->guid.appId,
                               s->guid.instanceId,
                               s->guid.objectId,
                               (uint32_t)s->sequenceNumber.high,
                               s->sequenceNumber.low,
                               (uint32_t)s->operationHash,
                               (uint32_t)s->exceptionCode};
    for (uint32_t w : words) {
        tlwPut32(at, w);
        at += 4;
    }
    stream->cursor = at;
    return 1;
}

/* One DATA as tshark reads it. */
struct TlwData {
    uint32_t writer = 0;
    uint32_t reader = 0;
    uint64_t sequenceNumber = 0;
    uint32_t encapsulationKind = 0;
    std::vector<uint8_t> payload; /* after the encapsulation */
};

std::vector<uint8_t> tlwHexBytes(const std::string &hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back((uint8_t)std::stoul(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

uint32_t tlwLe32(const std::vector<uint8_t> &b, size_t at)
{
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

/* The DATA submessages of the datagrams, one per line of tshark's fields. */
std::vector<TlwData> tlwDissect(const std::vector<std::string> &payloads, uint16_t port, std::string *raw)
{
    const std::string path = pcaptest::writeUdpCapture(payloads, 40000, port);
    *raw = pcaptest::run(
        "tshark -r " + path +
        " --enable-heuristic rtps_udp -o udp.try_heuristic_first:TRUE -Y rtps.sm.wrEntityId -T fields -E separator=/t"
        " -e rtps.sm.wrEntityId -e rtps.sm.rdEntityId -e rtps.sm.seqNumber"
        " -e rtps.param.serialize.encap_kind -e rtps.issueData 2>&1");
    unlink(path.c_str());
    std::vector<TlwData> all;
    std::istringstream lines(*raw);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string one; std::getline(fields, one, '\t');) f.push_back(one);
        if (f.size() < 5 || f[4].empty()) continue;
        TlwData d;
        d.writer = (uint32_t)std::stoul(f[0], nullptr, 16);
        d.reader = (uint32_t)std::stoul(f[1], nullptr, 16);
        d.sequenceNumber = std::stoull(f[2]);
        d.encapsulationKind = (uint32_t)std::stoul(f[3], nullptr, 16);
        d.payload = tlwHexBytes(f[4]);
        all.push_back(d);
    }
    return all;
}

class TypeLookupWire : public logtest::LogFixture {
protected:
    /* A best-effort writer of the runtime's writer service whose one
     * remote reader is the sink. */
    void addWriter(uint32_t writerOid, uint32_t readerOid)
    {
        const MIGRtpsGuid reader = {TLW_SINK_PREFIX.hostId, TLW_SINK_PREFIX.appId, TLW_SINK_PREFIX.instanceId,
                                    readerOid};
        VRAKWeakReference writerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
        ASSERT_TRUE(beparticipant::createWriterWithReaders(&bew_->parent, &writerWR, writerOid, rt_.transport, &reader,
                                                           1, beparticipant::udpv4Locator("127.0.0.1", sink_.port()),
                                                           rt_.recordEa, rt_.worker));
        writerWRs_.push_back(writerWR);
    }
    /* Writes sample on the channel's request or reply writer, a rig's
     * writer over the writer service's writer oid, to the sink's reader. */
    void writeThroughChannels(uint32_t writerOid, size_t writerIndex, bool isReply, TlwSample *sample,
                              VRAKSequenceNumber *requestNumber)
    {
        psrig::Rig rig;
        psrig::WriterSettings settings;
        settings.objectId = writerOid;
        settings.reliabilityKind = 0;
        settings.serialize = tlwSerialize;
        ASSERT_TRUE(rig.startIn(settings, rt_.factory, rt_.database, rt_.worker, rt_.recordEa));
        rig.service.bestEffortWriterService = &bew_->parent;
        rig.commendRefs[0].bestEffort = writerWRs_[writerIndex];
        PRESPsTypeLookupWriters writers = {};
        (isReply ? writers.reply : writers.request) = &rig.writer;
        PRESPsTypeLookupChannels channels;
        PRESPsTypeLookupChannels_init(&channels, &rig.service, &writers);
        if (requestNumber != nullptr) {
            ASSERT_EQ(channels.ops.nextRequestSequenceNumber(channels.ops.param, 0, requestNumber, rt_.worker), 1);
            sample->sequenceNumber = *requestNumber;
        }
        const MIGRtpsGuid destination = {TLW_SINK_PREFIX.hostId, TLW_SINK_PREFIX.appId, TLW_SINK_PREFIX.instanceId,
                                         isReply ? TLW_REPLY_READER : TLW_REQUEST_READER};
        EXPECT_EQ(channels.ops.write(channels.ops.param, isReply ? 1 : 0, 0, &destination, sample, rt_.worker), 1)
            << logtest::allLogged();
        rig.finish();
    }

    beparticipant::Runtime rt_;
    COMMENDBeWriterService *bew_ = nullptr;
    pcaptest::LoopbackSink sink_;
    std::vector<VRAKWeakReference> writerWRs_;
};

TEST_F(TypeLookupWire, RequestAndReplyTravelOnTheirBuiltinWritersWithTheOperationHash)
{
    /* The discriminators are the hashes of the operation names. */
    ASSERT_EQ(tlwOperationHash("getTypes"), PRES_TYPE_LOOKUP_GET_TYPES_HASH);
    ASSERT_EQ(tlwOperationHash("getDependencies"), PRES_TYPE_LOOKUP_GET_TYPE_DEPENDENCIES_HASH);

    ASSERT_NO_FATAL_FAILURE(sink_.open());
    ASSERT_TRUE(rt_.start(TLW_PREFIX, "tlwW"));
    bew_ = COMMENDBeWriterService_new(rt_.database, &rt_.facade->head, nullptr, rt_.tablesEa, rt_.worker);
    ASSERT_NE(bew_, nullptr);
    ASSERT_NO_FATAL_FAILURE(addWriter(TLW_REQUEST_WRITER, TLW_REQUEST_READER));
    ASSERT_NO_FATAL_FAILURE(addWriter(TLW_REPLY_WRITER, TLW_REPLY_READER));

    const MIGRtpsGuid requestWriter = {TLW_PREFIX.hostId, TLW_PREFIX.appId, TLW_PREFIX.instanceId, TLW_REQUEST_WRITER};
    TlwSample request = {requestWriter, {0, 0}, PRES_TYPE_LOOKUP_GET_TYPE_DEPENDENCIES_HASH, 0};
    VRAKSequenceNumber requestNumber = {-1, 0};
    ASSERT_NO_FATAL_FAILURE(writeThroughChannels(TLW_REQUEST_WRITER, 0, false, &request, &requestNumber));
    TlwSample reply = {requestWriter, requestNumber, PRES_TYPE_LOOKUP_GET_TYPES_HASH, 0};
    ASSERT_NO_FATAL_FAILURE(writeThroughChannels(TLW_REPLY_WRITER, 1, true, &reply, nullptr));

    EXPECT_EQ(bew_->parent.destroyWriter(&bew_->parent, TLW_REQUEST_WRITER, rt_.worker), 1);
    EXPECT_EQ(bew_->parent.destroyWriter(&bew_->parent, TLW_REPLY_WRITER, rt_.worker), 1);
    EXPECT_TRUE(rt_.stopWithService(&bew_->parent));

    const std::vector<std::string> payloads = sink_.receiveAll(300);
    ASSERT_FALSE(payloads.empty());
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    std::string raw;
    const std::vector<TlwData> data = tlwDissect(payloads, (uint16_t)sink_.port(), &raw);
    ASSERT_EQ(data.size(), 2u) << raw;

    const TlwData &req = data[0];
    EXPECT_EQ(req.writer, TLW_REQUEST_WRITER) << raw;
    /* The writer service leaves the reader unknown (zero) or names it. */
    EXPECT_TRUE(req.reader == 0 || req.reader == TLW_REQUEST_READER) << raw;
    EXPECT_EQ(req.sequenceNumber, (uint64_t)requestNumber.low) << "numbered as the channels said: " << raw;
    ASSERT_EQ(req.payload.size(), TLW_BODY_SIZE) << raw;
    EXPECT_EQ(req.encapsulationKind & 1u, 1u) << "little-endian encapsulation: " << raw;
    EXPECT_EQ(tlwLe32(req.payload, 12), TLW_REQUEST_WRITER);
    EXPECT_EQ(tlwLe32(req.payload, 20), requestNumber.low) << "the request names its own number";
    EXPECT_EQ((int32_t)tlwLe32(req.payload, 24), tlwOperationHash("getDependencies"));

    const TlwData &rep = data[1];
    EXPECT_EQ(rep.writer, TLW_REPLY_WRITER) << raw;
    EXPECT_TRUE(rep.reader == 0 || rep.reader == TLW_REPLY_READER) << raw;
    ASSERT_EQ(rep.payload.size(), TLW_BODY_SIZE) << raw;
    EXPECT_EQ(tlwLe32(rep.payload, 12), TLW_REQUEST_WRITER) << "related to the request's writer";
    EXPECT_EQ(tlwLe32(rep.payload, 20), requestNumber.low) << "and to its number";
    EXPECT_EQ((int32_t)tlwLe32(rep.payload, 24), tlwOperationHash("getTypes"));
}

} // namespace
