/* The locator reachability check over 1,000 remote participants whose
 * service request readers never acknowledge, against the same check over
 * 1,000 that do, in one run:
 *
 * - BM_CheckNeverAcknowledged: a participant with its service, its service
 *   request channel and its locator ping channel (events off: the
 *   benchmark runs the check as its event does, under the channel's area),
 *   1,000 remote participants asserted as discovery asserts them, each
 *   with a service request reader on a socket nobody reads, each heard
 *   pinging. Before each check (not timed) every participant's records are
 *   marked unreported, so the check reports to all 1,000. The writer's
 *   history is full of reports nobody acknowledged, and each report is
 *   dropped at once (counter `dropped` per check).
 * - BM_CheckAcknowledged: the baseline, the same rig and the same checks,
 *   each report acknowledged by every remote reader as soon as it is
 *   written, so every report is written and sent (dropped 0). The time the
 *   acknowledgements take is left out.
 *
 * Times are the check's alone (manual time, wall clock). The aim: the
 * check over peers that never acknowledge takes at most twice the
 * baseline's time, that is, it never waits on them. */
#include <benchmark/benchmark.h>

#include <string.h>

#include <chrono>
#include <string>

#include "BenchSupport.h"
#include "commend/FacadeTestSupport.h"
#include "disc/remoteParticipant/ConfiguredRemoteParticipant.h"
#include "disc/remoteParticipant/RemoteParticipantFixture.h"
#include "mig/interpreter/Interpreter.h"
#include "pres/locatorPing/LocatorPingChannel.h"
#include "pres/participant/LocatorTable.h"
#include "pres/psService/PsServiceProcess.h"
#include "pres/psService/RtpsDataSocket.h"
#include "pres/serviceRequest/ServiceRequestChannel.h"
#include "pres/serviceRequest/ServiceRequestWireForwarder.h"
#include "support/Poll.h"

namespace {

constexpr uint32_t PEERS = 1000;
const MIGRtpsGuid OWN = {0x01C5A0D1u, 1, 1, 0x000001C1u};
const ORXNtpTime LONG_LEASE = {3600, 0};

MIGRtpsGuidPrefix peerPrefix(uint32_t i) { return MIGRtpsGuidPrefix{0x0E000000u + i, 1, 1}; }

void putLe32(std::string &m, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8) m.push_back((char)((v >> shift) & 0xFF));
}

void putBe32(std::string &m, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) m.push_back((char)((v >> shift) & 0xFF));
}

/* The ACKNACK of peer i's service request reader to our writer
 * acknowledging every sample below base. */
std::string ackNackOf(uint32_t i, uint32_t base, uint32_t count)
{
    const MIGRtpsGuidPrefix p = peerPrefix(i);
    std::string m = "RTPS";
    m += std::string("\x02\x03\x01\xC5", 4);
    for (uint32_t word : {p.hostId, p.appId, p.instanceId}) putBe32(m, word);
    m += std::string("\x06\x03", 2); /* ACKNACK, little-endian and final */
    m += std::string("\x18\x00", 2); /* 24 octets */
    putBe32(m, PRES_SERVICE_REQUEST_CHANNEL_READER_OID);
    putBe32(m, PRES_SERVICE_REQUEST_CHANNEL_WRITER_OID);
    putLe32(m, 0);    /* base, high word */
    putLe32(m, base); /* base, low word */
    putLe32(m, 0);    /* no bits */
    putLe32(m, count);
    return m;
}

class CheckRig;
CheckRig *g_rig = nullptr;

class CheckRig {
public:
    bool start()
    {
        const uint32_t port = facadetest::freeLoopbackPort();
        if (sink_.port() == 0 || port == 0) return false;
        srwire::Forwarder *forwarder = &forwarder_;
        if (!side_.start(OWN, port, "LocatorPingBench", [forwarder](PRESPsService *service) {
                service->core.builtinChannelForwarder = &forwarder->forwarder;
            })) {
            return false;
        }
        PRESParticipant *participant = side_.participant();
        PRESParticipantProperty &own = participant->property;
        own.builtinUnicastLocators.count = 1;
        own.builtinUnicastLocators.locators[0] = beparticipant::udpv4Locator("127.0.0.1", port);
        VRAKWorker *worker = side_.worker();
        requests_ = PRESServiceRequestChannel_new(participant, participant->exclusiveArea, worker);
        if (requests_ == nullptr || PRESServiceRequestChannel_enable(requests_, worker) != 1) return false;
        PRESLocatorPingChannelProperty property{};
        ORXNtpTime_setInfinite(&property.pingPeriod);
        ORXNtpTime_setInfinite(&property.checkPeriod);
        ping_ =
            PRESLocatorPingChannel_new(participant, participant->facade, participant->exclusiveArea, &property, worker);
        if (ping_ == nullptr || PRESLocatorPingChannel_enable(ping_, worker) != 1) return false;
        for (uint32_t i = 0; i < PEERS; ++i) {
            if (!assertPeer(i) || !hearPing(i)) return false;
        }
        return testsupport::pollUntil([&] {
            PRESPublicationMatchStatus matched{};
            return PRESPsWriter_getPublicationMatchStatus(requests_->writer, &matched, 0, worker) == 1 &&
                   matched.current_count == (int32_t)PEERS;
        });
    }

    ~CheckRig()
    {
        VRAKWorker *worker = side_.worker();
        if (ping_ != nullptr) (void)PRESLocatorPingChannel_shutdown(ping_, worker);
        if (requests_ != nullptr) (void)PRESServiceRequestChannel_shutdown(requests_, worker);
        (void)side_.stop();
        PRESLocatorPingChannel_delete(ping_);
        PRESServiceRequestChannel_delete(requests_, nullptr);
    }

    /* Every participant's records are marked unreported, as a report that
     * did not go out leaves them: the next check reports to each. */
    bool makeEveryReportDue()
    {
        for (uint32_t i = 0; i < PEERS; ++i) {
            const MIGRtpsGuidPrefix p = peerPrefix(i);
            if (PRESLocatorParticipantTable_markParticipantUnannounced(side_.participant(), &p, side_.worker()) != 1) {
                return false;
            }
        }
        return true;
    }

    int32_t check()
    {
        VRAKWorker *worker = side_.worker();
        if (!VRAKWorker_enterExclusiveArea(worker, nullptr, ping_->writerGroupEa)) return 0;
        const int32_t ok = PRESLocatorPingChannel_checkLocalLocators(ping_, worker);
        (void)VRAKWorker_leaveExclusiveArea(worker, nullptr, ping_->writerGroupEa);
        return ok;
    }

    /* The baseline's report writer: each report written is acknowledged at
     * once by every remote reader (the writer reclaims a sample once all
     * its matched readers have), so the next write finds room. The time the
     * acknowledgements take is kept apart (ackNs_) and left out of the
     * check's. */
    static int32_t writeAndAcknowledge(PRESLocatorPingChannel *channel, PRESPsWriter *writer, const MIGRtpsGuid *target,
                                       void *sample, VRAKWorker *worker)
    {
        const int32_t outcome = PRESLocatorPingChannel_writeReport(channel, writer, target, sample, worker);
        if (outcome != PRES_LOCATOR_PING_REPORT_SENT) return outcome;
        const auto start = std::chrono::steady_clock::now();
        ++g_rig->written_;
        for (uint32_t i = 0; i < PEERS; ++i) g_rig->acknowledge(i, g_rig->written_);
        g_rig->ackNs_ +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        return outcome;
    }
    void acknowledge(uint32_t peer, uint32_t sn)
    {
        MIGInterpreter *interpreter = side_.participant()->facade->interpreter;
        const ORXNtpTime now = {0, 0};
        std::string m = ackNackOf(peer, sn + 1, ++ackCount_);
        MIGInterpreterContext *context = MIGInterpreter_getContext(interpreter, 1, side_.worker());
        const VRAKBuffer buffer = {(int32_t)m.size(), m.data()};
        MIGInterpreter_parse(interpreter, context, &buffer, &now, nullptr, side_.worker());
    }
    void acknowledgeEachReport()
    {
        g_rig = this;
        ping_->writeReport = writeAndAcknowledge;
    }
    int64_t ackNs_ = 0;    /* spent acknowledging, in nanoseconds */
    uint32_t written_ = 0; /* reports written: the writer's last sequence number */

    uint64_t dropped() const { return PRESLocatorPingChannel_getDroppedReportCount(ping_); }

private:
    /* Peer i's ping, received as the locator ping reader takes it: its
     * records are then heard, so the checks report to it. */
    bool hearPing(uint32_t i)
    {
        const MIGRtpsGuidPrefix p = peerPrefix(i);
        const MIGRtpsGuid writer = {p.hostId, p.appId, p.instanceId, PRES_LOCATOR_PING_WRITER_OID};
        const MIGRtpsGuid sender = {p.hostId, p.appId, p.instanceId, 0x1C1u};
        int32_t ignored = 0;
        return PRESLocatorPingChannel_onPing(ping_, &ignored, &writer, &sender,
                                             &side_.participant()->property.builtinUnicastLocators.locators[0],
                                             side_.worker()) == 1;
    }

    bool assertPeer(uint32_t i)
    {
        const MIGRtpsGuidPrefix prefix = peerPrefix(i);
        PRESParticipantParameter data;
        memset(&data, 0, sizeof(data));
        data.protocolVersion = 0x0205;
        data.vendorId = MIG_RTPS_VENDOR_OWN;
        data.leaseDuration = LONG_LEASE;
        data.productVersion = {6, 1, 0, 0};
        data.domainId = -1;
        data.metatrafficUnicastLocators.count = 1;
        data.metatrafficUnicastLocators.locators[0] = beparticipant::udpv4Locator("127.0.0.1", sink_.port());
        data.defaultUnicastLocators = data.metatrafficUnicastLocators;
        data.entityName.name = name_;
        data.vendorBuiltinEndpointMask =
            PRES_SERVICE_REQUEST_CHANNEL_VENDOR_WRITER | PRES_SERVICE_REQUEST_CHANNEL_VENDOR_READER |
            PRES_LOCATOR_PING_VENDOR_BUILTIN_WRITER | PRES_LOCATOR_PING_VENDOR_BUILTIN_READER;
        PRESParticipant *participant = side_.participant();
        VRAKWorker *worker = side_.worker();
        if (!rbeBootstrapRecord(participant, prefix, data, worker)) return false;
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        if (PRESParticipant_assertConfiguredRemoteParticipant(participant, &reason, nullptr, nullptr, &data, nullptr,
                                                              nullptr, &prefix, 0, worker) != 1) {
            return false;
        }
        PRESLocatorPingRemoteInfo info{};
        info.reachabilityLeaseDuration = LONG_LEASE;
        info.metatrafficUnicast = {1, data.metatrafficUnicastLocators.locators};
        return PRESLocatorPingChannel_assertRemoteParticipant(ping_, &prefix, &info, nullptr, worker) == 1;
    }

    rtpssocket::ReaderSocket sink_; /* never read */
    srwire::Forwarder forwarder_;
    pstwoside::ServiceProcess side_;
    PRESServiceRequestChannel *requests_ = nullptr;
    PRESLocatorPingChannel *ping_ = nullptr;
    char name_[16] = "flood peer";
    uint32_t ackCount_ = 0; /* the count of the last ACKNACK, one more each */
};

void runChecks(benchmark::State &state, bool acknowledging)
{
    CheckRig rig;
    if (!rig.start()) {
        state.SkipWithError("the rig could not be set up");
        return;
    }
    if (acknowledging) rig.acknowledgeEachReport();
    const uint64_t droppedBefore = rig.dropped();
    for (auto _ : state) {
        if (!rig.makeEveryReportDue()) state.SkipWithError("a participant could not be marked unreported");
        const int64_t ackBefore = rig.ackNs_;
        const auto start = std::chrono::steady_clock::now();
        if (rig.check() != 1) state.SkipWithError("a check failed");
        const int64_t ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime((double)(ns - (rig.ackNs_ - ackBefore)) * 1e-9);
    }
    state.SetItemsProcessed(state.iterations() * PEERS);
    state.counters["dropped"] =
        benchmark::Counter((double)(rig.dropped() - droppedBefore) / (double)state.iterations());
}

void BM_CheckNeverAcknowledged(benchmark::State &state) { runChecks(state, false); }
void BM_CheckAcknowledged(benchmark::State &state) { runChecks(state, true); }

} // namespace

BENCHMARK(BM_CheckNeverAcknowledged)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_CheckAcknowledged)->Unit(benchmark::kMicrosecond)->UseManualTime();
