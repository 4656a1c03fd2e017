/* The participant configuration channel; see ParticipantConfigChannel.h. */
#include "pres/participantChannel/ParticipantConfigChannel.h"

#include <stdlib.h>
#include <string.h>

#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "pres/builtinEndpoint/BuiltinEndpointSettings.h"
#include "pres/participant/ParticipantActivity.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/participantChannel/ParticipantChannel_impl.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"

namespace {

using namespace zeph::pres::detail;
using zeph::pres::detail::SecurityStepCategory;

// Runs the configuration channel as a thin layer over the generic participant channel. The
// constructor copies the property, plugs in one writer and one reader initialiser for both the
// plain and the secure variant, and hands itself over as owner; the initialisers turn that owner
// back into the property, build the QoS and create the endpoints. Once a remote participant is
// known, its vendor mask decides which of its endpoints are asserted, with the same base settings
// as the local ones. Security attributes stored while a local secure endpoint is initialised are
// read again when its remote counterpart is asserted.
const int32_t PCC_READER_MASK = 0x9A;
const int32_t PCC_LEASE_PERCENT = 200;

// Valid only for the owner pointer that PRESParticipantConfigChannel_new registers, which is the
// channel record itself.
PRESParticipantConfigChannel *pccOf(void *owner) noexcept { return static_cast<PRESParticipantConfigChannel *>(owner); }

// Both tests must hold: a top byte of 0xFF and bit 0x80. 0xFF010182 passes, since its low byte
// 0x82 contains 0x80; 0x00010182 fails on the top byte.
bool pccIsSecure(uint32_t oid) noexcept { return (oid & 0xFF000000u) == 0xFF000000u && (oid & 0x80u) != 0; }

/* Transient local and reliable; the writers' lease (assertions twice per
 * lease) is set by the writer initialiser. */
PRESBuiltinEndpointSettings pccSettings() noexcept
{
    // Local writers, local readers and the remote endpoints all start from these values, which
    // keeps the two sides of a match consistent. Callers change only the lease and the assertion
    // count.
    PRESBuiltinEndpointSettings s;
    PRESBuiltinEndpointSettings_initialize(&s);
    s.durabilityKind = PRES_BUILTIN_DURABILITY_TRANSIENT_LOCAL;
    s.reliabilityKind = PRES_BUILTIN_RELIABILITY_RELIABLE;
    s.livelinessKind = PRES_BUILTIN_LIVELINESS_AUTOMATIC;
    s.protocolWord = PRES_BUILTIN_PROTOCOL_RELIABLE;
    return s;
}

// Fills attributes for a secure endpoint and passes the endpoint's parameter along, so it has to
// run before that endpoint is created. The warning is a format that takes the topic name and the
// object id, whereas failure is plain text logged through "%s".
bool pccSecureAttributes(PRESParticipantChannel *channel, PRESParticipantChannelSecurityAttributes *attributes,
                         DISCBuiltinEndpointParameter *parameter, uint32_t oid, const char *method, const char *failure,
                         const char *warning, VRAKWorker *worker) noexcept
{
    if (PRESParticipantChannel_getSecureEndpointAttributes(channel, attributes, parameter, oid,
                                                           PRES_ENDPOINT_SECURITY_ATTRIBUTES_VALID |
                                                               PRES_BUILTIN_SECURITY_LIVELINESS_PROTECTED,
                                                           method, warning, worker)) {
        return true;
    }
    PCH_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", failure);
    return false;
}

} // namespace

void PRESParticipantConfigChannel_computeLease(struct ORXNtpTime *lease, const struct ORXNtpTime *period) noexcept
{
    // Infinite and negative periods are settled first, because the arithmetic below treats the
    // seconds as an unsigned magnitude.
    if (ORXNtpTime_isInfinite(period)) {
        ORXNtpTime_setInfinite(lease);
        return;
    }
    if (period->sec < 0) {
        ORXNtpTime_setZero(lease);
        return;
    }
    // 128 bits are needed: seconds of up to 63 bits shifted by 32 take 95, and the factor 200 *
    // 655 = 131000 adds at most 17, so the product cannot overflow.
    const unsigned __int128 fixed = (static_cast<unsigned __int128>(period->sec) << 32) | period->frac;
    // The multiplications bind tighter than the shift, so precision is dropped only once, at the
    // end. The effective factor is 131000 / 65536, a little under 2: a period of 1 s gives sec 1
    // and frac 4290248704, about 1.9989 s.
    const unsigned __int128 product = fixed * (unsigned)PCC_LEASE_PERCENT * 655u >> 16;
    // The greatest finite time, with all fraction bits set; a product equal to it is still stored
    // as finite.
    const unsigned __int128 finiteMax =
        (static_cast<unsigned __int128>(ORX_NTP_TIME_SEC_FINITE_MAX) << 32) | 0xFFFFFFFFu;
    if (product > finiteMax) {
        ORXNtpTime_setInfinite(lease);
        return;
    }
    lease->sec = static_cast<int64_t>(product >> 32);
    // The cast keeps the low 32 bits, which are the fraction; the whole seconds went into sec
    // above.
    lease->frac = static_cast<uint32_t>(product);
}

// Serves both variants and tells them apart by comparing the pointer with channel->secureWriter,
// so that field must already be set when the secure writer is initialised. Returns 0 on failure,
// with the QoS copy released.
int32_t PRESParticipantConfigChannel_initializeWriter(struct PRESParticipantChannelWriter *writer, void *owner,
                                                      struct PRESParticipantChannel *channel,
                                                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantConfigChannel_initializeWriter";
    const PRESParticipantConfigChannelProperty *p = &pccOf(owner)->configProperty;
    const bool secure = writer == channel->secureWriter;
    const uint32_t oid = secure ? p->common.secureWriterOid : p->common.nonSecureWriterOid;
    // A private copy of the starting QoS, so the property stays unchanged for the other variant.
    // It is freed on the attribute failure path and right after the creation call.
    auto *qos = static_cast<PRESPsWriterProperty *>(malloc(sizeof(PRESPsWriterProperty)));
    if (qos == nullptr) return 0;
    *qos = p->common.writerQos;
    PRESBuiltinEndpointSettings settings = pccSettings();
    // The lease follows the local liveliness period. With 30 s it is about 59.97 s, and two
    // assertions per lease average one every 29.98 s, just inside the period.
    PRESParticipantConfigChannel_computeLease(&settings.leaseDuration, &p->livelinessPeriod);
    settings.assertionsPerLeaseDuration = 2;
    PRESBuiltinEndpointSettings_applyToWriter(&settings, qos);
    // These fields are written after the settings, so they override both the starting QoS and
    // anything the settings put there.
    qos->typeSupportQosPolicy.cdrPaddingKind = p->common.cdrPaddingKind;
    qos->parameter.common.propertyQosPolicy = channel->endpointPropertyPolicy;
    qos->topicQueryDispatchQosPolicy.enable = 0;
    // The attributes stay in the writer record after this call, because assertRemoteEndpoints
    // later gives them to the remote secure writer.
    if (secure && !pccSecureAttributes(channel, &writer->securityAttributes, &qos->parameter.common, oid, METHOD,
                                       "secure participant config writer security attributes\n",
                                       "Topic \"%s\" is incompatible with key protection. Secure participant "
                                       "announcement writer's (OID: 0x%08X) is_key_protected has been set to false.",
                                       worker)) {
        free(qos);
        return 0;
    }
    // A writer has no listener here, hence the null pointer and the empty mask.
    writer->writer = static_cast<PRESPsWriter *>(
        PRESParticipantChannel_createEndpoint(channel, secure ? 1 : 0, oid, qos, nullptr, 0, worker));
    free(qos);
    if (writer->writer == nullptr) {
        PCH_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                "participant config reader writer\n");
        return 0;
    }
    // Done only after creation succeeded, so a writer that failed to be created is not flagged in
    // the local participant's mask.
    PRESParticipant_setBitInVendorBuiltinEndpointMaskFromObjectId(channel->participant, nullptr, oid, 1);
    return 1;
}

// The reader's counterpart of the writer initialiser: the variant is found by comparing with
// channel->secureReader, and the QoS is copied, adjusted and freed in the same way. No lease is
// computed, so the reader keeps the one the settings were initialised with.
int32_t PRESParticipantConfigChannel_initializeReader(struct PRESParticipantChannelReader *reader, void *owner,
                                                      struct PRESParticipantChannel *channel,
                                                      const struct PRESPsReaderListener *listener,
                                                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantConfigChannel_initializeReader";
    const PRESParticipantConfigChannelProperty *p = &pccOf(owner)->configProperty;
    const bool secure = reader == channel->secureReader;
    const uint32_t oid = secure ? p->common.secureReaderOid : p->common.nonSecureReaderOid;
    // The listener is copied into the reader record because the endpoint is created with the
    // address of that copy, not with the caller's. A null listener leaves the record's field as it
    // was.
    if (listener != nullptr) reader->listener = *listener;
    auto *qos = static_cast<PRESPsReaderProperty *>(malloc(sizeof(PRESPsReaderProperty)));
    if (qos == nullptr) return 0;
    *qos = p->common.readerQos;
    const PRESBuiltinEndpointSettings settings = pccSettings();
    PRESBuiltinEndpointSettings_applyToReader(&settings, qos);
    qos->typeSupportQosPolicy.cdrPaddingKind = p->common.cdrPaddingKind;
    qos->parameter.common.propertyQosPolicy = channel->endpointPropertyPolicy;
    // As with the writer, the result is kept in the record for the later assertion of the remote
    // secure reader.
    if (secure && !pccSecureAttributes(channel, &reader->securityAttributes, &qos->parameter.common, oid, METHOD,
                                       "secure participant reader security attributes\n",
                                       "Topic \"%s\" is incompatible with key protection. Secure participant "
                                       "announcement reader's (OID: 0x%08X) is_key_protected has been set to false.",
                                       worker)) {
        free(qos);
        return 0;
    }
    reader->reader = static_cast<PRESPsReader *>(PRESParticipantChannel_createEndpoint(
        channel, secure ? 1 : 0, oid, qos, &reader->listener, PCC_READER_MASK, worker));
    free(qos);
    if (reader->reader == nullptr) {
        PCH_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                "participant config reader\n");
        return 0;
    }
    // Reached only with a created reader, so the mask bit again stands for an existing endpoint.
    PRESParticipant_setBitInVendorBuiltinEndpointMaskFromObjectId(channel->participant, nullptr, oid, 1);
    return 1;
}

// Returns a channel with its entities created but not yet enabled, or null. The caller's property
// is copied and need not outlive the call.
struct PRESParticipantConfigChannel *PRESParticipantConfigChannel_new(
    struct PRESParticipant *participant, struct VRAKExclusiveArea *readerGroupArea,
    struct VRAKExclusiveArea *writerGroupArea, const struct PRESParticipantConfigChannelProperty *property,
    const struct PRESPropertyQosPolicy *endpointPropertyPolicy, const char *topicName, const char *secureTopicName,
    const char *typeName, const struct PRESPsReaderListener *readerListener, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantConfigChannel_new";
    // Zeroed memory gives configEnabled its starting value of 0 and leaves no stray pointers for
    // the cleanup of a partly built channel.
    auto *c = static_cast<PRESParticipantConfigChannel *>(calloc(1, sizeof(PRESParticipantConfigChannel)));
    if (c == nullptr) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT_CHANNEL, worker, METHOD,
                          ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(PRESParticipantConfigChannel));
        return nullptr;
    }
    c->configProperty = *property;
    PRESParticipantChannelProperty &common = c->configProperty.common;
    // Whatever the caller had in these four fields is replaced. They go into the copy, which must
    // be complete before it is passed on, since the initialisers read their object ids and QoS
    // from it through the owner.
    common.initializeNonSecureReader = PRESParticipantConfigChannel_initializeReader;
    common.initializeSecureReader = PRESParticipantConfigChannel_initializeReader;
    common.initializeNonSecureWriter = PRESParticipantConfigChannel_initializeWriter;
    common.initializeSecureWriter = PRESParticipantConfigChannel_initializeWriter;
    if (!PRESParticipantChannel_initialize(&c->channel, participant, readerGroupArea, writerGroupArea, &common,
                                           endpointPropertyPolicy, topicName, secureTopicName, typeName, readerListener,
                                           c, worker)) {
        PCH_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "participant channel");
        // Initialisation may have stopped halfway, so the entities made so far are finalised
        // before the record goes. A failure here is only logged; the record is freed and null
        // returned either way.
        if (!PRESParticipantConfigChannel_finalizeEntities(c, worker)) {
            PCH_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
                    "Participant config channel");
        }
        free(c);
        return nullptr;
    }
    return c;
}

// Idempotent: once enabled, further calls return 1 without touching the generic channel. The flag
// is set only on success, so a call after a failure tries again.
int32_t PRESParticipantConfigChannel_enable(struct PRESParticipantConfigChannel *channel,
                                            struct VRAKWorker *worker) noexcept
{
    if (channel->configEnabled) return 1;
    if (!PRESParticipantChannel_enable(&channel->channel, worker)) {
        PCH_LOG(ORX_LOG_BIT_ERROR, worker, "PRESParticipantConfigChannel_enable", ORX_LOG_FAILED_TO_ENABLE_TEMPLATE,
                "%s", "participant config channel.");
        return 0;
    }
    channel->configEnabled = 1;
    return 1;
}

// Only disposes what the channel has written. The entities and configEnabled are left alone, so
// finalizeEntities still has to follow.
int32_t PRESParticipantConfigChannel_shutdown(struct PRESParticipantConfigChannel *channel,
                                              struct VRAKWorker *worker) noexcept
{
    if (PRESParticipantChannel_dispose(&channel->channel, worker)) return 1;
    PCH_LOG(ORX_LOG_BIT_ERROR, worker, "PRESParticipantConfigChannel_shutdown", ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s",
            "participant config dispose");
    return 0;
}

int32_t PRESParticipantConfigChannel_finalizeEntities(struct PRESParticipantConfigChannel *channel,
                                                      struct VRAKWorker *worker) noexcept
{
    if (channel == nullptr) return 1;
    // Cleared before the attempt, so the channel no longer counts as enabled even if finalising
    // fails. The record itself is not freed here; that is left to the creator.
    channel->configEnabled = 0;
    if (PRESParticipantChannel_finalize(&channel->channel, worker)) return 1;
    PCH_LOG(ORX_LOG_BIT_ERROR, worker, "PRESParticipantConfigChannel_finalizeEntities",
            ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "participant config channel entities");
    return 0;
}

// Translates the remote's vendor mask into the two assert flags. A mask of 0x180 asks for both
// endpoints, 0x80 for the writer alone, and 0 asserts nothing and returns 1. The object ids are
// those of the local endpoints, since both sides use the same ones.
int32_t PRESParticipantConfigChannel_assertRemoteNonSecureEndpoints(
    struct PRESParticipantConfigChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const struct PRESParticipantChannelRemoteData *participantData, struct VRAKWorker *worker) noexcept
{
    const PRESParticipantChannelProperty &p = channel->configProperty.common;
    if (!p.nonSecureEnabled) return 1;
    const uint32_t vendor = participantData->vendorBuiltinEndpointMask;
    return PRESParticipantConfigChannel_assertRemoteEndpoints(
        channel, remoteGuidPrefix, participantData, (vendor & PRES_PARTICIPANT_CONFIG_READER_VENDOR_BIT) != 0,
        (vendor & PRES_PARTICIPANT_CONFIG_WRITER_VENDOR_BIT) != 0, p.nonSecureReaderOid, p.nonSecureWriterOid, worker);
}

// Works like the non-secure variant with its own mask bits, so 0x600 asks for both endpoints and
// 0x400 for the reader alone.
int32_t PRESParticipantConfigChannel_assertRemoteSecureEndpoints(
    struct PRESParticipantConfigChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const struct PRESParticipantChannelRemoteData *participantData, struct VRAKWorker *worker) noexcept
{
    const PRESParticipantChannelProperty &p = channel->configProperty.common;
    if (!p.secureEnabled) return 1;
    // Stays in scope until the return, so it spans the whole assertion.
    SecurityStepCategory security(worker);
    const uint32_t vendor = participantData->vendorBuiltinEndpointMask;
    return PRESParticipantConfigChannel_assertRemoteEndpoints(
        channel, remoteGuidPrefix, participantData, (vendor & PRES_PARTICIPANT_CONFIG_SECURE_READER_VENDOR_BIT) != 0,
        (vendor & PRES_PARTICIPANT_CONFIG_SECURE_WRITER_VENDOR_BIT) != 0, p.secureReaderOid, p.secureWriterOid, worker);
}

int32_t PRESParticipantConfigChannel_assertRemoteEndpoints(
    struct PRESParticipantConfigChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const struct PRESParticipantChannelRemoteData *participantData, int32_t assertReader, int32_t assertWriter,
    uint32_t readerOid, uint32_t writerOid, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantConfigChannel_assertRemoteEndpoints";
    const PRESParticipantChannel &c = channel->channel;
    // Whether an endpoint is secure is derived from its object id, separately for reader and
    // writer. That choice selects the topic name, the attributes and the failure text.
    const bool secureReader = pccIsSecure(readerOid);
    const bool secureWriter = pccIsSecure(writerOid);
    PRESBuiltinEndpointSettings settings = pccSettings();
    /* The remote reader asks for no lease, so that every lease of the
     * writers matches it. */
    ORXNtpTime_setInfinite(&settings.leaseDuration);
    RemoteEndpoints remote = {c.participant, remoteGuidPrefix, secureReader ? c.secureTopicName : c.topicName,
                              c.typeName, participantData};
    // A remote reader takes the attributes of the local secure reader, its own kind, not those of
    // the writer it will match. If there is no such local endpoint, null is passed and the
    // protection words stay 0. On failure the writer is not tried.
    if (assertReader &&
        !assertRemoteReader(remote, readerOid, &settings,
                            secureReader && c.secureReader != nullptr ? &c.secureReader->securityAttributes : nullptr,
                            METHOD,
                            secureReader ? "secure remote participant config reader 0x%08X,0x%08X,0x%08X:0x%08X\n"
                                         : "remote participant config reader 0x%08X,0x%08X,0x%08X:0x%08X\n",
                            worker)) {
        return 0;
    }
    // The same settings and remote records are reused, so these changes must come after the
    // reader's assertion. The writer gets the lease that the remote participant announced, in
    // place of the infinite one.
    settings.leaseDuration = participantData->leaseDuration;
    remote.topicName = secureWriter ? c.secureTopicName : c.topicName;
    if (assertWriter &&
        !assertRemoteWriter(remote, writerOid, &settings,
                            secureWriter && c.secureWriter != nullptr ? &c.secureWriter->securityAttributes : nullptr,
                            METHOD,
                            secureWriter ? "secure remote participant config writer 0x%08X,0x%08X,0x%08X:0x%08X\n"
                                         : "remote participant config writer 0x%08X,0x%08X,0x%08X:0x%08X\n",
                            worker)) {
        return 0;
    }
    return 1;
}
