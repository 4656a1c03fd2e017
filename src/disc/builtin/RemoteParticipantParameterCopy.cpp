/* Copies between participant data and remote participant records. See
 * RemoteParticipantParameterCopy.h.
 *
 * Decisions kept here:
 * - The algorithm information is ten words (the record, the data, the
 *   copies, the comparison and the printer agree), copied and compared
 *   whole.
 * - A domain tag announced again is not added to the string table again:
 *   a record holds one reference, replaced (the old one released after the
 *   new one is taken) only when the tag changes, so re-announcements do not
 *   grow the string's count.
 * - A transport-info list, user data or property list is kept only when
 *   its pool exists (its limit above 0); a participant configured not to
 *   keep one stores an empty list instead of refusing the peer.
 * - Counts of locator lists are checked against the list they go into
 *   before anything is written.
 */
#include "disc/builtin/RemoteParticipantParameterCopy.h"

#include <string.h>

#include "disc/DiscLog.h"
#include "disc/builtin/DataHolderParameters.h"
#include "disc/builtin/ParticipantBuiltinData_impl.h"
#include "log/common/LogTemplates.h"
#include "netio/destinationList/DestinationList.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantProperty.h"
#include "pres/participant/PartitionTable.h"
#include "pres/participant/RemoteParticipantFinalize.h"
#include "pres/participant/RemoteParticipantQueries.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/StringTable.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

using namespace zeph::disc::detail;

#define RPPC_ERROR(METHOD, TMPL, FORMAT, ...)                                                                          \
    DISCLog_paramMsg(ORX_LOG_BIT_ERROR, DISC_SUBMODULE_MASK_BUILTIN, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)
#define RPPC_WARNING(METHOD, TMPL, ...)                                                                                \
    DISCLog_msg(ORX_LOG_BIT_WARNING, DISC_SUBMODULE_MASK_BUILTIN, (METHOD), (TMPL), ##__VA_ARGS__)
#define RPPC_FAIL(METHOD, TMPL, ...)                                                                                   \
    DISCLog_msg(ORX_LOG_BIT_ERROR, DISC_SUBMODULE_MASK_BUILTIN, (METHOD), (TMPL), ##__VA_ARGS__)

namespace {

const char *const RPPC_TABLE = "remoteParticipant";
const char *const RPPC_DOMAIN_TAG_PROPERTY = "dds.domain_participant.domain_tag";

/* ---- Small copies ---- */

/* A record locator list from a data list of srcCount entries. */
bool rppcLocatorsIn(PRESLocatorQosPolicy *dst, uint32_t srcCount, const ORXNetioLocator *src, uint32_t max) noexcept
{
    uint32_t count = 0;
    if (!copyParticipantLocators(&count, dst->locators, srcCount, src, max)) return false;
    dst->count = (int32_t)count;
    return true;
}

/* A data locator list from a record list (a negative count is empty). */
bool rppcLocatorsOut(uint32_t *dstCount, ORXNetioLocator *dst, const PRESLocatorQosPolicy &src, uint32_t max) noexcept
{
    return copyParticipantLocators(dstCount, dst, src.count > 0 ? (uint32_t)src.count : 0u, src.locators, max);
}

int32_t rppcCompareTime(const ORXNtpTime &a, const ORXNtpTime &b) noexcept
{
    if (a.sec != b.sec) return a.sec < b.sec ? -1 : 1;
    if (a.frac != b.frac) return a.frac < b.frac ? -1 : 1;
    return 0;
}

int32_t rppcCompareUnsigned(uint32_t a, uint32_t b) noexcept { return a == b ? 0 : (a < b ? -1 : 1); }

/* A protection mask counts only when one of the two has bit 31. */
int32_t rppcCompareMask(uint32_t a, uint32_t b) noexcept
{
    if (((a | b) & PRES_REMOTE_PARTICIPANT_PROTECTION_MASK_VALID) == 0) return 0;
    const int32_t sa = (int32_t)a;
    const int32_t sb = (int32_t)b;
    return sa == sb ? 0 : (sa < sb ? -1 : 1);
}

/* Gives a name buffer back and clears it. */
void rppcReturnName(PRESParticipant *participant, char **name) noexcept
{
    if (*name != nullptr && participant->remoteParticipantNamePool != nullptr) {
        VRAKFastBufferPool_returnBuffer(participant->remoteParticipantNamePool, *name);
    }
    *name = nullptr;
}

/* Makes *name hold a pool buffer when wanted, else none. */
bool rppcPrepareName(PRESParticipant *participant, char **name, bool wanted, const char *method,
                     const char *what) noexcept
{
    if (!wanted) {
        rppcReturnName(participant, name);
        return true;
    }
    if (*name != nullptr) return true;
    if (participant->remoteParticipantNamePool != nullptr) {
        *name = static_cast<char *>(VRAKFastBufferPool_getBufferWithSize(participant->remoteParticipantNamePool,
                                                                         VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO));
    }
    if (*name == nullptr) {
        RPPC_ERROR(method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", what);
        return false;
    }
    return true;
}

/* ---- The announced group in ---- */

/* Stores the announced tag's reference in rw (see the file comment).
 * cursor, when given, holds rw: its area is released around the insertion
 * and taken again. */
bool rppcStoreDomainTag(PRESParticipant *participant, PRESRemoteParticipantRW *rw, VRAKCursor *cursor, const char *tag,
                        VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_copyRemoteParticipantPropertyToImmutableBootstrapRw";
    VRAKWeakReference &held = rw->announced.domainTag;
    if (held.manager != nullptr) {
        const char *current = PRESParticipant_getStringFromStringWeakReference(participant, &held, worker);
        if (current != nullptr && strcmp(current, tag) == 0) return true;
    }
    const VRAKWeakReference previous = held;
    if (cursor != nullptr) VRAKCursor_finishReadWriteArea(cursor);
    VRAKWeakReference added = VRAK_WEAK_REFERENCE_INITIALIZER;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    const bool ok = PRESParticipant_addStringWeakReference(participant, &reason, &added, tag, worker) != 0;
    if (!ok) {
        RPPC_ERROR(METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "Domain tag ('%s') to the participant's string table.", tag);
    }
    if (cursor != nullptr && VRAKCursor_modifyReadWriteArea(cursor, nullptr) == nullptr) {
        RPPC_ERROR(METHOD, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                   "Remote DP record from table \"%s\" (domainTag).", RPPC_TABLE);
        if (ok) (void)PRESParticipant_removeStringWeakReference(participant, &added, worker);
        return false;
    }
    if (!ok) return false;
    held = added;
    if (previous.manager != nullptr) (void)PRESParticipant_removeStringWeakReference(participant, &previous, worker);
    return true;
}

/* The identity token: with a class id, a sample of the security channel
 * holding a copy of it replaces the record's (the old one given back once
 * the new one is had); without a security channel lending token samples
 * the record keeps what it holds. No class id: the record's sample is
 * given back. false (logged) when the channel lends no sample. */
bool rppcStoreIdentityToken(PRESParticipant *participant, PRESRemoteParticipantRW *rw,
                            const DISCBuiltinDataHolder &token, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_copyRemoteParticipantPropertyToImmutableBootstrapRw";
    void *&held = rw->announced.identityTokenSample;
    if (token.classId == nullptr) {
        PRESParticipant_returnIdentityTokenSample(participant, &held, worker);
        return true;
    }
    const PRESParticipantRemoteOperations *operations = participant->remoteOperations;
    if (operations == nullptr || operations->getIdentityTokenSample == nullptr) return true;
    void *sample = operations->getIdentityTokenSample(participant, &token, worker);
    if (sample == nullptr) {
        RPPC_ERROR(METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Identity token sample.");
        return false;
    }
    PRESParticipant_returnIdentityTokenSample(participant, &held, worker);
    held = sample;
    return true;
}

/* The transport-info list: kept in a pool buffer of the configured
 * maximum; a list that does not fit is logged and left empty. */
bool rppcStoreTransportInfo(PRESParticipant *participant, PRESRemoteParticipantRW *rw,
                            const PRESTransportInfoSeq &announced) noexcept
{
    static const char *const METHOD = "PRESParticipant_copyRemoteParticipantPropertyToImmutableBootstrapRw";
    PRESTransportInfoSeq &list = rw->announced.transportInfo;
    VRAKFastBufferPool *pool = participant->remoteParticipantTransportInfoPool;
    if (announced.length == 0 || pool == nullptr) {
        if (list.items != nullptr && pool != nullptr) VRAKFastBufferPool_returnBuffer(pool, list.items);
        list = PRESTransportInfoSeq{};
        return true;
    }
    if (list.items == nullptr && !PRESParticipant_initializeTransportInfoSequenceFromPool(
                                     (uint32_t)participant->property.transportInfoListMaxLength, &list, pool)) {
        RPPC_FAIL(METHOD, PRES_LOG_GET_BUFFER_FAILURE_s, RPPC_TABLE);
        return false;
    }
    if (!PRESTransportInfoSeq_copy(&list, &announced)) {
        RPPC_FAIL(METHOD, PRES_LOG_COPY_SEQUENCE_FAILURE_s, RPPC_TABLE);
        VRAKFastBufferPool_returnBuffer(pool, list.items);
        list = PRESTransportInfoSeq{};
    }
    return true;
}

void rppcCopyAnnouncedWords(PRESRemoteParticipantRW *rw, const PRESParticipantParameter &p) noexcept
{
    rw->announced.protocolVersion = p.protocolVersion;
    rw->vendorId = p.vendorId;
    rw->announced.leaseDuration = p.leaseDuration;
    rw->productVersion = PRESRemoteParticipant_productVersionToWord(&p.productVersion);
    rw->announced.domainId = p.domainId;
}

void rppcCopySecurityInfo(PRESRemoteParticipantRW *rw, const PRESParticipantParameter &p) noexcept
{
    rw->serviceKind = p.serviceQosPolicy.kind;
    rw->announced.securityProtectionInfo = {p.securityProtectionInfo.bitmask, p.securityProtectionInfo.pluginBitmask};
    rw->announced.securityAlgorithmInfo = p.securityAlgorithmInfo;
    rw->announced.securityVendorProtectionInfo.value[0] = p.securityVendorProtectionInfo.bitmask;
    rw->announced.securityVendorProtectionInfo.value[1] = p.securityVendorProtectionInfo.nonDerivedBitmask;
}

/* ---- Config and state in ---- */

/* User data in a pool buffer; a copy that does not fit keeps the old. */
bool rppcStoreUserData(PRESParticipant *participant, PRESRemoteParticipantRW *rw,
                       const PRESSequenceOctet &announced) noexcept
{
    static const char *const METHOD = "PRESParticipant_copyMutableRemoteParticipantConfigPropertyToRW";
    VRAKFastBufferPool *pool = participant->remoteParticipantUserDataPool;
    if (announced.length == 0 || pool == nullptr) {
        if (pool != nullptr) (void)PRESParticipant_finalizeSequenceOctetToPool(&rw->userData, pool);
        rw->userData = PRESSequenceOctet{};
        return true;
    }
    if (rw->userData.buffer == nullptr && !PRESParticipant_initializeSequenceOctetFromPool(&rw->userData, pool)) {
        RPPC_FAIL(METHOD, PRES_LOG_GET_BUFFER_FAILURE_s, RPPC_TABLE);
        return false;
    }
    if (PRESSequenceOctet_copy(&rw->userData, &announced) != PRES_RETURN_OK) {
        RPPC_FAIL(METHOD, PRES_LOG_COPY_SEQUENCE_FAILURE_s, RPPC_TABLE);
    }
    return true;
}

bool rppcHasDomainTagProperty(const PRESSequenceProperty &list) noexcept
{
    for (uint32_t i = 0; i < list.length; ++i) {
        if (list.items[i].name != nullptr && strcmp(list.items[i].name, RPPC_DOMAIN_TAG_PROPERTY) == 0) return true;
    }
    return false;
}

/* The property list, with the domain tag property when a tag is
 * announced (never twice). */
bool rppcStoreProperties(PRESParticipant *participant, PRESRemoteParticipantRW *rw,
                         const PRESParticipantParameter &p) noexcept
{
    static const char *const METHOD = "PRESParticipant_copyMutableRemoteParticipantConfigPropertyToRW";
    VRAKFastBufferPool *pool = participant->remoteParticipantPropertyListPool;
    const bool hasProperties = p.property.value.length > 0;
    const bool hasTag = p.domainTag != nullptr && p.domainTag[0] != '\0';
    if ((!hasProperties && !hasTag) || pool == nullptr) {
        if (pool != nullptr) PRESParticipant_returnPropertyQosBuffer(pool, &rw->property);
        rw->property = PRESSequenceProperty{};
        return true;
    }
    const PRESParticipantProperty &limits = participant->property;
    if (rw->property.items == nullptr &&
        !PRESParticipant_initializePropertySequenceFromPool((uint32_t)limits.remoteParticipantPropertyListMaxLength,
                                                            (uint32_t)limits.remoteParticipantPropertyStringMaxLength,
                                                            &rw->property, pool)) {
        RPPC_FAIL(METHOD, PRES_LOG_GET_BUFFER_FAILURE_s, "property");
        return false;
    }
    if (hasProperties && !PRESSequenceProperty_copy(&rw->property, &p.property.value)) {
        RPPC_WARNING(METHOD, ORX_LOG_ANY_FAILURE_s, "resources to store all the properties");
    }
    if (hasTag && !rppcHasDomainTagProperty(rw->property) &&
        !PRESPropertyQosPolicy_addPropertyWithType(reinterpret_cast<PRESPropertyQosPolicy *>(&rw->property),
                                                   RPPC_DOMAIN_TAG_PROPERTY, p.domainTag, 0, 0)) {
        RPPC_ERROR(METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "Domain tag ('%s') to property list.", p.domainTag);
        return false;
    }
    return true;
}

/* ---- Out ---- */

} // namespace

/* ---- Into a record ------------------------------------------------------------------ */

int32_t PRESParticipant_copyRemoteParticipantPropertyToImmutableBootstrapRw(
    struct PRESParticipant *participant, struct PRESRemoteParticipantRW *rw, struct VRAKCursor *cursor,
    const struct PRESParticipantParameter *parameter, struct VRAKWorker *worker) noexcept
{
    const PRESParticipantParameter &p = *parameter;
    if (p.domainTag != nullptr && !rppcStoreDomainTag(participant, rw, cursor, p.domainTag, worker)) {
        PRESParticipant_finalizeRemoteParticipantImmutableBootstrapRW(participant, rw, worker);
        return 0;
    }
    rppcCopyAnnouncedWords(rw, p);
    if (!rppcStoreTransportInfo(participant, rw, p.transportInfo)) {
        PRESParticipant_finalizeRemoteParticipantImmutableBootstrapRW(participant, rw, worker);
        return 0;
    }
    if (!rppcStoreIdentityToken(participant, rw, p.securityTokens.identityToken, worker)) {
        PRESParticipant_finalizeRemoteParticipantImmutableBootstrapRW(participant, rw, worker);
        return 0;
    }
    rppcCopySecurityInfo(rw, p);
    return 1;
}

int32_t PRESParticipant_copyImmutableRemoteParticipantConfigPropertyToRw(
    struct PRESParticipant *participant, struct PRESRemoteParticipantRW *rw,
    const struct PRESParticipantParameter *parameter, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_copyImmutableRemoteParticipantConfigPropertyToRw";
    (void)worker;
    const PRESParticipantParameter &p = *parameter;
    PRESEntityNameQosPolicy &name = rw->config.participantName;
    if (!rppcPrepareName(participant, &name.name, p.entityName.name != nullptr, METHOD,
                         "Buffer for participant name.") ||
        !rppcPrepareName(participant, &name.roleName, p.entityName.roleName != nullptr, METHOD,
                         "Buffer for participant role name.")) {
        return 0;
    }
    if ((p.entityName.name != nullptr || p.entityName.roleName != nullptr) &&
        !PRESEntityNameQosPolicy_copyI(&name, &p.entityName, 0)) {
        RPPC_ERROR(METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Participant name.");
        return 0;
    }
    rw->config.builtinEndpoints = p.builtinEndpointMask;
    rw->config.extendedBuiltinEndpoints = p.builtinEndpointExMask;
    rw->config.builtinEndpointQos = p.builtinEndpointQos;
    rw->config.reachabilityLeaseDuration = p.reachabilityLeaseDuration;
    rw->config.configReceived = 1;
    return 1;
}

int32_t PRESParticipant_copyMutableRemoteParticipantBootstrapPropertyToRW(
    struct PRESParticipant *participant, struct PRESRemoteParticipantRW *rw,
    const struct PRESParticipantParameter *parameter, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_copyMutableRemoteParticipantBootstrapPropertyToRW";
    const PRESParticipantParameter &p = *parameter;
    const bool defaultsInBootstrap = (p.vendorBuiltinEndpointMask & 0x40u) != 0;
    if (p.metatrafficUnicastLocators.count > PRES_LOCATOR_LIST_MAX ||
        p.metatrafficMulticastLocators.count > PRES_MULTICAST_LOCATOR_LIST_MAX ||
        (defaultsInBootstrap && p.defaultUnicastLocators.count > PRES_LOCATOR_LIST_MAX)) {
        RPPC_FAIL(METHOD, ORX_LOG_ANY_FAILURE_s, "locator count");
        return 0;
    }
    rw->lastSn = p.lastSn;
    PRESPartitionDescriptor partition = {p.partition.maximum, 0, p.partition.buffer};
    if (p.partition.buffer != nullptr && p.partition.length > 0) {
        partition.length = (uint32_t)strnlen(p.partition.buffer, p.partition.length);
    }
    int32_t changed = 0;
    if (!PRESQosTable_copyPartitionFromProperty(participant, &rw->partition, &changed, &partition, worker)) {
        RPPC_FAIL(METHOD, ORX_LOG_ANY_FAILURE_s, "partition");
        return 0;
    }
    (void)rppcLocatorsIn(&rw->metatrafficUnicastLocators, p.metatrafficUnicastLocators.count,
                         p.metatrafficUnicastLocators.locators, PRES_LOCATOR_LIST_MAX);
    if (defaultsInBootstrap) {
        (void)rppcLocatorsIn(&rw->defaultUnicastLocators, p.defaultUnicastLocators.count,
                             p.defaultUnicastLocators.locators, PRES_LOCATOR_LIST_MAX);
    }
    (void)rppcLocatorsIn(&rw->metatrafficMulticastLocators, p.metatrafficMulticastLocators.count,
                         p.metatrafficMulticastLocators.locators, PRES_MULTICAST_LOCATOR_LIST_MAX);
    rw->vendorBuiltinEndpoints = p.vendorBuiltinEndpointMask;
    return 1;
}

int32_t PRESParticipant_copyMutableRemoteParticipantConfigPropertyToRW(
    struct PRESParticipant *participant, struct PRESRemoteParticipantRW *rw,
    const struct PRESParticipantParameter *parameter) noexcept
{
    static const char *const METHOD = "PRESParticipant_copyMutableRemoteParticipantConfigPropertyToRW";
    const PRESParticipantParameter &p = *parameter;
    if (p.defaultUnicastLocators.count > PRES_LOCATOR_LIST_MAX ||
        p.defaultMulticastLocators.count > PRES_MULTICAST_LOCATOR_LIST_MAX) {
        RPPC_FAIL(METHOD, ORX_LOG_ANY_FAILURE_s, "locator count");
        return 0;
    }
    if (!rppcStoreUserData(participant, rw, p.userData) || !rppcStoreProperties(participant, rw, p)) return 0;
    (void)rppcLocatorsIn(&rw->defaultUnicastLocators, p.defaultUnicastLocators.count, p.defaultUnicastLocators.locators,
                         PRES_LOCATOR_LIST_MAX);
    (void)rppcLocatorsIn(&rw->defaultMulticastLocators, p.defaultMulticastLocators.count,
                         p.defaultMulticastLocators.locators, PRES_MULTICAST_LOCATOR_LIST_MAX);
    return 1;
}

int32_t PRESParticipant_copyMutableRemoteParticipantPropertyToRW(struct PRESParticipant *participant,
                                                                 struct PRESRemoteParticipantRW *rw,
                                                                 const struct PRESParticipantParameter *parameter,
                                                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_copyMutableRemoteParticipantPropertyToRW";
    if (!PRESParticipant_copyMutableRemoteParticipantBootstrapPropertyToRW(participant, rw, parameter, worker)) {
        RPPC_ERROR(METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "bootstrap property to RW");
        return 0;
    }
    if (!PRESParticipant_copyMutableRemoteParticipantConfigPropertyToRW(participant, rw, parameter)) {
        RPPC_ERROR(METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "config property to RW");
        return 0;
    }
    return 1;
}

/* ---- Out of a record ---------------------------------------------------------------- */

namespace {

/* The token of the record's sample, borrowed, or an empty token. */
void rppcIdentityTokenOut(PRESParticipant *participant, DISCBuiltinDataHolder *out,
                          const PRESRemoteParticipantRW *rw) noexcept
{
    const PRESParticipantRemoteOperations *operations = participant->remoteOperations;
    const void *token = rw->announced.identityTokenSample != nullptr && operations != nullptr &&
                                operations->getTokenOfIdentityTokenSample != nullptr
                            ? operations->getTokenOfIdentityTokenSample(participant, rw->announced.identityTokenSample)
                            : nullptr;
    if (token != nullptr) {
        *out = *static_cast<const DISCBuiltinDataHolder *>(token);
    } else {
        DISCBuiltinDataHolder_initialize(out);
    }
}

} // namespace

int32_t PRESParticipant_copyRemoteParticipantImmutableBootstrapRwToParticipantParameter(
    struct PRESParticipant *participant, struct PRESParticipantParameter *parameter,
    const struct PRESRemoteParticipantRW *rw, int32_t byReference, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_copyRemoteParticipantImmutableBootstrapRwToParticipantParameter";
    PRESParticipantParameter &p = *parameter;
    p.protocolVersion = rw->announced.protocolVersion;
    p.vendorId = rw->vendorId;
    p.leaseDuration = rw->announced.leaseDuration;
    p.productVersion = PRESRemoteParticipant_productVersionOfWord(rw->productVersion);
    p.domainId = rw->announced.domainId;
    if (byReference) {
        if (rw->announced.domainTag.manager != nullptr) {
            const char *tag =
                PRESParticipant_getStringFromStringWeakReference(participant, &rw->announced.domainTag, worker);
            if (tag == nullptr) {
                RPPC_ERROR(METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Domain tag from valid weak reference.");
                return 0;
            }
            p.domainTag = const_cast<char *>(tag);
        }
        p.transportInfo = rw->announced.transportInfo;
        rppcIdentityTokenOut(participant, &p.securityTokens.identityToken, rw);
    } else if (p.transportInfo.items != nullptr &&
               !PRESTransportInfoSeq_copy(&p.transportInfo, &rw->announced.transportInfo)) {
        RPPC_FAIL(METHOD, PRES_LOG_COPY_SEQUENCE_FAILURE_s, RPPC_TABLE);
        return 0;
    }
    p.serviceQosPolicy.kind = rw->serviceKind;
    p.securityProtectionInfo.bitmask = rw->announced.securityProtectionInfo.bitmask;
    p.securityProtectionInfo.pluginBitmask = rw->announced.securityProtectionInfo.pluginBitmask;
    p.securityAlgorithmInfo = rw->announced.securityAlgorithmInfo;
    p.securityVendorProtectionInfo.bitmask = rw->announced.securityVendorProtectionInfo.value[0];
    p.securityVendorProtectionInfo.nonDerivedBitmask = rw->announced.securityVendorProtectionInfo.value[1];
    return 1;
}

int32_t PRESParticipant_copyRwConfigFieldsToRemoteParticipantProperty(struct PRESParticipant *participant,
                                                                      struct PRESParticipantParameter *parameter,
                                                                      const struct PRESRemoteParticipantRW *rw,
                                                                      int32_t byReference) noexcept
{
    static const char *const METHOD = "PRESParticipant_copyRwConfigFieldsToRemoteParticipantProperty";
    (void)participant;
    PRESParticipantParameter &p = *parameter;
    if (!rppcLocatorsOut(&p.defaultMulticastLocators.count, p.defaultMulticastLocators.locators,
                         rw->defaultMulticastLocators, DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX)) {
        RPPC_FAIL(METHOD, ORX_LOG_ANY_FAILURE_s, "locator count");
        return 0;
    }
    p.lastSn = rw->lastSn;
    p.builtinEndpointMask = rw->config.builtinEndpoints;
    p.builtinEndpointExMask = rw->config.extendedBuiltinEndpoints;
    p.builtinEndpointQos = rw->config.builtinEndpointQos;
    p.reachabilityLeaseDuration = rw->config.reachabilityLeaseDuration;
    if (byReference) {
        p.userData = rw->userData;
        p.property.value = rw->property;
        p.entityName = rw->config.participantName;
        return 1;
    }
    if (p.userData.buffer != nullptr && PRESSequenceOctet_copy(&p.userData, &rw->userData) != PRES_RETURN_OK) {
        RPPC_FAIL(METHOD, PRES_LOG_COPY_SEQUENCE_FAILURE_s, RPPC_TABLE);
        return 0;
    }
    if (p.property.value.items != nullptr &&
        !PRESPropertyQosPolicy_copy(&p.property, reinterpret_cast<const PRESPropertyQosPolicy *>(&rw->property))) {
        RPPC_FAIL(METHOD, ORX_LOG_ANY_FAILURE_s, "copy property");
        return 0;
    }
    if (p.entityName.name != nullptr && !PRESEntityNameQosPolicy_copyI(&p.entityName, &rw->config.participantName, 0)) {
        RPPC_FAIL(METHOD, ORX_LOG_ANY_FAILURE_s, "copy participant name");
        return 0;
    }
    return 1;
}

int32_t PRESParticipant_copyRwBootstrapFieldsToRemoteParticipantProperty(struct PRESParticipant *participant,
                                                                         struct PRESParticipantParameter *parameter,
                                                                         const struct PRESRemoteParticipantRW *rw,
                                                                         int32_t withPartition,
                                                                         struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_copyRwBootstrapFieldsToRemoteParticipantProperty";
    if (!withPartition) return 1;
    PRESSequenceString &out = parameter->partition;
    if (rw->partition.manager == nullptr) {
        out.length = 0;
        if (out.buffer != nullptr && out.maximum > 0) out.buffer[0] = '\0';
        return 1;
    }
    PRESPartitionDescriptor partition = {out.maximum, 0, out.buffer};
    if (out.buffer == nullptr || !PRESQosTable_copyPartitionString(participant, &partition, &rw->partition, worker)) {
        RPPC_FAIL(METHOD, ORX_LOG_ANY_FAILURE_s, "copy partition from table");
        return 0;
    }
    /* The data's length counts the final NUL. */
    out.length = partition.length + 1;
    return 1;
}

int32_t PRESParticipant_copyRwToRemoteParticipantProperty(struct PRESParticipant *participant,
                                                          struct PRESParticipantParameter *parameter,
                                                          const struct PRESRemoteParticipantRW *rw, int32_t byReference,
                                                          int32_t withPartition, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_copyRwToRemoteParticipantProperty";
    PRESParticipantParameter &p = *parameter;
    if (!PRESParticipant_copyRwConfigFieldsToRemoteParticipantProperty(participant, parameter, rw, byReference)) {
        RPPC_ERROR(METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "remote participant rw config field to property");
        return 0;
    }
    if (!PRESParticipant_copyRwBootstrapFieldsToRemoteParticipantProperty(participant, parameter, rw, withPartition,
                                                                          worker)) {
        RPPC_ERROR(METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "remote participant rw bootstrap field to property");
        return 0;
    }
    if (!rppcLocatorsOut(&p.defaultUnicastLocators.count, p.defaultUnicastLocators.locators, rw->defaultUnicastLocators,
                         DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX) ||
        !rppcLocatorsOut(&p.metatrafficUnicastLocators.count, p.metatrafficUnicastLocators.locators,
                         rw->metatrafficUnicastLocators, DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX) ||
        !rppcLocatorsOut(&p.metatrafficMulticastLocators.count, p.metatrafficMulticastLocators.locators,
                         rw->metatrafficMulticastLocators, DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX)) {
        RPPC_FAIL(METHOD, ORX_LOG_ANY_FAILURE_s, "locator count");
        return 0;
    }
    p.vendorBuiltinEndpointMask = rw->vendorBuiltinEndpoints;
    return 1;
}

int32_t PRESParticipant_copyRemoteParticipantPropertyFromRw(struct PRESParticipant *participant,
                                                            struct PRESParticipantParameter *parameter,
                                                            const struct PRESRemoteParticipantRW *rw,
                                                            int32_t byReference, int32_t withPartition,
                                                            struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_copyRemoteParticipantPropertyFromRw";
    if (!PRESParticipant_copyRemoteParticipantImmutableBootstrapRwToParticipantParameter(participant, parameter, rw,
                                                                                         byReference, worker)) {
        RPPC_ERROR(METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                   "participant immutable bootstrap read-write area to remote participant property.");
        return 0;
    }
    if (!PRESParticipant_copyRwToRemoteParticipantProperty(participant, parameter, rw, byReference, withPartition,
                                                           worker)) {
        RPPC_ERROR(METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                   "participant read-write area to remote participant property.");
        return 0;
    }
    return 1;
}

/* ---- Comparisons ---------------------------------------------------------------------- */

int32_t PRESParticipant_compareRemoteParticipantImmutableBootstrapRWWithParameter(
    const struct PRESRemoteParticipantRW *rw, const struct PRESParticipantParameter *parameter) noexcept
{
    const PRESParticipantParameter &p = *parameter;
    const PRESRemoteParticipantAnnounced &a = rw->announced;
    int32_t c = rppcCompareUnsigned(a.protocolVersion, p.protocolVersion);
    if (c == 0) c = rppcCompareUnsigned(rw->vendorId, p.vendorId);
    if (c == 0) c = rppcCompareTime(a.leaseDuration, p.leaseDuration);
    if (c == 0) {
        const PRESProductVersion own = PRESRemoteParticipant_productVersionOfWord(rw->productVersion);
        c = PRESProductVersion_compare(&own, &p.productVersion);
    }
    if (c == 0 && a.domainId != p.domainId) c = a.domainId < p.domainId ? -1 : 1;
    if (c == 0) c = rppcCompareUnsigned(a.transportInfo.length, p.transportInfo.length);
    for (uint32_t i = 0; c == 0 && i < a.transportInfo.length; ++i) {
        c = rppcCompareUnsigned((uint32_t)a.transportInfo.items[i].classId, (uint32_t)p.transportInfo.items[i].classId);
        if (c == 0) {
            c = rppcCompareUnsigned((uint32_t)a.transportInfo.items[i].messageSizeMax,
                                    (uint32_t)p.transportInfo.items[i].messageSizeMax);
        }
    }
    if (c == 0 && rw->serviceKind != p.serviceQosPolicy.kind) c = rw->serviceKind < p.serviceQosPolicy.kind ? -1 : 1;
    if (c == 0) c = rppcCompareMask(a.securityProtectionInfo.bitmask, p.securityProtectionInfo.bitmask);
    if (c == 0) c = rppcCompareMask(a.securityProtectionInfo.pluginBitmask, p.securityProtectionInfo.pluginBitmask);
    if (c == 0) c = PRESParticipantSecurityAlgorithmInfo_compare(&a.securityAlgorithmInfo, &p.securityAlgorithmInfo);
    if (c == 0) {
        c = rppcCompareUnsigned(a.securityVendorProtectionInfo.value[0], p.securityVendorProtectionInfo.bitmask);
    }
    if (c == 0) {
        c = rppcCompareUnsigned(a.securityVendorProtectionInfo.value[1],
                                p.securityVendorProtectionInfo.nonDerivedBitmask);
    }
    return c;
}

int32_t
PRESParticipant_compareRemoteParticipantConfigRWWithParameter(const struct PRESRemoteParticipantRW *rw,
                                                              const struct PRESParticipantParameter *parameter) noexcept
{
    const PRESParticipantParameter &p = *parameter;
    const PRESRemoteParticipantConfig &config = rw->config;
    int32_t c = rppcCompareUnsigned(config.builtinEndpoints, p.builtinEndpointMask);
    if (c == 0) c = rppcCompareUnsigned(config.extendedBuiltinEndpoints, p.builtinEndpointExMask);
    if (c == 0) c = rppcCompareUnsigned(config.builtinEndpointQos, p.builtinEndpointQos);
    if (c == 0) c = PRESEntityNameQosPolicy_compare(&config.participantName, &p.entityName);
    if (c == 0) c = rppcCompareTime(config.reachabilityLeaseDuration, p.reachabilityLeaseDuration);
    return c;
}

/* ---- Query ------------------------------------------------------------------------------ */

int32_t PRESParticipant_getRemoteParticipantParameterFromImmutableBootstrapRW(
    struct PRESParticipant *participant, struct PRESParticipantParameter *parameter,
    const struct MIGRtpsGuidPrefix *prefix, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getRemoteParticipantParameterFromImmutableBootstrapRW";
    PRESRemoteParticipantRW *rw = nullptr;
    if (!PRESParticipant_getRemoteParticipantImmutableBootstrapRW(participant, &rw, prefix, worker)) {
        RPPC_ERROR(METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                   "Remote participant (GUID: 0x%08X,0x%08X,0x%08X) read-only information.", prefix->hostId,
                   prefix->appId, prefix->instanceId);
        return 0;
    }
    if (!PRESParticipant_copyRemoteParticipantImmutableBootstrapRwToParticipantParameter(participant, parameter, rw, 1,
                                                                                         worker)) {
        RPPC_ERROR(METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                   "Remote participant (GUID: 0x%08X,0x%08X,0x%08X) read-only information to participant parameter.",
                   prefix->hostId, prefix->appId, prefix->instanceId);
        return 0;
    }
    return 1;
}

/* ---- Destination list ---------------------------------------------------------------- */

namespace {

const char *rppcWorkerName(const VRAKWorker *worker) noexcept
{
    return worker != nullptr && worker->name != nullptr ? worker->name : "";
}

/* 1 when one of count locators has an equivalent initial peer in list; the
 * caller holds the list's area. */
bool rppcHasInitialPeer(ORXNetioDestinationList *list, uint32_t count, const ORXNetioLocator *locators,
                        uint32_t capacity, VRAKWorker *worker) noexcept
{
    const uint32_t used = count < capacity ? count : capacity;
    for (uint32_t i = 0; i < used; ++i) {
        if (ORXNetioDestinationList_findEquivalentInitialPeerEA(list, &locators[i], 0, worker) != nullptr) return true;
    }
    return false;
}

} // namespace

int32_t PRESParticipantParameter_containsDestinationInList(const struct PRESParticipantParameter *parameter,
                                                           struct ORXNetioDestinationList *list,
                                                           struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantParameter_containsDestinationInList";
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, list->exclusiveArea)) {
        RPPC_FAIL(METHOD, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, rppcWorkerName(worker));
        return 0;
    }
    const PRESParticipantParameter &p = *parameter;
    const bool found =
        rppcHasInitialPeer(list, p.metatrafficMulticastLocators.count, p.metatrafficMulticastLocators.locators,
                           DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX, worker) ||
        rppcHasInitialPeer(list, p.metatrafficUnicastLocators.count, p.metatrafficUnicastLocators.locators,
                           DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX, worker);
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, list->exclusiveArea)) {
        RPPC_FAIL(METHOD, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, rppcWorkerName(worker));
        return 0;
    }
    return found ? 1 : 0;
}
