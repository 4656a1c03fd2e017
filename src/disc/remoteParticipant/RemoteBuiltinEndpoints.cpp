/* The builtin endpoints of a remote participant; see RemoteBuiltinEndpoints.h.
 *
 * Records: the remote writer and reader records of the service
 * (PRESPsRemoteWriterParameter, PRESPsRemoteReaderParameter), zeroed on the
 * caller's stack and filled from one row of the channel table below and
 * from the remote participant's data. Nothing here is kept between calls.
 *
 * Calling order of PRESParticipant_assertRemoteParticipantEndpoints:
 * compare with the old data, security channels, locator ping, liveliness,
 * service request, type lookup (request, reply), default locator update,
 * monitoring removal, monitoring assertion. The participant's exclusive
 * area may be held by the caller (the configured assertion holds it); the
 * service's areas come after it in the levelled order.
 */
#include "disc/remoteParticipant/RemoteBuiltinEndpoints.h"

#include <string.h>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "log/common/LogTemplates.h"
#include "netio/common/Locator.h"
#include "pres/PresLog.h"
#include "pres/liveliness/InterParticipantChannel.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantActivity.h"
#include "pres/participant/ParticipantDiscoveryHooks.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantService.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsRemoteLocators.h"
#include "vrak/worker/Worker.h"

namespace {

using zeph::pres::detail::SecurityStepCategory;

// The step helpers below log under this name as well, so a failure in the locator ping or the
// liveliness step is reported under the public method that runs the steps.
const char *const RBE_ASSERT_ENDPOINTS = "PRESParticipant_assertRemoteParticipantEndpoints";
const uint32_t RBE_PARTICIPANT_OID = 0x000001C1u;
// The numbers used for reliability start at 1, while durability and access scope start at 0. A
// record that was merely zeroed therefore carries neither reliability kind until rbeFillRole
// copies one from the row.
const int32_t RBE_BEST_EFFORT = 1;
const int32_t RBE_RELIABLE = 2;
const int32_t RBE_VOLATILE = 0;
const int32_t RBE_TRANSIENT_LOCAL = 1;
const int32_t RBE_ACCESS_INSTANCE = 0;
const int32_t RBE_ACCESS_TOPIC = 1;
const int16_t RBE_XCDR2 = 2;
// Marks a row that has no security word. It is -1 because 0 is a valid index into
// builtinChannelSecurityAttributes; rbeSecurityOf skips the assignment for it, and the zeroes
// written by rbeInitRecords stay in the record.
const int32_t RBE_NO_WORD = -1;

/* Which word of the remote data announces an endpoint. */
enum class RbeMaskWord { VENDOR, BUILTIN, EXTENDED };

/* One builtin channel: its plain pair, and its secure variant (object ids
 * 0 when it has none). The security words index the participant's
 * builtinChannelSecurityAttributes. */
struct RbeChannelRow {
    const char *topicName;
    const char *secureTopicName;
    const char *typeName;
    uint32_t writerOid;
    uint32_t readerOid;
    uint32_t secureWriterOid;
    uint32_t secureReaderOid;
    // Plain and secure bits may sit in different words of the remote data. Type lookup, for
    // example, announces its plain pair in builtinEndpointMask and its secure pair in
    // builtinEndpointExMask, so writerBit and readerBit are tested against this word,
    // secureWriterBit and secureReaderBit against secureWord.
    RbeMaskWord word;
    uint32_t writerBit;
    uint32_t readerBit;
    RbeMaskWord secureWord;
    uint32_t secureWriterBit;
    uint32_t secureReaderBit;
    int32_t reliability;
    int32_t durability;
    int32_t accessScope;
    // True puts one entry, RBE_XCDR2, into the data representation list of both records; false
    // leaves the list with length 0.
    bool xcdr2;
    // Lets rbeFillPair give the reader the first metatraffic multicast locator. False keeps the
    // multicast locator invalid even when the remote participant announces one.
    bool readerMulticast;
    // Writer and reader have separate attribute words but share the algorithm word. For a row with
    // a secure variant they are applied by rbeMakeSecure, so the plain pair is asserted with
    // zeroed security fields.
    int32_t writerAttributesWord;
    int32_t readerAttributesWord;
    int32_t algorithmWord;
};

/* clang-format off */
const RbeChannelRow RBE_SERVICE_REQUEST = {
    "PRESServiceRequest", "PRESServiceRequestSecure", "DDS_ServiceRequest",
    PRES_REMOTE_BUILTIN_SERVICE_REQUEST_WRITER_OID, PRES_REMOTE_BUILTIN_SERVICE_REQUEST_READER_OID,
    PRES_REMOTE_BUILTIN_SERVICE_REQUEST_SECURE_WRITER_OID, PRES_REMOTE_BUILTIN_SERVICE_REQUEST_SECURE_READER_OID,
    RbeMaskWord::VENDOR, 0x1u, 0x2u, RbeMaskWord::VENDOR, 0x10u, 0x20u,
    RBE_RELIABLE, RBE_TRANSIENT_LOCAL, RBE_ACCESS_TOPIC, false, true,
    PRES_PARTICIPANT_SECURE_SERVICE_REQUEST_WRITER_ATTRIBUTES, PRES_PARTICIPANT_SECURE_SERVICE_REQUEST_READER_ATTRIBUTES,
    PRES_PARTICIPANT_SECURE_BUILTIN_ALGORITHM_INFO};
// The secure object ids are given as literals, and the secure bits live in the EXTENDED word. A
// builtinEndpointMask of 0x1000 thus asserts the plain writer alone, and a builtinEndpointExMask
// of 0x3 adds both secure endpoints once the security condition holds.
const RbeChannelRow RBE_TYPE_LOOKUP_REQUEST = {
    "PRESTypeLookupServiceRequest", "PRESTypeLookupServiceRequestSecure", "DDS_XTypes_TypeLookup_Request",
    PRES_REMOTE_BUILTIN_TYPE_LOOKUP_REQUEST_WRITER_OID, PRES_REMOTE_BUILTIN_TYPE_LOOKUP_REQUEST_READER_OID,
    0xFF0300C3u, 0xFF0300C4u,
    RbeMaskWord::BUILTIN, 0x1000u, 0x2000u, RbeMaskWord::EXTENDED, 0x1u, 0x2u,
    RBE_RELIABLE, RBE_VOLATILE, RBE_ACCESS_TOPIC, true, false,
    PRES_PARTICIPANT_SECURE_TYPE_LOOKUP_REQUEST_WRITER_ATTRIBUTES,
    PRES_PARTICIPANT_SECURE_TYPE_LOOKUP_REQUEST_READER_ATTRIBUTES, PRES_PARTICIPANT_SECURE_BUILTIN_ALGORITHM_INFO};
// Same shape as the request row, with its own object ids and the next bits of the same two words:
// a builtinEndpointMask of 0xC000 announces both plain reply endpoints.
// PRESParticipant_assertTypeLookupEndpoints tells the two rows apart by topicName, so the two
// names must differ.
const RbeChannelRow RBE_TYPE_LOOKUP_REPLY = {
    "PRESTypeLookupServiceReply", "PRESTypeLookupServiceReplySecure", "DDS_XTypes_TypeLookup_Reply",
    PRES_REMOTE_BUILTIN_TYPE_LOOKUP_REPLY_WRITER_OID, PRES_REMOTE_BUILTIN_TYPE_LOOKUP_REPLY_READER_OID,
    0xFF0301C3u, 0xFF0301C4u,
    RbeMaskWord::BUILTIN, 0x4000u, 0x8000u, RbeMaskWord::EXTENDED, 0x4u, 0x8u,
    RBE_RELIABLE, RBE_VOLATILE, RBE_ACCESS_TOPIC, true, false,
    PRES_PARTICIPANT_SECURE_TYPE_LOOKUP_REPLY_WRITER_ATTRIBUTES,
    PRES_PARTICIPANT_SECURE_TYPE_LOOKUP_REPLY_READER_ATTRIBUTES, PRES_PARTICIPANT_SECURE_BUILTIN_ALGORITHM_INFO};
// These rows have no secure topic and no secure bits; their security words go straight onto the
// plain pair. The order matches the FAILURES texts of PRESParticipant_assertMonitoringEndpoints,
// which uses one index for both. The bits and object ids must agree with RBE_MONITORING_REMOVALS,
// or a withdrawn endpoint would not be removed.
const RbeChannelRow RBE_MONITORING[3] = {
    {"DCPSPeriodicStatusMonitoring", nullptr, "dds::monitoring::Periodic",
     PRES_REMOTE_BUILTIN_MONITORING_PERIODIC_WRITER_OID, PRES_REMOTE_BUILTIN_MONITORING_PERIODIC_READER_OID, 0, 0,
     RbeMaskWord::VENDOR, PRES_REMOTE_BUILTIN_MONITORING_PERIODIC_BIT, 0x1000u, RbeMaskWord::VENDOR, 0, 0,
     RBE_BEST_EFFORT, RBE_VOLATILE, RBE_ACCESS_INSTANCE, false, true,
     PRES_PARTICIPANT_MONITORING_PERIODIC_WRITER_ATTRIBUTES, PRES_PARTICIPANT_MONITORING_PERIODIC_READER_ATTRIBUTES,
     PRES_PARTICIPANT_SECURE_USER_ALGORITHM_INFO},
    {"DCPSEventStatusMonitoring", nullptr, "dds::monitoring::Event",
     PRES_REMOTE_BUILTIN_MONITORING_EVENT_WRITER_OID, PRES_REMOTE_BUILTIN_MONITORING_EVENT_READER_OID, 0, 0,
     RbeMaskWord::VENDOR, PRES_REMOTE_BUILTIN_MONITORING_EVENT_BIT, 0x4000u, RbeMaskWord::VENDOR, 0, 0,
     RBE_RELIABLE, RBE_VOLATILE, RBE_ACCESS_INSTANCE, false, true,
     PRES_PARTICIPANT_MONITORING_EVENT_WRITER_ATTRIBUTES, PRES_PARTICIPANT_MONITORING_EVENT_READER_ATTRIBUTES,
     PRES_PARTICIPANT_SECURE_USER_ALGORITHM_INFO},
    {"DCPSLoggingStatusMonitoring", nullptr, "dds::monitoring::Logging",
     PRES_REMOTE_BUILTIN_MONITORING_LOGGING_WRITER_OID, PRES_REMOTE_BUILTIN_MONITORING_LOGGING_READER_OID, 0, 0,
     RbeMaskWord::VENDOR, PRES_REMOTE_BUILTIN_MONITORING_LOGGING_BIT, 0x10000u, RbeMaskWord::VENDOR, 0, 0,
     RBE_RELIABLE, RBE_VOLATILE, RBE_ACCESS_INSTANCE, false, true,
     PRES_PARTICIPANT_MONITORING_LOGGING_WRITER_ATTRIBUTES, PRES_PARTICIPANT_MONITORING_LOGGING_READER_ATTRIBUTES,
     PRES_PARTICIPANT_SECURE_USER_ALGORITHM_INFO}};
// All bits are 0 because this pair is asserted without looking at an announcement;
// rbeAssertAnnouncedPair would find neither endpoint announced and assert nothing. Its three
// security words are RBE_NO_WORD, as authentication runs over this channel before any keys have
// been exchanged.
const RbeChannelRow RBE_STATELESS = {
    "DCPSParticipantStatelessMessage", nullptr, "ParticipantGenericMessage",
    PRES_REMOTE_BUILTIN_STATELESS_WRITER_OID, PRES_REMOTE_BUILTIN_STATELESS_READER_OID, 0, 0,
    RbeMaskWord::VENDOR, 0, 0, RbeMaskWord::VENDOR, 0, 0,
    RBE_BEST_EFFORT, RBE_VOLATILE, RBE_ACCESS_TOPIC, false, false, RBE_NO_WORD, RBE_NO_WORD, RBE_NO_WORD};
// Like the stateless row this one has no mask bits, but it does carry security words, which
// rbeAssertSecurityPair puts on the pair directly instead of going through a plain and a secure
// variant.
const RbeChannelRow RBE_SECURE_VOLATILE = {
    "DCPSParticipantVolatileMessageSecure", nullptr, "ParticipantGenericMessage",
    PRES_REMOTE_BUILTIN_SECURE_VOLATILE_WRITER_OID, PRES_REMOTE_BUILTIN_SECURE_VOLATILE_READER_OID, 0, 0,
    RbeMaskWord::VENDOR, 0, 0, RbeMaskWord::VENDOR, 0, 0,
    RBE_RELIABLE, RBE_VOLATILE, RBE_ACCESS_TOPIC, false, false,
    PRES_PARTICIPANT_SECURE_VOLATILE_WRITER_ATTRIBUTES, PRES_PARTICIPANT_SECURE_VOLATILE_READER_ATTRIBUTES,
    PRES_PARTICIPANT_SECURE_VOLATILE_ALGORITHM_INFO};
/* clang-format on */

/* The monitoring endpoints in the order their removal walks them. */
struct RbeRemovalRow {
    // A clear bit in the new vendor mask means that the endpoint with this object id is to go; a
    // set bit leaves it alone.
    uint32_t bit;
    uint32_t oid;
    const char *text;
};
// Writers and readers have separate rows so that one half of a pair can be withdrawn while the
// other stays. With a new mask of 0x1000 the periodic reader is kept and the other five endpoints
// are removed.
const RbeRemovalRow RBE_MONITORING_REMOVALS[6] = {
    {0x800u, PRES_REMOTE_BUILTIN_MONITORING_PERIODIC_WRITER_OID, "periodic writer"},
    {0x1000u, PRES_REMOTE_BUILTIN_MONITORING_PERIODIC_READER_OID, "periodic reader"},
    {0x2000u, PRES_REMOTE_BUILTIN_MONITORING_EVENT_WRITER_OID, "event writer"},
    {0x4000u, PRES_REMOTE_BUILTIN_MONITORING_EVENT_READER_OID, "event reader"},
    {0x8000u, PRES_REMOTE_BUILTIN_MONITORING_LOGGING_WRITER_OID, "logging writer"},
    {0x10000u, PRES_REMOTE_BUILTIN_MONITORING_LOGGING_READER_OID, "logging reader"}};

/* The two records of one pair, as the service takes them. */
struct RbePairRecords {
    PRESPsRemoteWriterParameter writer;
    PRESPsRemoteReaderParameter reader;
    // Storage for the one session number that writer.sessionSns points to. It lives beside the
    // records so that the pointer stays valid for as long as they do.
    VRAKSequenceNumber firstSession;
};

uint32_t rbeWord(const PRESParticipantParameter *p, RbeMaskWord word) noexcept
{
    // VENDOR leaves the switch and is served by the return after it, which gives the function a
    // result on every path.
    switch (word) {
    case RbeMaskWord::BUILTIN: return p->builtinEndpointMask;
    case RbeMaskWord::EXTENDED: return p->builtinEndpointExMask;
    case RbeMaskWord::VENDOR: break;
    }
    return p->vendorBuiltinEndpointMask;
}

/* Older than 5.3: the first of major, minor, release, revision (signed
 * bytes) that differs from 5, 3, 0, 0 is below it. */
bool rbeOlderThan53(const PRESProductVersion &v) noexcept
{
    const int32_t diffs[4] = {v.major - 5, v.minor - 3, v.release, v.revision};
    for (int32_t d : diffs) {
        if (d != 0) return d < 0;
    }
    return false;
}

bool rbeHasIdentityToken(const PRESParticipantParameter *p) noexcept
{
    // Any one part is enough: a class id, a property or a binary property. A token that has
    // properties but no class id still counts as present.
    const DISCBuiltinDataHolder &t = p->securityTokens.identityToken;
    return t.classId != nullptr || t.properties.length > 0 || t.binaryProperties.length > 0;
}

/* The security condition: security on here and an identity token there. */
bool rbeSecure(PRESParticipant *participant, const PRESParticipantParameter *p) noexcept
{
    // Both sides must take part. A remote participant without an identity token gets no security
    // channels and no secure variants even when authentication is enabled here.
    return PRESParticipant_isAuthenticationEnabled(participant) && rbeHasIdentityToken(p);
}

void rbeLocator(ORXNetioLocator *out, const ORXNetioLocator *from) noexcept
{
    // A null source is a valid argument and stands for "no locator". The output is then written in
    // full with the invalid kind, so a record that is used again cannot keep the locator of the
    // row before it.
    if (from != nullptr) {
        *out = *from;
        return;
    }
    memset(out, 0, sizeof(*out));
    out->kind = ORX_NETIO_LOCATOR_KIND_INVALID;
}

/* The fields every builtin record takes from the remote participant. */
void rbeFillCommon(PRESPsRemoteEndpointParameter *e, const MIGRtpsGuidPrefix *prefix,
                   const PRESParticipantParameter *p) noexcept
{
    // The prefix is completed with the participant's own object id, which ties the endpoint record
    // to its remote participant. The endpoint's own GUID is passed to the assertion separately.
    e->participantGuid = {prefix->hostId, prefix->appId, prefix->instanceId, RBE_PARTICIPANT_OID};
    e->vendorId = p->vendorId;
    e->productVersion = p->productVersion;
    // Lease and deadline are set to infinite explicitly, because the zeroed record would otherwise
    // state a duration of zero for both.
    ORXNtpTime_setInfinite(&e->livelinessQosPolicy.leaseDuration);
    ORXNtpTime_setInfinite(&e->deadlinePeriod);
    // The remote list may be longer than the record's array. Locators past
    // PRES_PS_REMOTE_UNICAST_LOCATOR_MAX are dropped from the end, so the earliest announced ones
    // are kept; the clamp must come before the copy, which would otherwise write beyond the array.
    uint32_t count = p->metatrafficUnicastLocators.count;
    if (count > PRES_PS_REMOTE_UNICAST_LOCATOR_MAX) count = PRES_PS_REMOTE_UNICAST_LOCATOR_MAX;
    e->unicastLocator.count = (int32_t)count;
    for (uint32_t i = 0; i < count; ++i) e->unicastLocator.locators[i] = p->metatrafficUnicastLocators.locators[i];
}

void rbeInitRecords(RbePairRecords *r, const MIGRtpsGuidPrefix *prefix, const PRESParticipantParameter *p) noexcept
{
    // Must run before the fill helpers: they set just the fields they know and rely on the rest
    // being zero, such as the security words of a plain pair.
    memset(r, 0, sizeof(*r));
    rbeFillCommon(&r->writer.endpoint, prefix, p);
    rbeFillCommon(&r->reader.endpoint, prefix, p);
    /* One session, nothing announced yet; builtin writers' samples never
     * expire in the reader. */
    r->writer.sessionCount = 1;
    // The pointer leads into the same struct, so RbePairRecords must not be copied by value after
    // this: the copy would still refer to the original's firstSession. The helpers pass the struct
    // by pointer for that reason, and it has to outlive the assertion call.
    r->writer.sessionSns = &r->firstSession;
    // Set explicitly because a zeroed lifespan would be a duration of zero.
    ORXNtpTime_setInfinite(&r->writer.lifespan);
    rbeLocator(&r->reader.multicastLocator, nullptr);
}

void rbeSecurityOf(PRESPsRemoteEndpointParameter *e, const PRESParticipant *participant, int32_t attributesWord,
                   int32_t algorithmWord) noexcept
{
    // The words belong to the local participant, so the protection entered for a remote builtin
    // endpoint follows the local configuration and not what the remote participant sent.
    const uint32_t *words = participant->builtinChannelSecurityAttributes;
    if (attributesWord != RBE_NO_WORD) e->securityProtectionInfo.bitmask = words[attributesWord];
    if (algorithmWord != RBE_NO_WORD) {
        // The same word serves as the supported and as the required algorithms: what the local
        // participant uses on this channel is also what it demands there.
        e->securityAlgorithmInfo.supported = words[algorithmWord];
        e->securityAlgorithmInfo.required = words[algorithmWord];
    }
}

/* The row's QoS into one record; the virtual GUID is the endpoint's own. */
void rbeFillRole(PRESPsRemoteEndpointParameter *e, const RbeChannelRow &row, const MIGRtpsGuid &guid) noexcept
{
    // The names are borrowed from the constant channel table, so they stay valid after the record
    // itself has gone out of scope.
    e->topicName = row.topicName;
    e->typeName = row.typeName;
    e->reliabilityQosPolicy.kind = row.reliability;
    e->durabilityKind = row.durability;
    e->presentationQosPolicy.accessScope = row.accessScope;
    e->presentationQosPolicy.coherentAccess = 0;
    e->presentationQosPolicy.orderedAccess = 0;
    e->dataRepresentationQosPolicy.maximum = PRES_DATA_REPRESENTATION_MAX;
    // Both the length and the first value are written for either case. This matters where one
    // record serves several rows in turn: a row without xcdr2 resets what an earlier row may have
    // left.
    e->dataRepresentationQosPolicy.length = row.xcdr2 ? 1u : 0u;
    e->dataRepresentationQosPolicy.value[0] = row.xcdr2 ? RBE_XCDR2 : 0;
    // Copied from the GUID as it is now. Code that changes the object id afterwards has to store
    // the virtual GUID again, as rbeMakeSecure does.
    e->virtualGuid = guid;
}

struct RbeGuids {
    // Writer and reader of a pair share the remote prefix and differ in the object id alone, which
    // is why switching to a secure variant or to the next monitoring row rewrites just objectId.
    MIGRtpsGuid writer;
    MIGRtpsGuid reader;
};

RbeGuids rbeGuids(const MIGRtpsGuidPrefix *prefix, uint32_t writerOid, uint32_t readerOid) noexcept
{
    // Writer first, then reader: the initializer is positional, and swapped entries would compile
    // without complaint because both have the same type.
    return {{prefix->hostId, prefix->appId, prefix->instanceId, writerOid},
            {prefix->hostId, prefix->appId, prefix->instanceId, readerOid}};
}

/* Both records of a row's plain pair, with the reader's multicast locator
 * for the channels that take one. */
void rbeFillPair(RbePairRecords *r, const RbeChannelRow &row, const RbeGuids &g,
                 const PRESParticipantParameter *p) noexcept
{
    // Both records are filled even if one endpoint was not announced. The choice is made later, by
    // passing a null GUID for the endpoint that is to be left out.
    rbeFillRole(&r->writer.endpoint, row, g.writer);
    rbeFillRole(&r->reader.endpoint, row, g.reader);
    // The channel has to want multicast and the remote participant has to offer it. Of several
    // multicast locators the first is taken, as the reader record holds a single one.
    const bool multicast = row.readerMulticast && p->metatrafficMulticastLocators.count > 0;
    rbeLocator(&r->reader.multicastLocator, multicast ? &p->metatrafficMulticastLocators.locators[0] : nullptr);
}

/* Turns a filled pair into its secure variant. */
void rbeMakeSecure(RbePairRecords *r, const RbeChannelRow &row, RbeGuids *g,
                   const PRESParticipant *participant) noexcept
{
    // Expects a pair already filled by rbeFillPair. QoS, type name and locators are shared by both
    // variants and stay; object ids, topic names, virtual GUIDs and security words are replaced.
    // The object ids must change first, because the virtual GUIDs are copied from them below.
    g->writer.objectId = row.secureWriterOid;
    g->reader.objectId = row.secureReaderOid;
    r->writer.endpoint.topicName = row.secureTopicName;
    r->reader.endpoint.topicName = row.secureTopicName;
    r->writer.endpoint.virtualGuid = g->writer;
    r->reader.endpoint.virtualGuid = g->reader;
    rbeSecurityOf(&r->writer.endpoint, participant, row.writerAttributesWord, row.algorithmWord);
    rbeSecurityOf(&r->reader.endpoint, participant, row.readerAttributesWord, row.algorithmWord);
}

bool rbeAssertOne(PRESParticipant *participant, PRESReturnCode_t *reason, const MIGRtpsGuid *guid,
                  const void *parameter, VRAKWorker *worker) noexcept
{
    *reason = PRES_RETURN_ERROR;
    // The reason is preset to an error so that a failure which sets none is still reported as one.
    // On success it is overwritten with OK, whatever the callee left there.
    if (PRESParticipant_assertRemoteEndpoint(participant, reason, guid, parameter, worker)) {
        *reason = PRES_RETURN_OK;
        return true;
    }
    // An endpoint refused because it is ignored counts as handled, so ignoring one does not abort
    // the assertion of the whole remote participant. The reason stays PRES_RETURN_IGNORED, which
    // lets a caller tell this from a real assertion.
    return *reason == PRES_RETURN_IGNORED;
}

/* Plain pair as announced, then (security condition) the secure variant
 * as announced. */
bool rbeAssertAnnouncedPair(PRESParticipant *participant, PRESReturnCode_t *reason, const MIGRtpsGuidPrefix *prefix,
                            const PRESParticipantParameter *p, const RbeChannelRow &row, bool *secureFailed,
                            VRAKWorker *worker) noexcept
{
    *secureFailed = false;
    RbePairRecords r;
    rbeInitRecords(&r, prefix, p);
    RbeGuids g = rbeGuids(prefix, row.writerOid, row.readerOid);
    rbeFillPair(&r, row, g, p);
    const uint32_t mask = rbeWord(p, row.word);
    const bool writer = (mask & row.writerBit) != 0;
    const bool reader = (mask & row.readerBit) != 0;
    // Nothing announced is a success without any call to the service. It also ends the step before
    // the secure bits are looked at, so a secure variant is considered only beside at least one
    // announced plain endpoint.
    if (!writer && !reader) return true;
    // A null GUID makes the pair assertion skip that endpoint. With a service request mask of 0x1
    // the writer is asserted and the reader left out.
    if (!PRESParticipant_assertRemoteBuiltinEndpointPair(participant, reason, writer ? &g.writer : nullptr,
                                                         reader ? &g.reader : nullptr, &r.writer, &r.reader, worker)) {
        return false;
    }
    if (!rbeSecure(participant, p)) return true;
    uint32_t writerBit = row.secureWriterBit;
    uint32_t readerBit = row.secureReaderBit;
    // For these versions the plain bits stand for the secure endpoints as well: a vendor mask of
    // 0x3 from 5.2 asserts both plain and both secure endpoints, while from 5.3 on the secure pair
    // needs 0x30. The row is recognized by its address, so it must be passed as a reference to the
    // table constant; a copy would not match.
    if (&row == &RBE_SERVICE_REQUEST && rbeOlderThan53(p->productVersion)) {
        writerBit = row.writerBit;
        readerBit = row.readerBit;
    }
    const uint32_t secureMask = rbeWord(p, row.secureWord);
    const bool secureWriter = (secureMask & writerBit) != 0;
    const bool secureReader = (secureMask & readerBit) != 0;
    if (!secureWriter && !secureReader) return true;
    // Declared after the plain pair has been asserted, so it covers the secure variant alone.
    SecurityStepCategory security(worker);
    // Reuses the records of the plain pair, which is possible because that pair has already been
    // asserted and is not needed again.
    rbeMakeSecure(&r, row, &g, participant);
    // Writer and reader are chosen from the secure bits on their own, so the secure half may
    // differ from the plain half. A failure here is also flagged through secureFailed, which
    // selects the log text for type lookup.
    if (PRESParticipant_assertRemoteBuiltinEndpointPair(participant, reason, secureWriter ? &g.writer : nullptr,
                                                        secureReader ? &g.reader : nullptr, &r.writer, &r.reader,
                                                        worker)) {
        return true;
    }
    *secureFailed = true;
    return false;
}

/* A pair asserted whatever the masks say (the security channels). */
bool rbeAssertSecurityPair(PRESParticipant *participant, PRESReturnCode_t *reason, const MIGRtpsGuidPrefix *prefix,
                           const PRESParticipantParameter *p, const RbeChannelRow &row, bool writerLocators,
                           VRAKWorker *worker) noexcept
{
    SecurityStepCategory security(worker);
    RbePairRecords r;
    rbeInitRecords(&r, prefix, p);
    const RbeGuids g = rbeGuids(prefix, row.writerOid, row.readerOid);
    rbeFillPair(&r, row, g, p);
    rbeSecurityOf(&r.writer.endpoint, participant, row.writerAttributesWord, row.algorithmWord);
    rbeSecurityOf(&r.reader.endpoint, participant, row.readerAttributesWord, row.algorithmWord);
    // Just the count is cleared; with a count of 0 the entries already copied into the array are
    // not part of the list. The reader keeps its locators, since that is where the local writer
    // sends to.
    if (!writerLocators) r.writer.endpoint.unicastLocator.count = 0;
    // Both GUIDs are passed, so neither endpoint can be left out. An ignored endpoint counts as
    // success here too.
    return PRESParticipant_assertRemoteBuiltinEndpointPair(participant, reason, &g.writer, &g.reader, &r.writer,
                                                           &r.reader, worker) != 0;
}

void rbeLogRemote(uint32_t level, VRAKWorker *worker, const char *method, const ORXLogMessage *tmpl, const char *text,
                  const MIGRtpsGuidPrefix *prefix) noexcept
{
    // The fixed "DP" fills the %s that the texts of this helper have to begin their arguments
    // with, followed by the three prefix words. A text passed in must therefore hold exactly one
    // %s and three 32-bit hexadecimal fields, in that order.
    PRESLog_workerParamMsg(level, PRES_SUBMODULE_MASK_PARTICIPANT, worker, method, tmpl, text, "DP", prefix->hostId,
                           prefix->appId, prefix->instanceId);
}

/* What the liveliness channel needs of the remote data. */
PRESInterParticipantRemoteInfo rbeLivelinessInfo(const PRESParticipantParameter *p) noexcept
{
    PRESInterParticipantRemoteInfo info;
    memset(&info, 0, sizeof(info));
    info.vendorId = p->vendorId;
    info.productVersion = p->productVersion;
    info.builtinEndpointQos = p->builtinEndpointQos;
    info.hasIdentityToken = rbeHasIdentityToken(p) ? 1 : 0;
    info.metatrafficUnicastCount = p->metatrafficUnicastLocators.count;
    // The locator pointers are borrowed from the remote data, not copied, so the info may be used
    // no longer than the parameter it was made from.
    info.metatrafficUnicast = p->metatrafficUnicastLocators.locators;
    info.metatrafficMulticast =
        p->metatrafficMulticastLocators.count > 0 ? &p->metatrafficMulticastLocators.locators[0] : nullptr;
    return info;
}

/* What changed between the old and the new data. */
struct RbeChanges {
    // Each flag gates different steps: the default locators concern user endpoints and locator
    // ping, the metatraffic locators the builtin channels, and the vendor mask the monitoring
    // endpoints.
    bool defaultLocators;
    bool metatrafficLocators;
    bool vendorMask;
};

bool rbeListsDiffer(uint32_t countA, const ORXNetioLocator *a, uint32_t countB, const ORXNetioLocator *b) noexcept
{
    return ORXNetioLocator_arrayCompare((int32_t)countA, a, (int32_t)countB, b) != 0;
}

RbeChanges rbeCompare(const PRESParticipantParameter *n, const PRESParticipantParameter *o) noexcept
{
    // Without old data this is the first assertion of the remote participant. Both locator flags
    // are set so that all channels are built, while vendorMask stays false because there is no
    // monitoring endpoint yet to remove; the metatraffic flag alone already gets the monitoring
    // endpoints asserted.
    if (o == nullptr) return {true, true, false};
    RbeChanges c;
    c.defaultLocators = rbeListsDiffer(n->defaultUnicastLocators.count, n->defaultUnicastLocators.locators,
                                       o->defaultUnicastLocators.count, o->defaultUnicastLocators.locators) ||
                        rbeListsDiffer(n->defaultMulticastLocators.count, n->defaultMulticastLocators.locators,
                                       o->defaultMulticastLocators.count, o->defaultMulticastLocators.locators);
    c.metatrafficLocators =
        rbeListsDiffer(n->metatrafficUnicastLocators.count, n->metatrafficUnicastLocators.locators,
                       o->metatrafficUnicastLocators.count, o->metatrafficUnicastLocators.locators) ||
        rbeListsDiffer(n->metatrafficMulticastLocators.count, n->metatrafficMulticastLocators.locators,
                       o->metatrafficMulticastLocators.count, o->metatrafficMulticastLocators.locators);
    // The vendor word alone is compared. A change in builtinEndpointMask or builtinEndpointExMask
    // with unchanged locators does not cause type lookup to be asserted again.
    c.vendorMask = n->vendorBuiltinEndpointMask != o->vendorBuiltinEndpointMask;
    return c;
}

/* One call of PRESParticipant_assertRemoteParticipantEndpoints. */
struct RbeCall {
    PRESParticipant *participant;
    const MIGRtpsGuidPrefix *prefix;
    const PRESParticipantParameter *newParameter;
    const PRESParticipantParameter *oldParameter;
    RbeChanges changes;
    // Starts as an error and is overwritten by the steps that take &c.reason. The security
    // channels use local reasons instead, so their failure is reported with the initial value.
    PRESReturnCode_t reason;
    VRAKWorker *worker;
};

// DONE_OK ends the call with success before the remaining steps have run. It differs from GO_ON,
// after which the next step follows.
enum class RbeStep { GO_ON, DONE_OK, FAILED };

/* The security channels; DONE_OK when authentication is pending or the
 * configuration has not come yet. */
RbeStep rbeSecurityChannels(RbeCall &c, bool authenticationPending, bool configPending) noexcept
{
    // Changed default locators alone do not enter this branch, because the security channels use
    // metatraffic locators. The pending checks in the other branch and at the end still apply in
    // that case.
    if (rbeSecure(c.participant, c.newParameter) && c.changes.metatrafficLocators) {
        SecurityStepCategory security(c.worker);
        PRESReturnCode_t ignored = PRES_RETURN_ERROR;
        // A failure is logged and the sequence goes on; its reason stays in the local variable and
        // does not reach the caller.
        if (!PRESParticipant_assertStatelessMessageEndpoints(c.participant, &ignored, c.prefix, c.newParameter,
                                                             c.worker)) {
            rbeLogRemote(ORX_LOG_BIT_ERROR, c.worker, RBE_ASSERT_ENDPOINTS, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                         "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) authentication channel.\n", c.prefix);
        }
        // The stateless channel has to exist while authentication runs, as the handshake travels
        // over it. The key exchange channel and all later steps wait for a call with
        // authentication no longer pending.
        if (authenticationPending) return RbeStep::DONE_OK;
        PRESReturnCode_t keyExchange = PRES_RETURN_ERROR;
        if (!PRESParticipant_assertSecureVolatileMessageEndpoints(c.participant, &keyExchange, c.prefix, c.newParameter,
                                                                  c.worker)) {
            rbeLogRemote(ORX_LOG_BIT_ERROR, c.worker, RBE_ASSERT_ENDPOINTS, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                         "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) key exchange endpoints.\n", c.prefix);
            // Unlike the stateless channel this one ends the call with failure: without the key
            // exchange endpoints the protected channels asserted later could not get their keys.
            return RbeStep::FAILED;
        }
    } else if (authenticationPending) {
        return RbeStep::DONE_OK;
    }
    // Tested after the key exchange pair has been asserted, so that pair is in place even while
    // the configuration is still awaited.
    return configPending ? RbeStep::DONE_OK : RbeStep::GO_ON;
}

/* The locator ping channel, when the participant has one and the remote
 * participant runs it. Until a channel registers its hook, a participant
 * without one skips the step. */
bool rbeLocatorPing(RbeCall &c) noexcept
{
    void *channel = c.participant->participantChannels[1];
    const PRESParticipantDiscoveryHooks *hooks = c.participant->discoveryHooks;
    // Either side can opt out: no local channel, or no locator ping bit from the remote
    // participant. Both count as success, so the steps that follow still run.
    if (channel == nullptr || (c.newParameter->vendorBuiltinEndpointMask & PRES_REMOTE_BUILTIN_LOCATOR_PING_BIT) == 0)
        return true;
    // Either locator list is reason enough to call the hook, unlike the metatraffic channels
    // below. It receives the old data too, which is null on the first assertion.
    if (!c.changes.defaultLocators && !c.changes.metatrafficLocators) return true;
    if (hooks == nullptr || hooks->assertLocatorPingRemoteParticipant == nullptr) return true;
    if (hooks->assertLocatorPingRemoteParticipant(channel, c.prefix, c.newParameter, c.oldParameter, c.worker))
        return true;
    rbeLogRemote(ORX_LOG_BIT_ERROR, c.worker, RBE_ASSERT_ENDPOINTS, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                 "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) locator ping channel.\n", c.prefix);
    return false;
}

/* Liveliness, service request and type lookup, when the metatraffic
 * locators changed. */
bool rbeMetatrafficChannels(RbeCall &c) noexcept
{
    // These endpoints take their addresses from the metatraffic locators alone, so a change of
    // just the default locators leaves them as they are.
    if (!c.changes.metatrafficLocators) return true;
    auto *liveliness = static_cast<PRESInterParticipant *>(c.participant->participantChannels[0]);
    // A participant without this channel skips liveliness but still gets the service request and
    // type lookup endpoints.
    if (liveliness != nullptr) {
        const PRESInterParticipantRemoteInfo info = rbeLivelinessInfo(c.newParameter);
        if (!PRESInterParticipant_assertRemoteParticipant(liveliness, &c.reason, c.prefix, &info, c.worker)) {
            rbeLogRemote(ORX_LOG_BIT_ERROR, c.worker, RBE_ASSERT_ENDPOINTS, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                         "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) interParticipant/liveliness channel.\n", c.prefix);
            return false;
        }
    }
    // Runs before type lookup, and a failure in either stops the sequence: later channels are not
    // tried and c.reason keeps the reason of the one that failed. What was asserted before it is
    // not taken back here.
    if (!PRESParticipant_assertServiceRequestEndpoints(c.participant, &c.reason, c.prefix, c.newParameter, c.worker)) {
        rbeLogRemote(ORX_LOG_BIT_ERROR, c.worker, RBE_ASSERT_ENDPOINTS, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                     "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) service request channel.\n", c.prefix);
        return false;
    }
    // The topic name picks the row, and it is taken from the row itself so that the string
    // comparison in the callee cannot drift from the table.
    if (!PRESParticipant_assertTypeLookupEndpoints(c.participant, &c.reason, c.prefix, c.newParameter,
                                                   RBE_TYPE_LOOKUP_REQUEST.topicName, c.worker)) {
        rbeLogRemote(ORX_LOG_BIT_ERROR, c.worker, RBE_ASSERT_ENDPOINTS, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                     "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) type lookup service request channel.\n", c.prefix);
        return false;
    }
    if (!PRESParticipant_assertTypeLookupEndpoints(c.participant, &c.reason, c.prefix, c.newParameter,
                                                   RBE_TYPE_LOOKUP_REPLY.topicName, c.worker)) {
        rbeLogRemote(ORX_LOG_BIT_ERROR, c.worker, RBE_ASSERT_ENDPOINTS, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                     "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) type lookup service reply channel.\n", c.prefix);
        return false;
    }
    return true;
}

PRESPsService *rbeService(const PRESParticipant *participant) noexcept
{
    const PRESParticipantServiceOperations *ops = participant->serviceOperations;
    // The service is optional: null comes back both when there are no operations and when they
    // hold no service. Callers have to test the result before using it.
    return ops != nullptr ? static_cast<PRESPsService *>(ops->service) : nullptr;
}

/* The remote user endpoints follow changed default locators. */
bool rbeDefaultLocators(RbeCall &c) noexcept
{
    static const char *const METHOD = "PRESParticipant_updateRemoteEndpointUnicastLocators";
    // On the first assertion there are no earlier locators to replace, so the step is skipped
    // although rbeCompare reports the default locators as changed.
    if (c.oldParameter == nullptr || !c.changes.defaultLocators) return true;
    PRESPsService *service = rbeService(c.participant);
    // Having no service counts as a failure here, because changed locators would then reach no
    // endpoint. The prefix limits the update to this remote participant.
    if (service != nullptr && PRESPsService_updateRemoteEndpointsUnicastLocators(service, c.prefix, c.worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_REMOTE, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, METHOD,
                               ORX_LOG_UPDATE_TEMPLATE,
                               "Successfully updated remote endpoint unicast locators for service.\n");
        return true;
    }
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, METHOD,
                           ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "Remote endpoint unicast locators in service.\n");
    rbeLogRemote(ORX_LOG_BIT_ERROR, c.worker, RBE_ASSERT_ENDPOINTS, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                 "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) non-meta remote endpoints.\n", c.prefix);
    return false;
}

/* Removal and assertion of the monitoring endpoints. */
bool rbeMonitoring(RbeCall &c) noexcept
{
    // Removal works on the bits that are clear in the new mask, assertion on those that are set,
    // so the two never touch the same endpoint. If the mask goes from 0x1800 to 0x1000, the
    // periodic writer is removed here and the periodic reader is asserted again below.
    if (c.changes.vendorMask &&
        !PRESParticipant_removeRemoteExternalBuiltinEndpoints(c.participant, c.prefix, c.newParameter, c.worker)) {
        rbeLogRemote(ORX_LOG_BIT_ERROR, c.worker, RBE_ASSERT_ENDPOINTS, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                     "Remote external builtin endpoint for remote %s (GUID: 0x%08X,0x%08X,0x%08X)\n", c.prefix);
        return false;
    }
    // A changed vendor mask is enough to assert again, so an endpoint announced later is picked up
    // even if no locator moved.
    if (!c.changes.metatrafficLocators && !c.changes.vendorMask) return true;
    if (PRESParticipant_assertMonitoringEndpoints(c.participant, &c.reason, c.prefix, c.newParameter, c.worker))
        return true;
    rbeLogRemote(ORX_LOG_BIT_ERROR, c.worker, RBE_ASSERT_ENDPOINTS, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                 "External remote %s (GUID: 0x%08X,0x%08X,0x%08X) builtin endpoints.\n", c.prefix);
    return false;
}

/* Steps after the comparison; the reason of the call is left in c. */
bool rbeAssertChanged(RbeCall &c, bool authenticationPending, bool configPending) noexcept
{
    // Any locator change runs the security step first, since it decides whether the rest may
    // follow. If no locator changed, just the pending flags are checked before the monitoring
    // step, which still reacts to the vendor mask.
    if (c.changes.defaultLocators || c.changes.metatrafficLocators) {
        const RbeStep security = rbeSecurityChannels(c, authenticationPending, configPending);
        // Stops on both other outcomes: DONE_OK becomes success with the remaining steps left out,
        // FAILED becomes failure.
        if (security != RbeStep::GO_ON) return security == RbeStep::DONE_OK;
        // The order lies in the short-circuit evaluation: a failing step keeps those to its right
        // from running.
        if (!rbeLocatorPing(c) || !rbeMetatrafficChannels(c) || !rbeDefaultLocators(c)) return false;
    } else if (authenticationPending || configPending) {
        // Keeps monitoring endpoints from being removed or asserted while authentication or
        // configuration is pending, even if the vendor mask has changed.
        return true;
    }
    if (!rbeMonitoring(c)) return false;
    rbeLogRemote(ORX_LOG_BIT_REMOTE, c.worker, RBE_ASSERT_ENDPOINTS, ORX_LOG_UPDATE_TEMPLATE,
                 "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) endpoints.\n", c.prefix);
    return true;
}

const RbeChannelRow *rbeMonitoringRow(uint32_t writerBit) noexcept
{
    // Rows are found by their writer bit even if the remote participant announces the reader
    // alone. An unknown bit gives null, which the caller treats as a failed precondition.
    for (const RbeChannelRow &row : RBE_MONITORING) {
        if (row.writerBit == writerBit) return &row;
    }
    return nullptr;
}

} // namespace

int32_t PRESParticipant_assertRemoteParticipantEndpoints(
    struct PRESParticipant *participant, PRESReturnCode_t *failReason, const struct MIGRtpsGuidPrefix *guidPrefix,
    const struct PRESParticipantParameter *newParameter, const struct PRESParticipantParameter *oldParameter,
    int32_t authenticationPending, int32_t configPending, struct VRAKWorker *worker) noexcept
{
    ORXOsapiContext *context = worker != nullptr ? worker->activityContext : nullptr;
    // The category flags are saved before the first step and written back after the last, so
    // whatever a step does to them does not reach the caller's later log messages. The worker and
    // its context may both be null, in which case nothing is saved or restored.
    const uint32_t savedCategories = context != nullptr ? context->categoryFlags : 0u;
    // The initializer is positional and must follow the order of the fields in RbeCall. The
    // comparison with the old data is made here once, and all steps work from that result.
    RbeCall c = {participant,       guidPrefix, newParameter, oldParameter, rbeCompare(newParameter, oldParameter),
                 PRES_RETURN_ERROR, worker};
    const bool ok = rbeAssertChanged(c, authenticationPending != 0, configPending != 0);
    // The caller may pass null if the reason is of no interest; the steps write to the local
    // record in either case.
    if (failReason != nullptr) *failReason = c.reason;
    if (context != nullptr) context->categoryFlags = savedCategories;
    return ok ? 1 : 0;
}

int32_t PRESParticipant_assertRemoteBuiltinEndpointPair(struct PRESParticipant *participant,
                                                        PRESReturnCode_t *failReason,
                                                        const struct MIGRtpsGuid *writerGuid,
                                                        const struct MIGRtpsGuid *readerGuid,
                                                        const void *writerParameter, const void *readerParameter,
                                                        struct VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    bool ok = true;
    // Writer first. If it fails, the reader is not tried and the reason is the writer's. The else
    // branch is taken both when the writer succeeded and when there was no writer GUID, so a lone
    // reader is asserted as well.
    if (writerGuid != nullptr && !rbeAssertOne(participant, &reason, writerGuid, writerParameter, worker)) {
        ok = false;
    } else if (readerGuid != nullptr) {
        ok = rbeAssertOne(participant, &reason, readerGuid, readerParameter, worker);
    }
    // With both endpoints given and the writer accepted, the reason is that of the reader, which
    // was asserted last. An ignored writer followed by a newly asserted reader thus reports OK.
    if (failReason != nullptr) *failReason = reason;
    return ok ? 1 : 0;
}

int32_t PRESParticipant_assertServiceRequestEndpoints(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                                      const struct MIGRtpsGuidPrefix *guidPrefix,
                                                      const struct PRESParticipantParameter *parameter,
                                                      struct VRAKWorker *worker) noexcept
{
    // Required by the shared helper; here both kinds of failure return the same way, and the
    // caller writes the log message.
    bool secureFailed = false;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    const bool ok =
        rbeAssertAnnouncedPair(participant, &reason, guidPrefix, parameter, RBE_SERVICE_REQUEST, &secureFailed, worker);
    if (failReason != nullptr) *failReason = reason;
    return ok ? 1 : 0;
}

int32_t PRESParticipant_assertTypeLookupEndpoints(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                                  const struct MIGRtpsGuidPrefix *guidPrefix,
                                                  const struct PRESParticipantParameter *parameter,
                                                  const char *topicName, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_assertTypeLookupEndpoints";
    // Null is tested before strcmp, which must not be given a null pointer. A null or unknown name
    // ends in the precondition failure below, with an error reason and nothing asserted.
    const bool request = topicName != nullptr && strcmp(topicName, RBE_TYPE_LOOKUP_REQUEST.topicName) == 0;
    const bool reply = topicName != nullptr && strcmp(topicName, RBE_TYPE_LOOKUP_REPLY.topicName) == 0;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    if (!request && !reply) {
        PRESLog_workerMsg(ORX_LOG_BIT_FATAL, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                          ORX_LOG_PRECONDITION_FAILURE);
        if (failReason != nullptr) *failReason = reason;
        return 0;
    }
    bool secureFailed = false;
    // Binds a reference to the table constant instead of copying the row, because
    // rbeAssertAnnouncedPair compares row addresses.
    const RbeChannelRow &row = request ? RBE_TYPE_LOOKUP_REQUEST : RBE_TYPE_LOOKUP_REPLY;
    const bool ok = rbeAssertAnnouncedPair(participant, &reason, guidPrefix, parameter, row, &secureFailed, worker);
    if (!ok) {
        // The two formats take the same arguments in the same order, so one argument list serves
        // both: the direction, "DP" and the three prefix words.
        PRESLog_workerParamMsg(
            ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
            secureFailed ? "Secure type lookup service %s endpoints for remote %s "
                           "(GUID: 0x%08X,0x%08X,0x%08X)\n"
                         : "type lookup service %s endpoints for remote %s "
                           "(GUID: 0x%08X,0x%08X,0x%08X)\n",
            request ? "request" : "reply", "DP", guidPrefix->hostId, guidPrefix->appId, guidPrefix->instanceId);
    }
    if (failReason != nullptr) *failReason = reason;
    return ok ? 1 : 0;
}

int32_t PRESParticipant_assertMonitoringEndpoints(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                                  const struct MIGRtpsGuidPrefix *guidPrefix,
                                                  const struct PRESParticipantParameter *parameter,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_assertMonitoringEndpoints";
    static const char *const FAILURES[3] = {"Monitoring periodic remote endpoints\n",
                                            "Monitoring events remote endpoints\n",
                                            "Monitoring logging remote endpoints\n"};
    // One pair of records serves all three rows. That works because each announced row overwrites
    // topic, QoS, virtual GUID, security words and multicast locator, while the common fields set
    // here stay the same.
    RbePairRecords r;
    rbeInitRecords(&r, guidPrefix, parameter);
    r.writer.endpoint.protocolVersion = parameter->protocolVersion;
    r.reader.endpoint.protocolVersion = parameter->protocolVersion;
    // The object ids are placeholders; PRESParticipant_assertMonitoringEndpointsWithParams enters
    // the row's own ids before it uses the GUIDs.
    RbeGuids g = rbeGuids(guidPrefix, 0, 0);
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    bool ok = true;
    // Stops at the first failure, so a failed periodic pair keeps event and logging from being
    // tried. Pairs asserted before it stay.
    for (int32_t i = 0; i < 3 && ok; ++i) {
        ok = PRESParticipant_assertMonitoringEndpointsWithParams(participant, &reason, &g.writer, &g.reader, &r.writer,
                                                                 &r.reader, parameter, RBE_MONITORING[i].writerBit,
                                                                 worker) != 0;
        if (!ok) {
            PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                                   ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s", FAILURES[i]);
        }
    }
    if (failReason != nullptr) *failReason = reason;
    return ok ? 1 : 0;
}

int32_t PRESParticipant_assertMonitoringEndpointsWithParams(
    struct PRESParticipant *participant, PRESReturnCode_t *failReason, struct MIGRtpsGuid *writerGuid,
    struct MIGRtpsGuid *readerGuid, void *writerParameter, void *readerParameter,
    const struct PRESParticipantParameter *parameter, uint32_t writerBit, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_assertMonitoringEndpointsWithParams";
    const RbeChannelRow *row = rbeMonitoringRow(writerBit);
    if (row == nullptr) {
        PRESLog_workerMsg(ORX_LOG_BIT_FATAL, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                          ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    const uint32_t mask = parameter->vendorBuiltinEndpointMask;
    const bool writer = (mask & row->writerBit) != 0;
    const bool reader = (mask & row->readerBit) != 0;
    // Returns before the caller's records and GUIDs are touched, so a row that is not announced
    // leaves them as the previous row did.
    if (!writer && !reader) return 1;
    // The void pointers must lead to a writer and a reader record that rbeInitRecords has already
    // filled; participant GUID, unicast locators, session and lifespan are not set here.
    auto *w = static_cast<PRESPsRemoteWriterParameter *>(writerParameter);
    auto *r = static_cast<PRESPsRemoteReaderParameter *>(readerParameter);
    // Has to precede the calls of rbeFillRole, which copy these GUIDs into the records as virtual
    // GUIDs.
    writerGuid->objectId = row->writerOid;
    readerGuid->objectId = row->readerOid;
    rbeFillRole(&w->endpoint, *row, *writerGuid);
    rbeFillRole(&r->endpoint, *row, *readerGuid);
    // Applied without testing for an identity token, unlike the secure variants: what protection
    // these endpoints carry depends on the local participant's words alone.
    rbeSecurityOf(&w->endpoint, participant, row->writerAttributesWord, row->algorithmWord);
    rbeSecurityOf(&r->endpoint, participant, row->readerAttributesWord, row->algorithmWord);
    const bool multicast = parameter->metatrafficMulticastLocators.count > 0;
    // Written for both cases, so the reader has either the first multicast locator or an invalid
    // one and nothing is carried over from the row before.
    rbeLocator(&r->multicastLocator, multicast ? &parameter->metatrafficMulticastLocators.locators[0] : nullptr);
    if (PRESParticipant_assertRemoteBuiltinEndpointPair(participant, failReason, writer ? writerGuid : nullptr,
                                                        reader ? readerGuid : nullptr, w, r, worker)) {
        return 1;
    }
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                           ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "Remote Monitoring '%s' endpoint\n", row->topicName);
    return 0;
}

int32_t PRESParticipant_assertStatelessMessageEndpoints(struct PRESParticipant *participant,
                                                        PRESReturnCode_t *failReason,
                                                        const struct MIGRtpsGuidPrefix *guidPrefix,
                                                        const struct PRESParticipantParameter *parameter,
                                                        struct VRAKWorker *worker) noexcept
{
    SecurityStepCategory security(worker);
    RbePairRecords r;
    rbeInitRecords(&r, guidPrefix, parameter);
    const RbeGuids g = rbeGuids(guidPrefix, RBE_STATELESS.writerOid, RBE_STATELESS.readerOid);
    rbeFillPair(&r, RBE_STATELESS, g, parameter);
    /* The stateless writer has no virtual GUID; the reader's carries only
     * its object id. */
    memset(&r.writer.endpoint.virtualGuid, 0, sizeof(r.writer.endpoint.virtualGuid));
    // Clearing has to come after rbeFillPair, which stored the full endpoint GUIDs here. The
    // reader's object id is then put back as the one part that is kept.
    memset(&r.reader.endpoint.virtualGuid, 0, sizeof(r.reader.endpoint.virtualGuid));
    r.reader.endpoint.virtualGuid.objectId = RBE_STATELESS.readerOid;
    // Asserted whatever the remote participant's masks say. The result goes back unchanged, and
    // the caller in the security step logs a failure but carries on.
    return PRESParticipant_assertRemoteBuiltinEndpointPair(participant, failReason, &g.writer, &g.reader, &r.writer,
                                                           &r.reader, worker);
}

int32_t PRESParticipant_assertSecureVolatileMessageEndpoints(struct PRESParticipant *participant,
                                                             PRESReturnCode_t *failReason,
                                                             const struct MIGRtpsGuidPrefix *guidPrefix,
                                                             const struct PRESParticipantParameter *parameter,
                                                             struct VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    const bool ok =
        rbeAssertSecurityPair(participant, &reason, guidPrefix, parameter, RBE_SECURE_VOLATILE, false, worker);
    if (failReason != nullptr) *failReason = reason;
    return ok ? 1 : 0;
}

int32_t PRESParticipant_removeRemoteExternalBuiltinEndpoints(struct PRESParticipant *participant,
                                                             const struct MIGRtpsGuidPrefix *guidPrefix,
                                                             const struct PRESParticipantParameter *parameter,
                                                             struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_removeRemoteExternalBuiltinEndpoints";
    // A failure is remembered while the loop goes on, so one endpoint that cannot be removed does
    // not keep the others alive. The result is 1 only if no row failed.
    int32_t ok = 1;
    for (const RbeRemovalRow &row : RBE_MONITORING_REMOVALS) {
        // The mask is the new one: a bit still set means that the endpoint stays. The old mask is
        // not consulted, so removal is also tried for endpoints that were never announced.
        if ((parameter->vendorBuiltinEndpointMask & row.bit) != 0) continue;
        const MIGRtpsGuid guid = {guidPrefix->hostId, guidPrefix->appId, guidPrefix->instanceId, row.oid};
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        // Not found counts as success, because the endpoint is gone either way. This makes the
        // call repeatable and covers the endpoints that never existed.
        if (PRESParticipant_removeRemoteEndpoint(participant, &reason, &guid, worker) ||
            reason == PRES_RETURN_NOT_FOUND) {
            continue;
        }
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                               ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                               "Remote Monitoring %s for remote participant (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)\n",
                               row.text, guid.hostId, guid.appId, guid.instanceId, guid.objectId);
        ok = 0;
    }
    return ok;
}

int32_t PRESParticipant_updateRemoteEndpointUnicastLocatorsWithCursor(struct PRESParticipant *participant,
                                                                      struct VRAKCursor *cursor,
                                                                      struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = rbeService(participant);
    // Having no service is treated like a failed update and ends in the same log message. The
    // cursor is handed on as it came, and this function does not finish it.
    if (service != nullptr && PRESPsService_updateRemoteEndpointsUnicastLocatorsWithCursor(service, cursor, worker))
        return 1;
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker,
                           "PRESParticipant_updateRemoteEndpointUnicastLocatorsWithCursor",
                           ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "Remote endpoint unicast locators in service.\n");
    return 0;
}
