/* Ports, locators, QoS kinds and announcements. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "commend/facade/ReliabilityDefaults.h"
#include "osapi/socket/Socket.h"
#include "osapi/utility/String.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "transport/common/Transport.h"
#include "transport/intra/Intra.h"
#include "transport/udp/UdpWanSupport.h"
#include "zephc/ZephcSupport.h"

namespace zephc {

WellKnownPorts wellKnownPorts(int32_t domainId, int32_t participantId) noexcept
{
    constexpr uint32_t PORT_BASE = 7400, DOMAIN_GAIN = 250, PARTICIPANT_GAIN = 2;
    constexpr uint32_t D0 = 0, D1 = 10, D2 = 1, D3 = 11;
    if (domainId < 0 || domainId > 232 || participantId < 0 || participantId > 119) return WellKnownPorts{0, 0, 0, 0};
    const uint32_t domainBase = PORT_BASE + DOMAIN_GAIN * (uint32_t)domainId;
    const uint32_t participantOffset = PARTICIPANT_GAIN * (uint32_t)participantId;
    /* The highest domains leave room for fewer participants. */
    if (domainBase + D3 + participantOffset > 0xFFFFu) return WellKnownPorts{0, 0, 0, 0};
    return WellKnownPorts{domainBase + D0, domainBase + D1 + participantOffset, domainBase + D2,
                          domainBase + D3 + participantOffset};
}

} // namespace zephc

namespace zeph::zephc::detail {

namespace {

/* FNV-1a over bytes, 64 bits. */
uint64_t fnv64(const char *bytes, size_t length, uint64_t hash = 14695981039346656037ull)
{
    for (size_t i = 0; i < length; ++i) hash = (hash ^ (uint8_t)bytes[i]) * 1099511628211ull;
    return hash;
}

} // namespace

void shmemHostAddress(uint8_t out[16])
{
    char host[256] = {0};
    (void)gethostname(host, sizeof(host) - 1);
    const uint64_t hostHash = fnv64(host, strlen(host));
    char boot[64] = {0};
    if (FILE *f = fopen("/proc/sys/kernel/random/boot_id", "re")) {
        if (fgets(boot, sizeof(boot), f) == nullptr) boot[0] = '\0';
        fclose(f);
    }
    const uint32_t bootHash = (uint32_t)fnv64(boot, strlen(boot));
    memset(out, 0, 16);
    memcpy(out, &hostHash, 8);
    memcpy(out + 8, &bootHash, 4);
    out[0] |= 0x01; /* never the all-zero address of an unset host */
}

ORXNetioLocator shmemLocator(uint32_t port)
{
    ORXNetioLocator locator;
    ORXNetioLocator_initialize(&locator);
    locator.kind = ZEPH_TRANSPORT_CLASSID_SHMEM;
    shmemHostAddress(locator.address);
    locator.port = port;
    return locator;
}

ORXNetioLocator intraLocator(uint32_t port)
{
    ORXNetioLocator locator;
    ORXNetioLocator_initialize(&locator);
    locator.kind = ZEPH_TRANSPORT_CLASSID_INTRA;
    ZEPH_Transport_Address address;
    ZEPH_Transport_Intra_getProcessAddress(&address);
    memcpy(locator.address, address.network_ordered_value, sizeof(locator.address));
    locator.port = port;
    return locator;
}

void localPeerLocators(int32_t domainId, uint32_t transports, std::vector<ORXNetioLocator> *out)
{
    out->clear();
    if ((transports & (::zephc::TRANSPORT_UDPV4 | ::zephc::TRANSPORT_UDPV4_WAN)) != 0) return;
    for (int32_t id = 0; id < 120; ++id) {
        const uint32_t port = ::zephc::wellKnownPorts(domainId, id).metatrafficUnicast;
        if (port == 0) continue;
        if ((transports & ::zephc::TRANSPORT_SHMEM) != 0) out->push_back(shmemLocator(port));
        if ((transports & ::zephc::TRANSPORT_INTRA) != 0) out->push_back(intraLocator(port));
    }
}

ORXNetioLocator udpv4Locator(const std::string &address, uint32_t port)
{
    ORXNetioLocator locator;
    ORXNetioLocator_initialize(&locator);
    locator.kind =
        ORXOsapiSocket_ipv4FromText(&locator.address[12], address.c_str()) == 1 ? ZEPH_TRANSPORT_CLASSID_UDPv4 : -1;
    locator.port = port;
    return locator;
}

ORXNetioLocator wanLocator(const MIGRtpsGuidPrefix &prefix, const std::string &address,
                           const std::string &publicAddress, uint32_t port)
{
    ORXNetioLocator locator;
    ORXNetioLocator_initialize(&locator);
    uint32_t own = 0; /* network order */
    uint32_t reached = 0;
    if (!ORXOsapiSocket_ipv4FromText(reinterpret_cast<uint8_t *>(&own), address.c_str()) ||
        !ORXOsapiSocket_ipv4FromText(reinterpret_cast<uint8_t *>(&reached), publicAddress.c_str())) {
        locator.kind = -1;
        return locator;
    }
    const uint32_t words[3] = {prefix.hostId, prefix.appId, prefix.instanceId};
    ZEPH_Transport_UDP_WAN_UUID uuid;
    (void)ZEPH_Transport_UDP_WAN_UUID_populate(&uuid, words, ORXOsapiUtility_ntohl(own));
    ZEPH_Transport_Address wan{};
    wan.network_ordered_value[0] = ZEPH_TRANSPORT_UDP_WAN_FLAG_UUID | ZEPH_TRANSPORT_UDP_WAN_FLAG_PUBLIC |
                                   ZEPH_TRANSPORT_UDP_WAN_FLAG_BIDIRECTIONAL;
    memcpy(&wan.network_ordered_value[1], uuid.value, sizeof(uuid.value));
    ZEPH_Transport_UDPv4_WAN_Address_set_public_address(&wan, ORXOsapiUtility_ntohl(reached));
    locator.kind = ZEPH_TRANSPORT_CLASSID_UDPv4_WAN;
    memcpy(locator.address, wan.network_ordered_value, sizeof(locator.address));
    locator.port = port;
    return locator;
}

ORXNtpTime durationOf(int32_t milliseconds)
{
    ORXNtpTime t;
    if (milliseconds <= 0) {
        ORXNtpTime_setInfinite(&t);
    } else {
        ORXNtpTime_packFromMillisec(&t, (uint64_t)milliseconds);
    }
    return t;
}

std::string joinPartition(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &n : names) {
        if (!text.empty()) text += ',';
        text += n;
    }
    return text;
}

int32_t reliabilityKind(::zephc::Reliability r)
{
    return r == ::zephc::Reliability::Reliable ? PRES_RELIABILITY_KIND_RELIABLE : PRES_RELIABILITY_KIND_BEST_EFFORT;
}

/* Volatile 0, transient local 1. */
int32_t durabilityKind(::zephc::Durability d) { return d == ::zephc::Durability::TransientLocal ? 1 : 0; }

namespace {

/* A limit of the API (-1 unlimited) as the core's record takes it. The
 * pools of samples and instances start empty and grow with the first
 * sample and instance, then double as they fill, so that an endpoint that
 * holds nothing costs nothing there (a participant may have thousands of
 * them). */
void applyLimits(const ::zephc::EndpointQos &qos, PRESPsResourceLimits *l)
{
    l->initialSamples = 0;
    l->maxSamples = qos.maxSamples;
    l->sampleIncrement = -1;
    l->initialInstances = 0;
    l->maxInstances = qos.maxInstances;
    l->instanceIncrement = -1;
    l->maxSamplesPerInstance = qos.maxSamplesPerInstance;
    /* One ordered list of instances rather than one per bucket: each list
     * has a head of the deepest level, a few hundred bytes, and a lookup in
     * one list of n instances takes about log2(n) steps. */
    l->instanceHashBuckets = 1;
}

void applyHistory(const ::zephc::EndpointQos &qos, PRESHistoryQosPolicy *h)
{
    h->kind = qos.history == ::zephc::HistoryKind::KeepAll ? 1 : 0;
    h->depth = qos.historyDepth > 0 ? qos.historyDepth : 1;
}

/* The piggy-backed HEARTBEATs per send window: one with every eighth
 * sample at the largest window of 256, every second at the least of 64,
 * with every sample of a writer whose sample limit is below this count.
 * Enough acknowledgements come back for the window to stay open (each
 * HEARTBEAT asks for one), while a reader of samples sent one per
 * datagram takes one HEARTBEAT per several of them instead of one each;
 * a loss after the last of them waits for the periodic HEARTBEAT. */
constexpr int32_t HEARTBEATS_PER_SEND_WINDOW = 32;

/* The bytes a writer sends at most in answer to one ACKNACK or NACK_FRAG:
 * a 1 MiB sample's missing fragments in one answer. A budget below the
 * fragment size (UDPv4 datagrams carry fragments of up to 64 KiB) answers
 * each NACK_FRAG with its first fragment alone, so a reader that asks
 * once per period, as Eclipse Cyclone DDS does every 100 ms, gets ten
 * fragments a second. */
constexpr int32_t MAX_BYTES_PER_NACK_RESPONSE = 1 << 20;

/* How many batches a reliable keep-all writer's sample limit holds at
 * least. A batch enters the history whole, so the samples in flight are
 * the limit less the batch in progress, and the writer blocks on the
 * limit until the reader acknowledges; with batches of a thirty-second
 * nearly the whole limit stays in flight. (64-byte samples on loopback
 * went fastest at this share: a sixteenth and an eighth were slower, and
 * so was a sixty-fourth, whose batches cost more than they save.) */
constexpr int32_t BATCHES_PER_RELIABLE_WINDOW = 32;

/* The samples one batch of a writer of qos may hold: the batch's
 * maxSamples, for a reliable keep-all writer at most a thirty-second (at
 * least one) of its smaller positive sample limit; -1: unlimited. */
int32_t batchSampleLimit(const ::zephc::EndpointQos &qos)
{
    const int32_t asked = qos.batch.maxSamples;
    if (qos.reliability != ::zephc::Reliability::Reliable || qos.history != ::zephc::HistoryKind::KeepAll) return asked;
    int32_t window = -1;
    for (const int32_t limit : {qos.maxSamples, qos.maxSamplesPerInstance}) {
        if (limit > 0 && (window < 0 || limit < window)) window = limit;
    }
    if (window < 0) return asked;
    const int32_t share = std::max<int32_t>(1, window / BATCHES_PER_RELIABLE_WINDOW);
    return asked < 0 ? share : std::min(asked, share);
}

void applyBatch(const ::zephc::EndpointQos &qos, PRESBatchQosPolicy *b)
{
    const ::zephc::BatchQos &batch = qos.batch;
    b->enable = batch.enabled ? 1 : 0;
    b->maxSamples = batch.enabled ? batchSampleLimit(qos) : batch.maxSamples;
    b->maxDataBytes = batch.maxDataBytes;
    const int64_t us = batch.maxFlushDelay.count();
    if (us < 0) {
        ORXNtpTime_setInfinite(&b->maxFlushDelay);
    } else {
        b->maxFlushDelay.sec = us / 1000000;
        b->maxFlushDelay.frac = ORXNtpTime_fracFromMicrosec((uint32_t)(us % 1000000));
    }
}

} // namespace

std::vector<::zephc::DataRepresentation> announcedRepresentations(const ::zephc::EndpointQos &qos, bool writer)
{
    const std::vector<::zephc::DataRepresentation> &list = qos.dataRepresentation;
    if (writer && list.size() > 1) return {list.front()};
    return list;
}

void fillDataRepresentation(const std::vector<::zephc::DataRepresentation> &list, PRESDataRepresentationQosPolicy *d)
{
    const size_t n = std::min<size_t>(list.size(), PRES_DATA_REPRESENTATION_MAX);
    for (size_t i = 0; i < n; ++i) {
        d->value[i] = list[i] == ::zephc::DataRepresentation::Xcdr2 ? PRES_DATA_REPRESENTATION_XCDR2
                                                                    : PRES_DATA_REPRESENTATION_XCDR;
    }
    d->maximum = PRES_DATA_REPRESENTATION_MAX;
    d->length = (uint32_t)n;
}

const char *dataRepresentationRefusal(const std::vector<::zephc::DataRepresentation> &list)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (std::find(list.begin() + (ptrdiff_t)i + 1, list.end(), list[i]) != list.end()) {
            return "a representation is listed twice";
        }
    }
    return nullptr;
}

const char *batchRefusal(const ::zephc::BatchQos &batch)
{
    if (!batch.enabled) return nullptr;
    if (batch.maxSamples == 0 || batch.maxSamples < -1) return "maxSamples is 0 or below -1";
    if (batch.maxDataBytes == 0 || batch.maxDataBytes < -1) return "maxDataBytes is 0 or below -1";
    if (batch.maxSamples == -1 && batch.maxDataBytes == -1) return "maxSamples and maxDataBytes are both unlimited";
    return nullptr;
}

PRESPsWriterProperty writerProperty(const ::zephc::EndpointQos &qos)
{
    PRESPsWriterProperty property;
    PRESPsSrWriterProperty_initialize(&property);
    property.parameter.common.reliabilityQosPolicy.kind = reliabilityKind(qos.reliability);
    property.parameter.common.durabilityQosPolicy.kind = durabilityKind(qos.durability);
    property.parameter.common.reliabilityQosPolicy.instanceStateConsistencyKind =
        qos.instanceStateConsistency ? PRES_RECOVER_INSTANCE_STATE_CONSISTENCY
                                     : PRES_NO_RECOVER_INSTANCE_STATE_CONSISTENCY;
    applyHistory(qos, &property.historyQosPolicy);
    applyLimits(qos, &property.resourceLimitsQosPolicy);
    applyBatch(qos, &property.batchQosPolicy);
    fillDataRepresentation(announcedRepresentations(qos, true), &property.parameter.common.dataRepresentationQosPolicy);
    property.writerDataLifecycle.autodisposeUnregisteredInstances = qos.autodisposeUnregisteredInstances ? 1 : 0;
    /* The protocol timing every participant of this system uses, and an
     * application writer's send window (the builtin discovery writers keep
     * none: a full window would hold up the announcement of an endpoint). */
    PRESPsWriterProtocolSettings_useReliabilityDefaults(&property.writerProtocol);
    COMMENDReliabilityDefaults defaults;
    COMMENDReliabilityDefaults_get(&defaults);
    property.writerProtocol.minSendWindowSize = defaults.minSendWindowSize;
    property.writerProtocol.maxSendWindowSize = defaults.maxSendWindowSize;
    /* The window reaches its largest within a few hundred milliseconds
     * when nothing is lost (it starts at the least). The piggy-backed
     * HEARTBEATs are counted per window: the writer scales the samples
     * between two of them to the window it has, so they come
     * HEARTBEATS_PER_SEND_WINDOW times per window whatever its size. */
    property.writerProtocol.sendWindowUpdatePeriod = ORXNtpTime{0, ORXNtpTime_fracFromMicrosec(100000)};
    property.writerProtocol.sendWindowIncreaseFactor = 200;
    property.writerProtocol.heartbeatsPerMaxSamples = HEARTBEATS_PER_SEND_WINDOW;
    property.writerProtocol.maxBytesPerNackResponse = MAX_BYTES_PER_NACK_RESPONSE;
    if (qos.maxHeartbeatRetries.has_value()) property.writerProtocol.maxHeartbeatRetries = *qos.maxHeartbeatRetries;
    return property;
}

PRESPsReaderProperty readerProperty(const ::zephc::EndpointQos &qos)
{
    PRESPsReaderProperty property;
    PRESPsSrReaderProperty_initialize(&property);
    property.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
    property.parameter.common.reliabilityQosPolicy.kind = reliabilityKind(qos.reliability);
    property.parameter.common.durabilityQosPolicy.kind = durabilityKind(qos.durability);
    property.parameter.common.reliabilityQosPolicy.instanceStateConsistencyKind =
        qos.instanceStateConsistency ? PRES_RECOVER_INSTANCE_STATE_CONSISTENCY
                                     : PRES_NO_RECOVER_INSTANCE_STATE_CONSISTENCY;
    property.parameter.multicastLocator.kind = -1;
    property.propagateDisposeOfUnregisteredInstances =
        qos.propagateDisposeOfUnregisteredInstances.value_or(qos.instanceStateConsistency) ? 1 : 0;
    applyHistory(qos, &property.historyQosPolicy);
    applyLimits(qos, &property.resourceLimitsQosPolicy);
    fillDataRepresentation(announcedRepresentations(qos, false),
                           &property.parameter.common.dataRepresentationQosPolicy);
    /* Sample infos for one sample to start with (more as they are loaned),
     * no room yet for a remote writer, a remote virtual writer or an
     * outstanding read (each pool grows with the first that comes: a
     * participant may hold thousands of readers, most of them matched with
     * few writers), and a take hands out at most the batch Reader::take
     * asks for. */
    int32_t *leading = property.readerResourceLimits.leading;
    leading[PRES_PS_READER_RESOURCE_LIMITS_INITIAL_INFOS] = 1;
    leading[PRES_PS_READER_RESOURCE_LIMITS_INITIAL_REMOTE_WRITERS] = 0;
    leading[PRES_PS_READER_RESOURCE_LIMITS_INITIAL_REMOTE_VIRTUAL_WRITERS] = 0;
    leading[PRES_PS_READER_RESOURCE_LIMITS_INITIAL_OUTSTANDING_READS] = 0;
    /* Nor for a sample in reassembly: most readers never get a fragment. */
    property.readerResourceLimits.fragmentation.initialFragmentedSamples = 0;
    /* A reliable reader gets room for as many samples in reassembly as a
     * writer of this system keeps unacknowledged at the most (its largest
     * send window; a sample waiting for a fragment is unacknowledged, so
     * one writer never needs more). Under loss every sample that lost a
     * fragment waits there for its repair; with room for only a few, the
     * fragments of every sample behind them were dropped, to be sent again
     * whole (a fifth of the datagrams lost left 64 KiB samples a tenth of
     * their loss-free rate). The room is taken only as samples wait, and
     * enabling scales it to the type's bound (two windows of samples of
     * that size in all, one per writer). A best-effort reader gets no
     * repair: its few slots are made free by evicting the oldest. */
    if (qos.reliability == ::zephc::Reliability::Reliable) {
        COMMENDReliabilityDefaults reliability;
        COMMENDReliabilityDefaults_get(&reliability);
        property.readerResourceLimits.fragmentation.maxFragmentedSamples = reliability.maxSendWindowSize;
    }
    leading[PRES_PS_READER_RESOURCE_LIMITS_MAX_SAMPLES_PER_READ] = READER_TAKE_BATCH;
    PRESPsReaderProtocolSettings_useReliabilityDefaults(&property.readerProtocol);
    return property;
}

} // namespace zeph::zephc::detail

namespace zephc {

/* ---- Announcements -------------------------------------------------------------- */

/* One line of space-separated fields; the partition last, "-" for none.
 * Topic and type names may not hold spaces (refused by fromText). */
std::string Announcement::toText() const
{
    char guidText[64];
    snprintf(guidText, sizeof(guidText), "%08" PRIx32 ".%08" PRIx32 ".%08" PRIx32 ".%08" PRIx32, guid.hostId,
             guid.appId, guid.instanceId, guid.objectId);
    std::ostringstream out;
    out << (isWriter ? "W" : "R") << ' ' << guidText << ' ' << topic << ' ' << type << ' '
        << (reliability == Reliability::Reliable ? "reliable" : "best-effort") << ' '
        << (durability == Durability::TransientLocal ? "transient-local" : "volatile") << ' ' << address << ' ' << port
        << ' ' << (partition.empty() ? "-" : partition);
    for (size_t i = 0; i < dataRepresentation.size(); ++i) {
        out << (i == 0 ? ' ' : ',') << (dataRepresentation[i] == DataRepresentation::Xcdr2 ? "xcdr2" : "xcdr1");
    }
    return out.str();
}

namespace {

/* The representations of the text form's last field ("xcdr1,xcdr2");
 * false for anything else, or a list creation would refuse. */
bool representationsFromText(const std::string &text, std::vector<DataRepresentation> *out)
{
    std::istringstream in(text);
    std::vector<DataRepresentation> list;
    for (std::string name; std::getline(in, name, ',');) {
        if (name != "xcdr1" && name != "xcdr2") return false;
        list.push_back(name == "xcdr2" ? DataRepresentation::Xcdr2 : DataRepresentation::Xcdr1);
    }
    if (list.empty() || text.back() == ',' || detail::dataRepresentationRefusal(list) != nullptr) return false;
    *out = list;
    return true;
}

} // namespace

bool Announcement::fromText(const std::string &text, Announcement *out)
{
    std::istringstream in(text);
    std::string kind, guidText, topicName, typeName, rel, dur, addr, portText, part, representations, extra;
    if (!(in >> kind >> guidText >> topicName >> typeName >> rel >> dur >> addr >> portText >> part)) return false;
    if ((in >> representations) && (in >> extra)) return false;
    Announcement a;
    if (!representations.empty() && !representationsFromText(representations, &a.dataRepresentation)) return false;
    if (kind != "W" && kind != "R") return false;
    a.isWriter = kind == "W";
    unsigned int g[4];
    char tail = 0;
    if (sscanf(guidText.c_str(), "%8x.%8x.%8x.%8x%c", &g[0], &g[1], &g[2], &g[3], &tail) != 4) return false;
    a.guid = Guid{g[0], g[1], g[2], g[3]};
    a.topic = topicName;
    a.type = typeName;
    if (rel != "reliable" && rel != "best-effort") return false;
    a.reliability = rel == "reliable" ? Reliability::Reliable : Reliability::BestEffort;
    if (dur != "volatile" && dur != "transient-local") return false;
    a.durability = dur == "volatile" ? Durability::Volatile : Durability::TransientLocal;
    if (detail::udpv4Locator(addr, 0).kind < 0) return false;
    a.address = addr;
    char *end = nullptr;
    const unsigned long port = strtoul(portText.c_str(), &end, 10);
    if (end == portText.c_str() || *end != '\0' || port == 0 || port > 0xFFFF) return false;
    a.port = (uint32_t)port;
    a.partition = part == "-" ? std::string() : part;
    *out = a;
    return true;
}

namespace {

/* What an endpoint of this participant announces. */
Announcement announce(bool isWriter, const Guid &guid, const Topic &topic, const EndpointQos &qos,
                      const Participant &participant)
{
    Announcement a;
    a.isWriter = isWriter;
    a.guid = guid;
    a.topic = topic.name();
    a.type = topic.typeName();
    a.reliability = qos.reliability;
    a.durability = qos.durability;
    a.partition = detail::joinPartition(qos.partition);
    a.address = participant.address();
    a.port = participant.userUnicastPort();
    a.dataRepresentation = detail::announcedRepresentations(qos, isWriter);
    return a;
}

} // namespace

Announcement Writer::announcement() const { return announce(true, guid_, *topic_, qos_, *participant_); }

Announcement Reader::announcement() const { return announce(false, guid_, *topic_, qos_, *participant_); }

} // namespace zephc
