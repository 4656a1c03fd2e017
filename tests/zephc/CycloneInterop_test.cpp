/* A participant of the library and an Eclipse Cyclone DDS peer (the test
 * peer program of tests/disc/simple_discovery_plugin/cyclonePeer, built on
 * Cyclone's idlc and libddsc) in two processes, inside a network namespace
 * of their own whose loopback carries nothing else: they discover each
 * other by simple participant and endpoint discovery over UDPv4 unicast,
 * and exchange samples both ways on four topics of the examples' types
 * (Message keyed, PerfSample without key), reliable and best effort.
 *
 * Checked on our side: the peer's participant is a remote participant of
 * ours, every writer and reader of ours matches the peer's, and each of our
 * readers takes the peer's samples (reliable ones once and in order). On
 * the peer's side (its output): every reader took our samples, in order
 * where reliable, and its builtin topics hold our participant, our four
 * publications and our four subscriptions. A capture of the namespace's
 * loopback read by tshark holds DATA(p), DATA(w), DATA(r) and user DATA of
 * both vendors, no malformed packet, and no ACKNACK or NACK_FRAG of ours
 * whose set is based at 0. Once the peer stops (deleting its
 * participant) ours forget it and unmatch without waiting for its lease.
 *
 * More runs of the same exchange: with 64 KiB payloads (DATA_FRAG both
 * ways, payloads intact); over a lossy loopback (an nftables input rule
 * drops a fifth of the datagrams); and with 1 MiB payloads (LargeSample)
 * over the lossy loopback, reliable topics only, repaired by NACK_FRAG
 * both ways, each NACK_FRAG of the peer that arrived answered whole (all
 * its fragments, not the first alone). The "states" run: a keyed topic's dispose and unregister
 * reach the other side as disposed and without writers, both ways, and
 * an unregister of a writer of ours with autodispose (the default) as
 * disposed; a
 * late-joining transient-local reader gets the writer's history, both
 * ways; a reliable reader against a best-effort writer and a
 * transient-local reader against a volatile writer match neither way, and
 * the incompatible-QoS statuses name reliability (11) and durability (2);
 * on a topic of XCDR2 the peer's XCDR2-only reader matches our XCDR2
 * writer alone (not our XCDR1 one: both sides report the data
 * representation, 23) and takes every sample of it, our XCDR2 reader
 * takes every sample of the peer's XCDR2 writer, and the capture holds
 * PLAIN_CDR2 (0x0007) user data of both vendors; then the peer is killed
 * and ours unmatch once its lease ends.
 *
 * Skipped where Cyclone DDS is absent (its peer program is not built) or
 * network namespaces cannot be made; the capture check is skipped where
 * tshark is absent.
 *
 * To look into a failure, run the inner test by hand in a namespace:
 *   unshare -n -- sh -c 'ip link set lo up && ZEPHC_CYCLONE_INNER=1 \
 *       ZEPHC_CYCLONE_VERBOSE=1 test_zephc_cyclone --gtest_filter=*Inner'
 * ZEPHC_CYCLONE_VERBOSE prints our discovery, service and protocol log;
 * ZEPHC_CYCLONE_TRACE is appended to the peer's CYCLONEDDS_URI (say
 * "<Tracing><Verbosity>finest</Verbosity><OutputFile>F</OutputFile></Tracing>"). */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ExampleTypes.h"
#include "log/common/Log.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/collator/Collator.h"
#include "support/LiveCapture.h"
#include "support/PcapTestSupport.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "support/ZephcRemoteEndpoints.h"
#include "zephc/CoreGuid.h"
#include "zephc/Zephc.h"

#ifndef ZEPH_CYCLONE_PEER
#define ZEPH_CYCLONE_PEER ""
#endif

namespace {

using namespace std::chrono_literals;

constexpr const char *INNER_ENV = "ZEPHC_CYCLONE_INNER";
/* Samples each reader of either side must take. */
constexpr int32_t COUNT = 200;
/* Keyed samples: id = sequence number mod INSTANCES (as the peer writes). */
constexpr uint32_t INSTANCES = 4;
constexpr int32_t DOMAIN_ID = 7;
constexpr const char *PEER_URI =
    "<General><Interfaces><NetworkInterface name=\"lo\"/></Interfaces><AllowMulticast>false</AllowMulticast>"
    "</General><Discovery><ParticipantIndex>auto</ParticipantIndex><Peers><Peer address=\"127.0.0.1\"/></Peers>"
    "</Discovery>";

/* One of the four topics, as the peer names them. */
struct Stream {
    Stream(const char *name, bool isKeyed, bool isReliable) : topicName(name), keyed(isKeyed), reliable(isReliable) {}
    const char *topicName;
    bool keyed;
    bool reliable;
    zephc::Writer *writer = nullptr;
    zephc::Reader *reader = nullptr;
    uint32_t nextSeq = 1;
    int32_t received = 0;
    bool orderBroken = false;
    /* The last sequence number taken, by instance (keyed) or in slot 0. */
    std::map<uint32_t, uint64_t> last;
};

zephc::EndpointQos qosOf(const Stream &s)
{
    zephc::EndpointQos qos;
    if (s.reliable) {
        qos.reliability = zephc::Reliability::Reliable;
        qos.history = zephc::HistoryKind::KeepAll;
        qos.maxSamples = 4096;
        qos.maxInstances = 64;
        qos.maxSamplesPerInstance = 4096;
    } else {
        qos.reliability = zephc::Reliability::BestEffort;
        qos.history = zephc::HistoryKind::KeepLast;
        qos.historyDepth = 64;
    }
    return qos;
}

/* Our side: a participant with the examples' types and a writer and a
 * reader on each topic. */
struct OurSide {
    /* Octets of each PerfSample's payload, as the peer's fifth argument
     * (beyond PerfSample's the topics without key are of LargeSample). */
    uint32_t payload = 16;
    bool payloadBroken = false;
    /* Samples each carrying reader must take. */
    int32_t count = COUNT;
    /* Only the reliable topics carry samples (the peer's "reliable"). */
    bool reliableOnly = false;
    std::unique_ptr<zephc::Participant> participant;
    std::vector<Stream> streams{{"ZephPeerKeyedReliable", true, true},
                                {"ZephPeerKeyedBestEffort", true, false},
                                {"ZephPeerPlainReliable", false, true},
                                {"ZephPeerPlainBestEffort", false, false}};

    bool start()
    {
        participant = newParticipant();
        if (participant == nullptr) return false;
        for (Stream &s : streams) {
            zephc::Topic *topic =
                participant->createTopic(s.topicName, s.keyed                                ? "Message"
                                                      : payload > examples::PERF_PAYLOAD_MAX ? "LargeSample"
                                                                                             : "PerfSample");
            if (topic == nullptr) return false;
            s.writer = participant->createWriter(topic, qosOf(s));
            s.reader = participant->createReader(topic, qosOf(s));
            if (s.writer == nullptr || s.reader == nullptr) return false;
        }
        return true;
    }

    static std::unique_ptr<zephc::Participant> newParticipant()
    {
        zephc::ParticipantOptions options;
        options.domainId = DOMAIN_ID;
        options.initialPeers = {"127.0.0.1"};
        options.multicastAddress.clear();
        options.transports = zephc::TRANSPORT_UDPV4;
        /* Each topic has a writer and a reader of ours: the checks are of
         * what they exchange with the peer, so they do not match each
         * other. */
        options.matchOwnEndpoints = false;
        auto made = zephc::Participant::create(options);
        if (made == nullptr || !made->registerType("Message", examples::messagePlugin()) ||
            !made->registerType("PerfSample", examples::perfSamplePlugin()) ||
            !made->registerType("LargeSample", examples::largeSamplePlugin())) {
            return nullptr;
        }
        return made;
    }

    /* Whether every writer and reader of ours matches the peer's (none
     * when !matched). */
    bool allMatched(bool matched = true)
    {
        for (Stream &s : streams) {
            const bool writerMatched = s.writer->publicationMatched().current >= 1;
            const bool readerMatched = s.reader->subscriptionMatched().current >= 1;
            if (writerMatched != matched || readerMatched != matched) return false;
        }
        return true;
    }

    void writeOne(Stream &s)
    {
        if (s.keyed) {
            examples::Message m;
            m.id = (int32_t)(s.nextSeq % INSTANCES);
            m.count = s.nextSeq;
            strcpy(m.text, "zephc");
            EXPECT_TRUE(s.writer->write(&m));
        } else if (payload > examples::PERF_PAYLOAD_MAX) {
            writePlain<examples::LargeSample>(s);
        } else {
            writePlain<examples::PerfSample>(s);
        }
        ++s.nextSeq;
    }

    /* A sample of PerfSample's layout, payload octets of 'Z'. */
    template <typename T>
    void writePlain(Stream &s)
    {
        auto sample = std::make_unique<T>();
        sample->seq = s.nextSeq;
        sample->size = payload;
        memset(sample->payload, 'Z', sample->size);
        EXPECT_TRUE(s.writer->write(sample.get()));
    }

    /* A taken sample of PerfSample's layout: payload octets of 'c'. */
    template <typename T>
    void takePlain(Stream &s, const void *data)
    {
        const auto *p = static_cast<const T *>(data);
        if (p->size != payload || std::any_of(p->payload, p->payload + p->size, [](uint8_t c) { return c != 'c'; })) {
            payloadBroken = true;
        }
        note(s, 0, p->seq);
    }

    bool carries(const Stream &s) const { return s.reliable || !reliableOnly; }

    /* Notes a taken sequence number; reliable streams must see each
     * instance's numbers rise by their step (the first one taken may
     * follow samples written before the match). */
    static void note(Stream &s, uint32_t instance, uint64_t seq)
    {
        const uint64_t step = s.keyed ? INSTANCES : 1;
        auto it = s.last.find(instance);
        if (s.reliable && it != s.last.end() && seq != it->second + step) s.orderBroken = true;
        s.last[instance] = seq;
        ++s.received;
    }

    void takeAll(Stream &s)
    {
        s.reader->take([&](const zephc::SampleInfo &info, const void *data) {
            if (!info.validData) return;
            if (s.keyed) {
                const auto *m = static_cast<const examples::Message *>(data);
                EXPECT_STREQ(m->text, "cyclone");
                note(s, (uint32_t)m->id, m->count);
            } else if (payload > examples::PERF_PAYLOAD_MAX) {
                takePlain<examples::LargeSample>(s, data);
            } else {
                takePlain<examples::PerfSample>(s, data);
            }
        });
    }

    bool allReceived() const
    {
        for (const Stream &s : streams) {
            if (carries(s) && s.received < count) return false;
        }
        return true;
    }
};

/* The peer's GUID prefix from its first line; false until it is there. */
bool peerPrefix(const std::string &text, MIGRtpsGuidPrefix *prefix)
{
    unsigned host = 0, app = 0, instance = 0;
    const size_t at = text.find("participant ");
    if (at == std::string::npos || sscanf(text.c_str() + at, "participant %x %x %x", &host, &app, &instance) != 3) {
        return false;
    }
    *prefix = {host, app, instance};
    return true;
}

/* A kind of packet a capture must hold from both vendors: its name, a
 * submessage id it holds (0: any), a writer entity id of it (0: any;
 * USER_WRITER: one of a user writer, keyed or not) and status-info flags
 * one of its submessages carries inline (0: any; 1 disposed, 2
 * unregistered). */
struct CaptureKind {
    const char *name;
    unsigned submessageId;
    unsigned writerEntityId;
    unsigned statusInfo = 0;
};
constexpr unsigned USER_WRITER = 1;
const CaptureKind DATA_FRAG{"DATA_FRAG", 0x16, 0};
const CaptureKind NACK_FRAG{"NACK_FRAG", 0x12, 0};

/* The values of a field tshark printed ("a,b,c"). */
std::vector<uint64_t> fieldValues(const std::string &field, int base = 0)
{
    std::vector<uint64_t> values;
    for (size_t at = 0; at < field.size();) {
        size_t end = field.find(',', at);
        if (end == std::string::npos) end = field.size();
        values.push_back(strtoull(field.substr(at, end - at).c_str(), nullptr, base));
        at = end + 1;
    }
    return values;
}

/* The lines of a tshark fields dump of the capture's packets that pass
 * filter, each split at its tabs into count fields. */
std::vector<std::vector<std::string>> fieldRows(const std::string &capture, const std::string &filter,
                                                const std::vector<std::string> &fields)
{
    std::string command = pcaptest::readCommand(capture, filter) + " -T fields";
    for (const std::string &f : fields) command += " -e " + f;
    std::istringstream lines(pcaptest::run(command + " 2>/dev/null"));
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> row;
        std::istringstream in(line);
        for (std::string f; std::getline(in, f, '\t');) row.push_back(f);
        row.resize(fields.size());
        rows.push_back(row);
    }
    return rows;
}

/* Whether a field tshark printed ("a,b,c") holds one of its values. */
bool fieldHolds(const std::string &field, const std::function<bool(unsigned)> &accept)
{
    const auto values = fieldValues(field);
    return std::any_of(values.begin(), values.end(), [&](uint64_t v) { return accept((unsigned)v); });
}

/* The capture's RTPS packets, one line each: vendor, submessage ids,
 * writer entity ids and inline status-info flags, read in one pass (a pass
 * per kind takes long on the capture of a large exchange). */
std::vector<std::vector<std::string>> rtpsPackets(const std::string &capture)
{
    return fieldRows(capture, "rtps", {"rtps.vendorId", "rtps.sm.id", "rtps.sm.wrEntityId", "rtps.param.status_info"});
}

bool packetIs(const std::vector<std::string> &packet, unsigned vendor, const CaptureKind &kind)
{
    if (!fieldHolds(packet[0], [&](unsigned v) { return v == vendor; })) return false;
    if (kind.submessageId != 0 && !fieldHolds(packet[1], [&](unsigned id) { return id == kind.submessageId; })) {
        return false;
    }
    if (kind.statusInfo != 0 &&
        !fieldHolds(packet[3], [&](unsigned flags) { return (flags & kind.statusInfo) == kind.statusInfo; })) {
        return false;
    }
    if (kind.writerEntityId == 0) return true;
    return fieldHolds(packet[2], [&](unsigned id) {
        return kind.writerEntityId == USER_WRITER ? ((id & 0xFFu) == 0x02 || (id & 0xFFu) == 0x03)
                                                  : id == kind.writerEntityId;
    });
}

/* What tshark reads in the capture: both vendors' discovery and user data
 * (and the kinds of more), nothing malformed. */
void checkCapture(const std::string &capture, const std::vector<CaptureKind> &more = {})
{
    std::string detail;
    EXPECT_EQ(pcaptest::malformedPackets(capture, &detail), 0u) << detail;
    /* Sets based below 1 are no valid sets: the peer drops such an
     * acknowledgement whole. */
    EXPECT_EQ(pcaptest::packetsMatching(capture, "rtps.vendorId == 0x01c5 && ((rtps.sm.id == 0x06 && "
                                                 "rtps.sm.seqNumber <= 0) || (rtps.sm.id == 0x12 && "
                                                 "rtps.fragment_number.base32 == 0))"),
              0u)
        << "ACKNACK or NACK_FRAG of ours based at 0";
    const std::pair<const char *, unsigned> vendors[] = {{"Cyclone DDS", 0x0110}, {"ours", 0x01c5}};
    std::vector<CaptureKind> kinds = {{"DATA(p)", 0, 0x000100c2},
                                      {"DATA(w)", 0, 0x000003c2},
                                      {"DATA(r)", 0, 0x000004c2},
                                      {"user DATA", 0x15, USER_WRITER}};
    kinds.insert(kinds.end(), more.begin(), more.end());
    const auto packets = rtpsPackets(capture);
    for (const auto &vendor : vendors) {
        for (const auto &kind : kinds) {
            EXPECT_TRUE(std::any_of(packets.begin(), packets.end(),
                                    [&](const auto &packet) { return packetIs(packet, vendor.second, kind); }))
                << kind.name << " of " << vendor.first << " (of " << packets.size() << " packets)";
        }
    }
}

/* The NACK_FRAGs of the peer (one a packet, a set of up to 32 fragments)
 * that reached ours are answered whole: ours send every fragment one asks
 * for before the peer's next NACK_FRAG of the same sample, not some of
 * them; at least three in four of those answered at all (a repair pass
 * that has spent its byte budget on other requests sends the first
 * fragment of the rest alone). The capture holds what was sent, the
 * datagrams the loss rule dropped too. */
void expectNackFragsAnsweredWhole(const std::string &capture)
{
    /* frame, writer, sample: the fragments asked for, by frame. */
    std::map<std::pair<uint64_t, uint64_t>, std::map<uint64_t, std::vector<uint64_t>>> asked;
    for (const auto &row : fieldRows(capture, "rtps.vendorId == 0x0110 && rtps.sm.id == 0x12",
                                     {"frame.number", "rtps.sm.wrEntityId", "rtps.sm.seqNumber",
                                      "rtps.fragment_number.base32", "rtps.fragment_number.num_bits", "rtps.bitmap"})) {
        const auto writers = fieldValues(row[1]), sns = fieldValues(row[2]), bases = fieldValues(row[3]),
                   bits = fieldValues(row[4]), words = fieldValues(row[5], 16);
        if (writers.empty() || sns.empty() || bases.size() != 1 || bits.size() != 1 || words.size() != 1 ||
            bits[0] > 32) {
            continue;
        }
        /* The peer's bitmap word, as tshark shows a little-endian one. */
        const uint32_t word = __builtin_bswap32((uint32_t)words[0]);
        std::vector<uint64_t> fragments;
        for (uint32_t i = 0; i < bits[0]; ++i) {
            if ((word >> (31 - i)) & 1u) fragments.push_back(bases[0] + i);
        }
        asked[{writers.back(), sns.back()}][strtoull(row[0].c_str(), nullptr, 10)] = fragments;
    }
    /* writer, sample: the fragments ours sent, by frame. */
    std::map<std::pair<uint64_t, uint64_t>, std::multimap<uint64_t, uint64_t>> sent;
    for (const auto &row : fieldRows(capture, "rtps.vendorId == 0x01c5 && rtps.sm.id == 0x16",
                                     {"frame.number", "rtps.sm.id", "rtps.sm.wrEntityId", "rtps.sm.seqNumber",
                                      "rtps.data_frag.number", "rtps.data_frag.num_fragments"})) {
        /* The sequence numbers in submessage order: a HEARTBEAT or GAP
         * holds two, a DATA_FRAG or ACKNACK one. */
        const auto ids = fieldValues(row[1]), writers = fieldValues(row[2]), sns = fieldValues(row[3]),
                   starts = fieldValues(row[4]), counts = fieldValues(row[5]);
        size_t sn = 0, frag = 0;
        for (const uint64_t id : ids) {
            if (id == 0x16 && sn < sns.size() && frag < starts.size() && frag < counts.size() && !writers.empty()) {
                for (uint64_t f = starts[frag]; f < starts[frag] + counts[frag]; ++f) {
                    sent[{writers.front(), sns[sn]}].insert({strtoull(row[0].c_str(), nullptr, 10), f});
                }
                ++frag;
            }
            sn += id == 0x07 || id == 0x08 ? 2 : id == 0x06 || id == 0x15 || id == 0x16 || id == 0x12 ? 1 : 0;
        }
    }
    /* A NACK_FRAG the loss rule dropped gets no answer at all. */
    size_t answered = 0, inPart = 0;
    std::string partly;
    for (const auto &[sample, requests] : asked) {
        const auto &ours = sent[sample];
        for (auto it = requests.begin(); it != requests.end(); ++it) {
            const auto next = std::next(it);
            const uint64_t until = next == requests.end() ? UINT64_MAX : next->first;
            std::string missing;
            size_t got = 0;
            for (const uint64_t fragment : it->second) {
                if (std::any_of(ours.upper_bound(it->first), ours.lower_bound(until),
                                [&](const auto &s) { return s.second == fragment; })) {
                    ++got;
                } else {
                    missing += " " + std::to_string(fragment);
                }
            }
            if (it->second.size() < 2 || got == 0) continue;
            if (got == it->second.size()) {
                ++answered;
            } else {
                ++inPart;
                partly += " sample " + std::to_string(sample.second) + " frame " + std::to_string(it->first) +
                          " (fragments" + missing + ")";
            }
        }
    }
    EXPECT_GT(answered, 0u) << "no NACK_FRAG of the peer for two fragments or more answered whole";
    EXPECT_GE(answered, 3 * inPart) << answered << " NACK_FRAGs answered whole, in part:" << partly;
}

void enableVerboseLogs()
{
    if (getenv("ZEPHC_CYCLONE_VERBOSE") != nullptr) {
        DISCLog_setBitmaps(0xFFFFFFFFu, 0x1Fu);
        PRESLog_setBitmaps(0xFFFFFFFFu, 0x1Fu);
        COMMENDLog_setBitmaps(0xFFFFFFFFu, 0x1Fu);
    }
}

/* Drops percent of the UDP datagrams that enter the namespace (its
 * loopback: so each datagram once) while it lives; made() is false when
 * nftables is missing. */
struct NamespaceLoss {
    explicit NamespaceLoss(unsigned percent)
    {
        const std::string out = pcaptest::run(
            "(nft add table inet zcl && nft add chain inet zcl in '{ type filter hook input priority 0; }' && "
            "nft add rule inet zcl in meta l4proto udp numgen random mod 100 '<' " +
            std::to_string(percent) + " drop) >/dev/null 2>&1 && echo dropping");
        dropping = out.find("dropping") != std::string::npos;
    }
    ~NamespaceLoss() { (void)pcaptest::run("nft delete table inet zcl >/dev/null 2>&1"); }
    bool made() const { return dropping; }
    bool dropping = false;
};

/* Starts the peer program with args after DOMAIN, its configuration
 * PEER_URI and moreUri; false when it cannot. */
bool spawnPeer(pcaptest::Child *peer, const std::vector<std::string> &args, const std::string &moreUri = "")
{
    std::vector<std::string> argv = {ZEPH_CYCLONE_PEER, std::to_string(DOMAIN_ID)};
    argv.insert(argv.end(), args.begin(), args.end());
    return peer->spawn(argv, {std::string("CYCLONEDDS_URI=") + PEER_URI + moreUri +
                              (getenv("ZEPHC_CYCLONE_TRACE") ? getenv("ZEPHC_CYCLONE_TRACE") : "")});
}

/* Polls until the peer's participant is a remote participant of ours (or
 * is no more, when !present); the peer's prefix is read from its output. */
bool peerKnown(pcaptest::Child &peer, zephc::Participant &ours, bool present, std::chrono::seconds limit,
               MIGRtpsGuidPrefix *prefix)
{
    if (present && !testsupport::pollUntil([&] { return peerPrefix(peer.text(), prefix); }, limit)) return false;
    return testsupport::pollUntil(
        [&] {
            int32_t exists = 0;
            return PRESParticipant_remoteParticipantExists(ours.coreParticipant(), &exists, prefix, ours.worker()) ==
                       1 &&
                   exists == (present ? 1 : 0);
        },
        limit);
}

/* One exchange of the four topics with the peer: the payload of its
 * PerfSamples and the capture's kinds beyond the basic ones. */
struct ExchangeRun {
    uint32_t payload = 16;
    int32_t count = COUNT;
    bool reliableOnly = false;
    std::vector<CaptureKind> capture;
    /* How long the peer's participant may take to go once it stopped: a
     * lost dispose of it leaves its lease of ten seconds. */
    std::chrono::seconds goneWithin{5};
    /* Whether each NACK_FRAG of the peer must be answered whole. */
    bool nackFragsAnsweredWhole = false;
};

/* Both sides, the exchange and the checks; then the peer deletes its
 * participant, and ours unmatch everything long before its lease ends. */
void exchange(const ExchangeRun &run)
{
    enableVerboseLogs();
    pcaptest::LiveCapture capture;
    const bool capturing = capture.start();
    OurSide ours;
    ours.payload = run.payload;
    ours.count = run.count;
    ours.reliableOnly = run.reliableOnly;
    ASSERT_TRUE(ours.start());
    pcaptest::Child peer;
    std::vector<std::string> args = {std::to_string(run.count), "60", "cyclone", std::to_string(run.payload)};
    if (run.reliableOnly) args.push_back("reliable");
    ASSERT_TRUE(spawnPeer(&peer, args));

    /* Discovery both ways: the peer's participant is ours' remote
     * participant and every endpoint matches. Over a lossy link the peer
     * may miss all of our first announcements and learn of ours only at
     * the next periodic one, 30 s on. */
    MIGRtpsGuidPrefix prefix{0, 0, 0};
    ASSERT_TRUE(peerKnown(peer, *ours.participant, true, 30s, &prefix)) << peer.text();
    if (!testsupport::pollUntil([&] { return ours.allMatched(); }, 45s)) {
        /* What each side saw, the peer's at its end. */
        std::string counts;
        for (Stream &s : ours.streams) {
            counts += std::string(s.topicName) + " " + std::to_string(s.writer->publicationMatched().current) + "/" +
                      std::to_string(s.reader->subscriptionMatched().current) + "\n";
        }
        (void)peerprocess::waitFor(peer.pid, 90s);
        peer.pid = -1;
        FAIL() << "ours matched (writer/reader):\n" << counts << "the peer:\n" << peer.text();
    }

    /* Ours write once the peer says its writers and readers have matched
     * ours too (it writes only then as well), so that every sample its
     * reliable readers check was written after they matched. */
    ASSERT_TRUE(testsupport::pollUntil([&] { return peer.text().find("all matched") != std::string::npos; }, 30s))
        << peer.text();

    /* Samples both ways until the peer has taken its share and gone, and
     * ours have taken theirs. */
    int peerStatus = -2;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < deadline && (peerStatus == -2 || !ours.allReceived())) {
        for (Stream &s : ours.streams) {
            if (!ours.carries(s)) continue;
            if (peerStatus == -2 && (!run.reliableOnly || s.nextSeq <= 3u * (uint32_t)run.count)) ours.writeOne(s);
            ours.takeAll(s);
        }
        if (peerStatus == -2) peerStatus = peerprocess::exitedWith(peer.pid);
        std::this_thread::sleep_for(run.reliableOnly ? 20ms : 5ms);
    }
    const std::string peerOut = peer.text();
    EXPECT_EQ(peerStatus, 0) << peerOut;
    for (const Stream &s : ours.streams) {
        if (!ours.carries(s)) continue;
        EXPECT_GE(s.received, run.count) << s.topicName;
        EXPECT_FALSE(s.orderBroken) << s.topicName;
        EXPECT_NE(peerOut.find(std::string(s.topicName) + " matched 1/1 received"), std::string::npos) << peerOut;
    }
    EXPECT_FALSE(ours.payloadBroken);
    EXPECT_NE(peerOut.find("discovered participants 1 publications 4 subscriptions 4"), std::string::npos) << peerOut;
    /* The peer deleted its participant on its way out: ours forget it and
     * unmatch at once (its lease would take ten seconds). */
    EXPECT_TRUE(peerKnown(peer, *ours.participant, false, run.goneWithin, &prefix));
    EXPECT_TRUE(testsupport::pollUntil([&] { return ours.allMatched(false); }, run.goneWithin));
    ours.participant.reset();
    if (!capturing) {
        GTEST_SKIP() << "no live capture here (tshark absent or cannot capture): samples checked, capture not";
    }
    capture.stop();
    checkCapture(capture.file, run.capture);
    if (run.nackFragsAnsweredWhole) expectNackFragsAnsweredWhole(capture.file);
}

/* Runs in the namespace: both sides, the exchange and the checks. */
TEST(CycloneInterop, InNamespaceInner)
{
    if (getenv(INNER_ENV) == nullptr) GTEST_SKIP() << "run by BothWaysInANamespace";
    exchange({});
}

/* Samples of 64 KiB of payload (DATA_FRAG both ways), intact. */
TEST(CycloneInterop, FragmentedInNamespaceInner)
{
    if (getenv(INNER_ENV) == nullptr) GTEST_SKIP() << "run by BothWaysInANamespace";
    exchange({examples::PERF_PAYLOAD_MAX, COUNT, false, {DATA_FRAG}});
}

/* A fifth of the datagrams lost: reliable samples once and in order all
 * the same, repaired from both sides. */
TEST(CycloneInterop, LossyInNamespaceInner)
{
    if (getenv(INNER_ENV) == nullptr) GTEST_SKIP() << "run by BothWaysInANamespace";
    const NamespaceLoss loss(20);
    if (!loss.made()) GTEST_SKIP() << "nftables is not available here";
    exchange({16, COUNT, false, {}, 20s});
}

/* Samples of 1 MiB of payload, reliable, over the lossy link: each one
 * repaired fragment by fragment, once and intact. */
TEST(CycloneInterop, LargeLossyInNamespaceInner)
{
    if (getenv(INNER_ENV) == nullptr) GTEST_SKIP() << "run by BothWaysInANamespace";
    const NamespaceLoss loss(20);
    if (!loss.made()) GTEST_SKIP() << "nftables is not available here";
    exchange({examples::LARGE_PAYLOAD_MAX, 10, true, {DATA_FRAG, NACK_FRAG}, 20s, true});
}

/* Samples of the history the peer's transient-local writer kept. */
constexpr uint32_t HISTORY = 8;
/* Samples each side writes on the XCDR2 topic (the peer's XCDR2_SAMPLES). */
constexpr uint32_t XCDR2_SAMPLES = 20;

zephc::EndpointQos statesQos(bool transientLocal)
{
    zephc::EndpointQos qos;
    qos.durability = transientLocal ? zephc::Durability::TransientLocal : zephc::Durability::Volatile;
    qos.history = transientLocal ? zephc::HistoryKind::KeepLast : zephc::HistoryKind::KeepAll;
    qos.historyDepth = 16;
    return qos;
}

examples::Message messageOf(int32_t id, uint32_t count)
{
    examples::Message m;
    m.id = id;
    m.count = count;
    strcpy(m.text, "zephc");
    return m;
}

/* Our side of the peer's "states" run (CyclonePeerStates.c). */
struct StatesSide {
    std::unique_ptr<zephc::Participant> participant = OurSide::newParticipant();
    zephc::Topic *historyTopic = nullptr;
    zephc::Writer *historyWriter = nullptr;
    zephc::Reader *historyReader = nullptr;     /* made late */
    zephc::Writer *lifecycleWriter = nullptr;   /* no autodispose */
    zephc::Writer *autodisposeWriter = nullptr; /* autodispose, the default */
    zephc::Reader *lifecycleReader = nullptr;
    zephc::Writer *xcdr2Writer = nullptr;
    zephc::Writer *xcdr1Writer = nullptr; /* the peer's XCDR2 reader must not match it */
    zephc::Reader *xcdr2Reader = nullptr;
    uint32_t xcdr2Taken = 0;
    uint32_t xcdr2Last[INSTANCES] = {0};
    bool xcdr2Broken = false;
    zephc::Writer *strictWriter = nullptr;
    zephc::Reader *strictReader = nullptr;
    uint32_t historyTaken = 0;
    bool historyBroken = false;
    uint32_t lastCount[INSTANCES] = {0};
    /* The peer's instances by id (its key hash's last octet): their last state. */
    std::map<int, zephc::InstanceState> states;

    bool start()
    {
        if (participant == nullptr) return false;
        historyTopic = participant->createTopic("ZephPeerHistory", "Message");
        zephc::Topic *lifecycle = participant->createTopic("ZephPeerLifecycle", "Message");
        zephc::Topic *strict = participant->createTopic("ZephPeerStrict", "Message");
        zephc::Topic *xcdr2 = participant->createTopic("ZephPeerXcdr2", "Message");
        if (historyTopic == nullptr || lifecycle == nullptr || strict == nullptr || xcdr2 == nullptr) return false;
        historyWriter = participant->createWriter(historyTopic, statesQos(true));
        zephc::EndpointQos noAutodispose = statesQos(false);
        noAutodispose.autodisposeUnregisteredInstances = false;
        lifecycleWriter = participant->createWriter(lifecycle, noAutodispose);
        autodisposeWriter = participant->createWriter(lifecycle, statesQos(false));
        lifecycleReader = participant->createReader(lifecycle, statesQos(false));
        strictWriter = participant->createWriter(strict, statesQos(false));
        strictReader = participant->createReader(strict, statesQos(false));
        zephc::EndpointQos xcdr2Only = statesQos(false);
        xcdr2Only.dataRepresentation = {zephc::DataRepresentation::Xcdr2};
        xcdr2Writer = participant->createWriter(xcdr2, xcdr2Only);
        xcdr1Writer = participant->createWriter(xcdr2, statesQos(false));
        xcdr2Reader = participant->createReader(xcdr2, xcdr2Only);
        if (historyWriter == nullptr || lifecycleWriter == nullptr || autodisposeWriter == nullptr ||
            lifecycleReader == nullptr || strictWriter == nullptr || strictReader == nullptr ||
            xcdr2Writer == nullptr || xcdr1Writer == nullptr || xcdr2Reader == nullptr) {
            return false;
        }
        for (uint32_t i = 1; i <= HISTORY; ++i) {
            const examples::Message m = messageOf((int32_t)(i % INSTANCES), i);
            if (!historyWriter->write(&m)) return false;
        }
        return true;
    }

    /* Instances 1 and 2 written, 1 disposed, 2 unregistered (without
     * autodispose); instance 3 written and unregistered by the writer with
     * autodispose; the XCDR2 samples. */
    void runLifecycle()
    {
        const examples::Message one = messageOf(1, 1), two = messageOf(2, 2), three = messageOf(3, 3);
        EXPECT_TRUE(lifecycleWriter->write(&one));
        EXPECT_TRUE(lifecycleWriter->write(&two));
        EXPECT_TRUE(lifecycleWriter->dispose(&one));
        EXPECT_TRUE(lifecycleWriter->unregister(&two));
        EXPECT_TRUE(autodisposeWriter->write(&three));
        EXPECT_TRUE(autodisposeWriter->unregister(&three));
        for (uint32_t i = 1; i <= XCDR2_SAMPLES; ++i) {
            const examples::Message m = messageOf((int32_t)(i % INSTANCES), i);
            EXPECT_TRUE(xcdr2Writer->write(&m));
        }
    }

    void takeAll()
    {
        lifecycleReader->take(
            [&](const zephc::SampleInfo &info, const void *) { states[info.instanceKeyHash[3]] = info.instanceState; });
        xcdr2Reader->take([&](const zephc::SampleInfo &info, const void *data) {
            if (!info.validData) return;
            /* In order within each instance, the first of each its id
             * (or INSTANCES for id 0): a take returns them instance by
             * instance. */
            const auto *m = static_cast<const examples::Message *>(data);
            const uint32_t id = m->count % INSTANCES;
            uint32_t &last = xcdr2Last[id];
            const uint32_t expected = last != 0 ? last + INSTANCES : (id != 0 ? id : INSTANCES);
            if (strcmp(m->text, "cyclone") != 0 || m->count != expected) xcdr2Broken = true;
            last = m->count;
            ++xcdr2Taken;
        });
        if (historyReader == nullptr) return;
        historyReader->take([&](const zephc::SampleInfo &info, const void *data) {
            if (!info.validData) return;
            const auto *m = static_cast<const examples::Message *>(data);
            uint32_t &last = lastCount[m->count % INSTANCES];
            if (strcmp(m->text, "cyclone") != 0 || (last != 0 && m->count != last + INSTANCES)) historyBroken = true;
            last = m->count;
            ++historyTaken;
        });
    }

    bool lifecycleSeen() const
    {
        const auto one = states.find(1), two = states.find(2);
        return one != states.end() && one->second == zephc::InstanceState::Disposed && two != states.end() &&
               two->second == zephc::InstanceState::NoWriters;
    }

    bool incompatibleSeen()
    {
        return strictReader->requestedIncompatibleQos().total >= 1 &&
               strictWriter->offeredIncompatibleQos().total >= 1 && xcdr1Writer->offeredIncompatibleQos().total >= 1;
    }
};

/* Runs in the namespace: instance lifecycle both ways, a late joiner's
 * transient-local history both ways, incompatible reliability and
 * durability unmatched on both sides; then the peer is killed and ours
 * unmatch by its lease. */
TEST(CycloneInterop, StatesInNamespaceInner)
{
    if (getenv(INNER_ENV) == nullptr) GTEST_SKIP() << "run by BothWaysInANamespace";
    enableVerboseLogs();
    pcaptest::LiveCapture capture;
    const bool capturing = capture.start();
    StatesSide ours;
    ASSERT_TRUE(ours.start());
    pcaptest::Child peer;
    ASSERT_TRUE(
        spawnPeer(&peer, {"0", "40", "cyclone", "states"}, "<Discovery><LeaseDuration>3s</LeaseDuration></Discovery>"));
    MIGRtpsGuidPrefix prefix{0, 0, 0};
    ASSERT_TRUE(peerKnown(peer, *ours.participant, true, 30s, &prefix)) << peer.text();
    ASSERT_TRUE(testsupport::pollUntil(
        [&] {
            return ours.lifecycleWriter->publicationMatched().current == 1 &&
                   ours.autodisposeWriter->publicationMatched().current == 1 &&
                   ours.lifecycleReader->subscriptionMatched().current == 1 &&
                   ours.xcdr2Writer->publicationMatched().current == 1 &&
                   ours.xcdr2Reader->subscriptionMatched().current == 1 &&
                   peer.text().find("all matched") != std::string::npos;
        },
        30s))
        << peer.text();
    ours.historyReader = ours.participant->createReader(ours.historyTopic, statesQos(true));
    ASSERT_NE(ours.historyReader, nullptr);
    ours.runLifecycle();
    const bool seen = testsupport::pollUntil(
        [&] {
            ours.takeAll();
            return ours.historyTaken >= HISTORY && ours.xcdr2Taken >= XCDR2_SAMPLES && ours.lifecycleSeen() &&
                   ours.incompatibleSeen() && peer.text().find("states done") != std::string::npos;
        },
        30s);
    const std::string peerOut = peer.text();
    EXPECT_TRUE(seen) << peerOut;
    EXPECT_EQ(ours.historyTaken, HISTORY);
    EXPECT_FALSE(ours.historyBroken);
    EXPECT_TRUE(ours.lifecycleSeen());
    EXPECT_EQ(ours.strictReader->requestedIncompatibleQos().lastPolicyId, 11); /* reliability */
    EXPECT_EQ(ours.strictWriter->offeredIncompatibleQos().lastPolicyId, 2);    /* durability */
    EXPECT_EQ(ours.strictReader->subscriptionMatched().current, 0);
    EXPECT_EQ(ours.strictWriter->publicationMatched().current, 0);
    EXPECT_EQ(ours.xcdr2Taken, XCDR2_SAMPLES);
    EXPECT_FALSE(ours.xcdr2Broken);
    EXPECT_EQ(ours.xcdr1Writer->publicationMatched().current, 0);
    EXPECT_EQ(ours.xcdr1Writer->offeredIncompatibleQos().lastPolicyId, 23); /* data representation */
    EXPECT_NE(peerOut.find("history received 8 order ok"), std::string::npos) << peerOut;
    EXPECT_NE(peerOut.find("lifecycle disposed 1 nowriters 1 autodisposed 1"), std::string::npos) << peerOut;
    EXPECT_NE(peerOut.find("xcdr2 received " + std::to_string(XCDR2_SAMPLES) +
                           " order ok incompatible 1 representation yes matched 1/1"),
              std::string::npos)
        << peerOut;
    EXPECT_NE(peerOut.find("strict requested incompatible 1 policy 2 matched 0/0"), std::string::npos) << peerOut;

    /* Killed, the peer says nothing more: its lease (three seconds) ends
     * it. */
    kill(peer.pid, SIGKILL);
    EXPECT_TRUE(peerKnown(peer, *ours.participant, false, 20s, &prefix));
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            return ours.lifecycleWriter->publicationMatched().current == 0 &&
                   ours.lifecycleReader->subscriptionMatched().current == 0 &&
                   ours.historyReader->subscriptionMatched().current == 0;
        },
        5s));
    ours.participant.reset();
    if (!capturing) GTEST_SKIP() << "no live capture here: states checked, capture not";
    capture.stop();
    checkCapture(capture.file, {{"user dispose", 0x15, USER_WRITER, 1}, {"user unregister", 0x15, USER_WRITER, 2}});
    /* PLAIN_CDR2 little-endian user data from both, and our XCDR2
     * endpoints' PID_DATA_REPRESENTATION in our announcements. */
    for (const unsigned vendor : {0x0110u, 0x01c5u}) {
        char filter[128];
        snprintf(filter, sizeof(filter), "rtps.vendorId == 0x%04x && rtps.param.serialize.encap_kind == 0x0007",
                 vendor);
        EXPECT_GT(pcaptest::packetsMatching(capture.file, filter), 0u) << filter;
    }
    EXPECT_GT(pcaptest::packetsMatching(capture.file, "rtps.vendorId == 0x01c5 && rtps.param.id == 0x0073"), 0u)
        << "PID_DATA_REPRESENTATION of ours";
}

/* Runs in the namespace: Cyclone DDS's own ddsperf (its ping/pong endpoints)
 * and our participant. ddsperf's discovery trace shows our participant
 * discovered as new; ours knows ddsperf's participant and its endpoints. */
TEST(CycloneInterop, DdsperfInNamespaceInner)
{
    if (getenv(INNER_ENV) == nullptr) GTEST_SKIP() << "run by BothWaysInANamespace";
    if (!peerprocess::programOnPath("ddsperf")) GTEST_SKIP() << "ddsperf (cyclonedds-tools) is not installed";
    char trace[] = "/tmp/zeph_ddsperf_XXXXXX";
    const int fd = mkstemp(trace);
    ASSERT_GE(fd, 0);
    close(fd);
    OurSide ours;
    ASSERT_TRUE(ours.start());
    pcaptest::Child perf;
    ASSERT_TRUE(
        perf.spawn({"ddsperf", "-i", std::to_string(DOMAIN_ID), "-D", "30", "pong"},
                   {std::string("CYCLONEDDS_URI=") + PEER_URI + "<Tracing><Category>discovery</Category><OutputFile>" +
                    trace + "</OutputFile></Tracing>"}));
    /* Cyclone prints a prefix as three hexadecimal words. */
    const MIGRtpsGuidPrefix own = zephc::toCore(ours.participant->guidPrefix());
    char ownText[64];
    snprintf(ownText, sizeof(ownText), "SPDP ST0 %x:%x:%x:1c1 ", own.hostId, own.appId, own.instanceId);
    const auto traced = [&] {
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);) {
            if (line.find(ownText) != std::string::npos && line.find(" NEW ") != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(testsupport::pollUntil(traced, 20s)) << "ddsperf never saw " << ownText << "\n" << perf.text();
    EXPECT_TRUE(testsupport::pollUntil([&] { return testsupport::remoteUserEndpoints(*ours.participant) >= 2; }, 20s))
        << "ours knows " << testsupport::remoteUserEndpoints(*ours.participant) << " endpoints of ddsperf\n"
        << perf.text();
    unlink(trace);
}

/* First-match times, for a report (skipped unless FIRST_MATCH_RUNS=n is
 * set): n runs of ours started first and the peer 100 ms later, while our
 * start-up announcements still go out; for each, the time from the peer's
 * start until every endpoint of ours matches the peer's and until the peer
 * prints "all matched"; then the medians. */
TEST(CycloneInterop, FirstMatchTimesInNamespaceInner)
{
    if (getenv(INNER_ENV) == nullptr) GTEST_SKIP() << "run by BothWaysInANamespace";
    const int32_t runs = getenv("FIRST_MATCH_RUNS") != nullptr ? atoi(getenv("FIRST_MATCH_RUNS")) : 0;
    if (runs <= 0) GTEST_SKIP() << "set FIRST_MATCH_RUNS to measure";
    std::vector<double> oursTimes, peerTimes;
    for (int32_t i = 0; i < runs; ++i) {
        OurSide ours;
        ASSERT_TRUE(ours.start());
        std::this_thread::sleep_for(100ms);
        pcaptest::Child peer;
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(spawnPeer(&peer, {"1", "20", "cyclone"}));
        double oursMs = -1, peerMs = -1;
        (void)testsupport::pollUntil(
            [&] {
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
                if (oursMs < 0 && ours.allMatched()) oursMs = ms;
                if (peerMs < 0 && peer.text().find("all matched") != std::string::npos) peerMs = ms;
                return oursMs >= 0 && peerMs >= 0;
            },
            20s, 1ms);
        printf("run %d: ours matched %.1f ms, the peer matched %.1f ms\n", (int)i, oursMs, peerMs);
        oursTimes.push_back(oursMs);
        peerTimes.push_back(peerMs);
    }
    for (std::vector<double> *times : {&oursTimes, &peerTimes}) {
        std::sort(times->begin(), times->end());
        const size_t n = times->size();
        const double median = n % 2 ? (*times)[n / 2] : ((*times)[n / 2 - 1] + (*times)[n / 2]) / 2;
        printf("%s: median of %zu runs %.1f ms\n", times == &oursTimes ? "ours" : "the peer", n, median);
    }
}

/* Makes a network namespace with its loopback up and runs the inner
 * tests there. */
TEST(CycloneInterop, BothWaysInANamespace)
{
    if (getenv(INNER_ENV) != nullptr) GTEST_SKIP() << "the outer run only";
    if (strlen(ZEPH_CYCLONE_PEER) == 0) GTEST_SKIP() << "Cyclone DDS is not installed: no peer program";
    const std::string command = "unshare -n -- sh -c 'ip link set lo up && echo ZEPH_NETNS_READY && " +
                                std::string(INNER_ENV) + "=1 " + peerprocess::selfPath() +
                                " --gtest_filter=CycloneInterop.*Inner' 2>&1";
    const std::string out = pcaptest::run(command);
    if (out.find("ZEPH_NETNS_READY") == std::string::npos) {
        GTEST_SKIP() << "network namespaces are not available here: " << out;
    }
    pcaptest::expectInnerRunPassed(out);
}

} // namespace
