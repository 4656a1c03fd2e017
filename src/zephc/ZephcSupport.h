/* What the library's files share: locators, QoS conversions and the
 * records behind the public classes. Private to the library. */
#ifndef zephc_ZephcSupport_h
#define zephc_ZephcSupport_h

#ifndef __cplusplus
#error "zephc/ZephcSupport.h is C++ only: the library's API is a C++ one"
#endif

#include <stdint.h>

#include <string>
#include <vector>

#include "netio/common/Locator.h"
#include "osapi/utility/Time.h"
#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/common/PropertyList.h"
#include "pres/participant/ContentFilteredGroup.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/typePlugin/TypePlugin.h"
#include "zephc/CoreGuid.h"
#include "zephc/Zephc.h"

struct DDS_Duration_t;

namespace zephc {

/* A registered type: the plug-in the core points at, at a fixed address. */
struct TypeRecord {
    std::string name;
    PRESTypePlugin plugin;
};

/* The reader listener the core calls: the record starts with the core's
 * listener, so the core's pointer leads back to the reader. */
struct ReaderListenerRecord {
    PRESPsReaderListener core;
    Reader *reader;
};

/* A reader's tie to its content-filtered topic: the core's association
 * record starts the record, so the core's pointer leads back to the
 * reader's service and core reader, which the core's filter changes reach
 * through notify (ContentFilteredTopics.cpp). */
struct FilteredReaderLink {
    PRESContentFilteredReader head;
    PRESContentFilteredReaderService service;
    PRESPsService *psService;
    PRESPsReader *reader;
    bool associated;
};

class Runtime;

/* The steps of making and destroying writers and readers, with access to
 * the public classes' private parts (Endpoints.cpp, Participant.cpp). */
struct EndpointRecords {
    static bool create(Participant &p, Writer &w);
    static bool create(Participant &p, Reader &r);
    static void destroy(Participant &p, Writer &w);
    static void destroy(Participant &p, Reader &r);
    /* ContentFilteredTopics.cpp: ties the core reader of r (created, not
     * yet enabled) to r.filtered_, so that it filters from its first
     * sample on; untie takes it back (before the reader goes). */
    static bool tieFilter(Participant &p, Reader &r);
    static void untieFilter(Participant &p, Reader &r);
    /* The endpoint's own group (a publisher or subscriber in qos's
     * partition), stored in *own, and the group's own area in *ownArea
     * (null when the group has the service's); null on failure. */
    static void *groupFor(Participant &p, bool publisher, const EndpointQos &qos, void **own,
                          VRAKExclusiveArea **ownArea);
    /* Gives the endpoint's group the partition names, then qos takes them;
     * false (both as they were) on failure. */
    static bool setPartition(Participant &p, bool publisher, void *group, EndpointQos *qos,
                             const std::vector<std::string> &names);
    /* Destroys the group, then its own area. */
    static void releaseGroup(Participant &p, void **own, VRAKExclusiveArea **ownArea);
    /* InstanceStateEndpoints.cpp: the instance-state companion of an
     * endpoint with instance-state consistency in its group (writer: kind
     * 0x8C, reader: kind 0x8D, the group's entity key), enabled, in
     * *companion; true with nothing made for an endpoint without it. The
     * participant's response type and topic are made with the first one.
     * destroyCompanion takes it down (before its group goes). */
    static bool createCompanion(Participant &p, bool writer, void *group, const EndpointQos &qos, void **companion);
    static void destroyCompanion(Participant &p, void **companion);
    static const TypeRecord *typeOf(Participant &p, const Topic &topic);
    static Runtime &runtimeOf(Participant &p) { return *p.runtime_; }
    /* The core writer (a PRESPsWriter) of w. */
    static void *coreOf(const Writer &w) { return w.core_; }
    /* The core reader (a PRESPsReader) of r, and the type records and
     * participants of both (DdsEntities.cpp). */
    static void *coreOf(const Reader &r) { return r.core_; }
    static const TypeRecord *typeOf(const Writer &w) { return typeOf(*w.participant_, *w.topic_); }
    static const TypeRecord *typeOf(const Reader &r) { return typeOf(*r.participant_, *r.topic_); }
    static Participant &participantOf(const Reader &r) { return *r.participant_; }
    /* The core's data-available slot of a reader with a callback. */
    static void onDataAvailable(PRESPsReaderListener *listener, PRESPsReader *reader, VRAKWorker *worker) noexcept;
    static void onSubscriptionMatch(PRESPsReaderListener *listener, PRESPsReader *reader,
                                    const PRESSubscriptionMatchStatus *status, VRAKWorker *worker) noexcept;
};

} // namespace zephc

struct ZEPH_Transport_Plugin;

namespace zeph::zephc::detail {

/* The UDPv4 locator of address (dotted IPv4) and port; kind -1 when the
 * address is not one. */
ORXNetioLocator udpv4Locator(const std::string &address, uint32_t port);
/* Whether a participant of the transports mask announces plain UDPv4
 * locators: when it installs the plain UDPv4 transport. */
inline bool announcesPlainUdp(uint32_t transports) { return (transports & ::zephc::TRANSPORT_UDPV4) != 0; }
/* The shared-memory locator of this host on RTPS port port: the host's
 * address (shmemHostAddress) as its address. */
ORXNetioLocator shmemLocator(uint32_t port);
/* This host's shared-memory address: its first 12 bytes (the ones the
 * transport assigns) a hash of the host name and of the kernel's boot id,
 * so that a shared-memory locator another host announces for a port in
 * use here is not taken for one of this host; the last 4 bytes 0. */
void shmemHostAddress(uint8_t out[16]);
/* The intra-process locator of this process on RTPS port port. */
ORXNetioLocator intraLocator(uint32_t port);
/* The metatraffic locators a participant of transports without plain
 * UDPv4 and WAN announces itself to on this host: over shared memory and
 * within the process (as installed) the metatraffic unicast port of every
 * participant id of domainId. Empty with plain UDPv4 or WAN, whose
 * discovery goes over UDP. */
void localPeerLocators(int32_t domainId, uint32_t transports, std::vector<ORXNetioLocator> *out);
/* The WAN locator of a participant of prefix whose WAN transport uses
 * address (dotted IPv4) and is reached at publicAddress (dotted IPv4), on
 * RTPS port port, in the form the transport gives its interface: UUID,
 * public and bidirectional flags, the UUID of prefix and address, public
 * port 0 (RTPS port + port offset) and the public address. Kind -1 when
 * either address is not one. */
ORXNetioLocator wanLocator(const MIGRtpsGuidPrefix &prefix, const std::string &address,
                           const std::string &publicAddress, uint32_t port);
/* A duration of milliseconds; 0 or less: infinite. */
ORXNtpTime durationOf(int32_t milliseconds);
/* A DDS duration as a time-out; false (out not written) for null or an
 * infinite one. Negative seconds count as 0. */
bool ntpOfDuration(const ::DDS_Duration_t *d, ORXNtpTime *out);
/* The names joined by commas. */
std::string joinPartition(const std::vector<std::string> &names);
int32_t reliabilityKind(::zephc::Reliability r);
int32_t durabilityKind(::zephc::Durability d);
/* The metatraffic locators of initial peers ("address": participants 0..4
 * of the domain; "address:participantId": that one; a multicast address:
 * the domain's metatraffic multicast port; "udpv4_wan://host:port": that
 * WAN peer, read by the WAN transport wan, its RTPS port the public port).
 * false (out cleared or partly filled) on the first peer that is none of
 * these, or a WAN peer without wan. A plain peer is skipped when
 * transports has no plain UDPv4 but shared memory or intra-process (those
 * reach this host's participants through localPeerLocators), and refused
 * when it has neither. */
bool peerLocators(const std::vector<std::string> &peers, int32_t domainId, uint32_t transports,
                  ZEPH_Transport_Plugin *wan, std::vector<ORXNetioLocator> *out);
/* The most samples one take of Reader::take hands out, and so a reader's
 * per-read limit (readerProperty). */
constexpr int32_t READER_TAKE_BATCH = 256;
/* The representations an endpoint of qos announces: a writer's first one
 * alone (it writes no other), a reader's list; empty: XCDR1. */
std::vector<::zephc::DataRepresentation> announcedRepresentations(const ::zephc::EndpointQos &qos, bool writer);
/* The core's policy of list (empty stays empty: XCDR1, announced by
 * nothing); at most PRES_DATA_REPRESENTATION_MAX ids. */
void fillDataRepresentation(const std::vector<::zephc::DataRepresentation> &list, PRESDataRepresentationQosPolicy *d);
/* Why an endpoint cannot take the representation list (EndpointQos::
 * dataRepresentation), or null when it can. */
const char *dataRepresentationRefusal(const std::vector<::zephc::DataRepresentation> &list);
/* Why a writer cannot batch as asked (BatchQos), or null when it can
 * (always without batching). */
const char *batchRefusal(const ::zephc::BatchQos &batch);
/* The core's writer and reader properties of an endpoint of qos, with the
 * protocol timing every participant of this system uses. */
PRESPsWriterProperty writerProperty(const ::zephc::EndpointQos &qos);
PRESPsReaderProperty readerProperty(const ::zephc::EndpointQos &qos);
/* A core property list over storage of its own (Properties.cpp): the
 * items and their strings in one buffer, so that the list's length and
 * string bytes are exactly what a copy of it takes. Not copyable (the
 * list points into the buffer). */
struct PropertyListStorage {
    PropertyListStorage() = default;
    PropertyListStorage(const PropertyListStorage &) = delete;
    PropertyListStorage &operator=(const PropertyListStorage &) = delete;
    std::vector<uint64_t> buffer;
    PRESPropertyQosPolicy policy{}; /* empty without properties */
};
/* Fills *out with properties, in their order; null on success, else why
 * they cannot be a list (out empty). */
const char *fillPropertyList(const std::vector<::zephc::Property> &properties, PropertyListStorage *out);
/* The builtin channel forwarder the library hands the service
 * (ServiceRequestForwarder.cpp): "DDSServiceRequest" samples of the
 * locator reachability service (id 2) and of instance-state requests (id
 * 3, the sample's instance the requesting reader) are the service request
 * channel's samples, made and read with that channel's body conversions;
 * its other service ids are refused (no sample, no transform). Every other channel
 * goes to next (may be null: refused as well), which must outlive the
 * record. */
PRESPsServiceBuiltinChannelForwarder serviceRequestForwarder(const PRESPsServiceBuiltinChannelForwarder *next) noexcept;

/* Takes what reader holds, batch samples at a time, and hands each sample
 * with valid data to visit(data, info) before the next take; stops when
 * the reader is empty, a take fails, or stillOpen() (checked before each take)
 * says no. For the library's own builtin readers' listeners. */
template <typename StillOpen, typename Visit>
void takeValidSamples(PRESPsReader *reader, int32_t batch, VRAKWorker *worker, StillOpen stillOpen, Visit visit)
{
    while (stillOpen()) {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        void **data = nullptr;
        void **infos = nullptr;
        int32_t dataCount = 0, infoCount = 0;
        if (!PRESPsReader_take(reader, &reason, &data, &dataCount, &infos, &infoCount, batch, -1, -1, -1, worker) ||
            infoCount == 0) {
            return;
        }
        for (int32_t i = 0; i < infoCount; ++i) {
            const PRESSampleInfo &info = static_cast<const PRESLoanedSampleInfo *>(infos[i])->info;
            if (info.validData && data[i] != nullptr) visit(data[i], info);
        }
        PRESPsReader_finish(reader, data, infos, infoCount, 0, worker);
    }
}

} // namespace zeph::zephc::detail

namespace zephc {
namespace detail = ::zeph::zephc::detail;
} // namespace zephc

#endif /* zephc_ZephcSupport_h */
