/* Linking local writers and remote readers. See PsServiceLink.h.
 *
 * Records: the writer's "pres psWriter" row (RO: its GUID and endpoint
 * names; RW: settings, protocol-writer references, statuses), the remote
 * reader's "pres psRemoteReader" row and the match row of "pres writer
 * matching remote reader". A pair is linked at most once at a time: an
 * existing match is left to link modification.
 *
 * Lifecycle of a match: asserted in state PRES_PS_MATCH_STATE_NEVER_LINKED, checked;
 * an incompatible or not-matching pair keeps its row with _isCompatible 0;
 * a compatible one has the remote reader asserted in every writer session
 * and becomes ALIVE. Removal (another component) undoes the service mask
 * and the history registration recorded here. */
#include "pres/psService/matching/PsServiceLink.h"

#include <stddef.h>
#include <string.h>

#include <initializer_list>

#include "clock/Clock.h"
#include "commend/anonw/AnonWriterService.h"
#include "commend/bew/BeWriterService.h"
#include "commend/common/FilterStatus.h"
#include "commend/facade/ProtocolService.h"
#include "commend/facade/WriterServiceProperty.h"
#include "commend/srr/SrReaderService.h"
#include "commend/srw/SrWriterServiceRecords.h"
#include "netio/common/LocatorInlineList.h"
#include "osapi/memory/Heap.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/Topic.h"
#include "pres/psService/localEndpoint/PsEndpointListener.h"
#include "pres/psService/localEndpoint/PsLinkTypeMatch.h"
#include "pres/psService/localEndpoint/PsMatchStatus.h"
#include "pres/psService/localEndpoint/PsServiceDeadline.h"
#include "pres/psService/localEndpoint/PsServiceStatusListener.h"
#include "pres/psService/matching/PsAssertMatchSecurity.h"
#include "pres/psService/matching/PsMatchCompatibility.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/matching/PsMatchWriterQueues.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/matching/PsWriterSessionFilter.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/records/PsCompatibilityFill.h"
#include "pres/psService/records/PsEndpointProtection.h"
#include "pres/psService/records/PsFilterMatch.h"
#include "pres/psService/records/PsLinkActivity_impl.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsReaderListeners_impl.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsReliableRemoteWriter.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/records/PsServiceLink_impl.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/records/PsWriterListeners_impl.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "transport/common/VendorId.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

/* The pair records shared with the link modification (PsServiceLink_impl.h). */
using PairCursors = zeph::pres::detail::LinkPairCursors;
using WriterSide = zeph::pres::detail::LinkWriterSide;
using RemoteSide = zeph::pres::detail::LinkRemoteReaderSide;
using ReaderSide = zeph::pres::detail::LinkReaderSide;
using RemoteWriterSide = zeph::pres::detail::LinkRemoteWriterSide;
using Open = zeph::pres::detail::LinkOpen;

namespace {

// Method names for the log lines, which need not be the function that logs: existingMatch uses
// ASSERT_MATCH for reader matches as well, and the three session helpers with their token step all
// log under ASSERT_SESSION.
const char *const LINK_PAIR = "PRESPsService_linkLocalWriterToRemoteReader";
const char *const ASSERT_MATCH = "PRESPsService_assertLocalWriterRemoteReaderMatch";
const char *const ASSERT_SESSION = "PRESPsService_assertRemoteReaderInLocalSessionWriter";
const char *const LINK_STATE = "PRESPsService_assertCompatibleLocalWriterRemoteReaderMatchLinkState";
const char *const LINK_WRITER = "PRESPsService_linkLocalWriterToRemoteReaders";
const char *const LINK_REMOTE = "PRESPsService_linkRemoteReaderToLocalWriters";

// These two endpoints lack the stateful kind the sweeps ask for and are let through by object id
// in isLinkable and isLinkableReader. The same ids later choose the anonymous protocol services.
constexpr uint32_t STATELESS_MESSAGE_WRITER = 0x000201C3u;
constexpr uint32_t STATELESS_MESSAGE_READER = 0x000201C4u;
/* The secure volatile message writer and reader: the key exchange
 * endpoints of a participant. */
constexpr uint32_t SECURE_VOLATILE_WRITER = 0xFF0202C3u;
constexpr uint32_t SECURE_VOLATILE_READER = 0xFF0202C4u;
// Bounds each unicast locator array in this file, the stack nodes included, so a change of the
// constant changes the stack use of every session assertion.
constexpr int32_t LOCATORS_MAX = PRES_PS_REMOTE_UNICAST_LOCATOR_MAX;

/* ---- Small rules ---- */

/* 1 keyed, 2 unkeyed, 0 neither. */
int32_t keyClass(uint8_t octet) noexcept
{
    // The mask drops the bits 0x80 and 0x40, so one class covers the user and builtin forms: 0x02,
    // 0x82 and 0xC2 all become 0x02 and are keyed. PRESPsServiceLink_isKindMatch compares the
    // dropped bits itself.
    switch (octet & 0x3F) {
    case 0x02:
    case 0x07:
    case 0x0B:
    case 0x0E:
    case 0x3D: return 1;
    case 0x03:
    case 0x04:
    case 0x0C:
    case 0x0D:
    case 0x3C: return 2;
    default: return 0;
    }
}

/* Matches of these local endpoints are neither limited nor counted. */
bool anyNameMeets(const VRAKWeakReference *a, int32_t na, const VRAKWeakReference *b, int32_t nb) noexcept
{
    // An endpoint can carry several names, and one common name is enough. With no names on either
    // side the loops do not run and the result is false.
    for (int32_t i = 0; i < na; ++i) {
        for (int32_t j = 0; j < nb; ++j) {
            if (VRAKWeakReference_compare(&a[i], &b[j]) == 0) return true;
        }
    }
    return false;
}

/* The names point into the participant's string table, so equal names
 * are equal references. */
bool topicsMeet(const PRESPsServiceWriterRO *writer, const PRESPsServiceRemoteReaderRO *remote) noexcept
{
    return anyNameMeets(writer->endpoint.topicNames, writer->endpoint.topicNameCount, remote->endpoint.topicNames,
                        remote->endpoint.topicNameCount);
}

const char *kindName(uint32_t objectId) noexcept
{
    // The whole octet is looked up, without the mask of keyClass, so octets such as 0x42 or 0x47
    // fall to the default. Log lines then show an empty kind, which is why the result is a string
    // and not null.
    switch (objectId & 0xFFu) {
    case 0x02: return "keyed user datawriter";
    case 0x03: return "unkeyed user datawriter";
    case 0x04: return "unkeyed user datareader";
    case 0x07: return "keyed user datareader";
    case 0x82:
    case 0x83:
    case 0xC2:
    case 0xC3: return "builtin datawriter";
    case 0x84:
    case 0x87:
    case 0xC4:
    case 0xC7: return "builtin datareader";
    default: return "";
    }
}

bool isLinkable(const PRESPsServiceWriterRO *ro) noexcept
{
    // A writer that fails this test is left out of both sweeps: readLinkableWriter ends its own
    // sweep as handled, and the remote reader's sweep passes its row over.
    return (ro->endpoint.endpointKindMask & PRES_PS_ENDPOINT_KIND_STATEFUL) != 0 ||
           ro->guid.objectId == STATELESS_MESSAGE_WRITER;
}

/* The same for a local reader (reader rows share the writer row's layout):
 * the stateless message reader is anonymous, and takes the stateless
 * writer of each remote participant through its link, one at a time. */
bool isLinkableReader(const PRESPsServiceWriterRO *row) noexcept
{
    // A row whose read-only area could not be had arrives here as null and is simply not linkable,
    // so callers may pass the cursor's result on unchecked.
    return row != nullptr && ((row->endpoint.endpointKindMask & PRES_PS_ENDPOINT_KIND_STATEFUL) != 0 ||
                              row->guid.objectId == STATELESS_MESSAGE_READER);
}

template <typename Endpoint>
zeph::pres::detail::LinkActivityNames linkNamesOf(const Endpoint &e) noexcept
{
    // Works for the local and the remote endpoint records, which name these members alike. The
    // result refers to the record's name arrays and does not own them, so the record must outlive
    // its use.
    return {e.topicNames, e.topicNameCount, e.typeNames, e.typeNameCount};
}

/* ---- Compatibility view of the two rows ---- */

/* The views of a local writer and a remote reader, from the rows, through
 * the service's one fill (names resolved in the participant's string
 * table). 0 (logged) when a name cannot be resolved. */
int32_t linkFillWriterPair(PRESPsService *service, PRESPsCompatibilityEndpoint *local,
                           PRESPsCompatibilityEndpoint *remote, const PRESPsServiceWriterRO *writerRO,
                           const PRESPsServiceWriterRW *writerRW, const MIGRtpsGuid *remoteGuid,
                           const PRESPsServiceRemoteReaderRO *remoteRO, const PRESPsServiceRemoteReaderRW *remoteRW,
                           VRAKWorker *worker) noexcept
{
    // The rows hold names as references into the participant's string table, so without a
    // participant no view can be filled and the pair fails.
    PRESParticipant *participant = service->core.participant;
    if (participant == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, LINK_PAIR, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "participant of the service");
        return 0;
    }
    // The remote view is filled only after the local one succeeded. On 0 either view may be
    // incomplete, and the callers use neither.
    return PRESPsService_fillCompatibilityEndpointFromLocalWriter(local, participant, writerRO, writerRW, nullptr,
                                                                  worker) &&
           PRESPsService_fillCompatibilityEndpointFromRemote(remote, participant, remoteGuid, &remoteRO->endpoint,
                                                             &remoteRW->endpoint, worker);
}

/* The type match of a local writer and a remote reader, and of a local
 * reader and a remote writer (PsLinkTypeMatch.h): the reader's
 * type-consistency enforcement decides. */
int32_t linkWriterTypes(PRESPsService *service, const PRESPsCompatibilityEndpoint &local,
                        const PRESPsCompatibilityEndpoint &remote, const PRESPsServiceWriterRO *writerRO,
                        const PRESPsServiceRemoteReaderRO *remoteRO, VRAKWorker *worker) noexcept
{
    // The remote reader's type consistency is passed because the reader's side decides. The 0
    // after it is 1 in linkReaderTypes, where the local endpoint is the reader.
    return PRESPsService_matchLinkTypes(service, &writerRO->endpoint, &remoteRO->endpoint, &local, &remote,
                                        &remoteRO->typeConsistency, 0, worker);
}

/* ---- Cursors of one pair ---- */

bool startCursor(VRAKCursorPerWorker *perWorker, VRAKCursor **cursor, bool lock, const char *table, const char *method,
                 VRAKWorker *worker) noexcept
{
    // The two failures leave different states. When the start fails *cursor is null; when the lock
    // fails the cursor is started and stays in *cursor, so whoever owns it must still finish it.
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, cursor, nullptr, worker)) {
        *cursor = nullptr;
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s, table);
        return false;
    }
    if (lock && !VRAKCursor_lockTable(*cursor, nullptr)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, table);
        return false;
    }
    return true;
}

/* ---- Protocol properties of one session ---- */

/* The usable locators of a list, as stack nodes of nodes[]. */
void usableLocators(VRAKInlineList *list, ORXNetioLocatorInlineNode *nodes, const ORXNetioLocator *locators,
                    int32_t count) noexcept
{
    // Builds an intrusive list: the entries are the caller's nodes, so nodes must live as long as
    // list is read. Locators of kind -1 and disabled ones are left out.
    VRAKInlineList_init(list);
    int32_t used = 0;
    for (int32_t i = 0; i < count && i < LOCATORS_MAX; ++i) {
        // Skipped entries leave no gap in nodes. Of three locators with the second disabled, nodes
        // 0 and 1 are filled and the list has size 2.
        if (locators[i].kind == -1 || locators[i].disabled) continue;
        // The nodes come from the stack uninitialised, and the list step needs a node without old
        // links.
        memset(&nodes[used], 0, sizeof(nodes[used]));
        nodes[used].locator = locators[i];
        VRAKInlineList_addNodeToBackEA(list, &nodes[used].node);
        ++used;
    }
}

// The lists point at the nodes beside them, so an object of this type must not be copied or moved
// once built, and it has to stay in scope until the protocol service's assertion has returned.
struct SessionLocators {
    VRAKInlineList unicast;
    VRAKInlineList multicast;
    // Stays empty; it gives the reliable writer service a valid channel locator list with nothing
    // in it.
    VRAKInlineList none;
    ORXNetioLocatorInlineNode unicastNodes[LOCATORS_MAX];
    ORXNetioLocatorInlineNode multicastNode;
};

/* The unicast locators a remote endpoint is reached on: once discovery
 * computed them (what it announced, or its participant's default locators
 * when it announced none), the reachable ones of that computation; else
 * (endpoints asserted by hand) the announced ones. Gives their count. */
int32_t reachedUnicastLocators(ORXNetioLocator out[LOCATORS_MAX], const PRESPsServiceRemoteEndpointRW &rw) noexcept
{
    static_assert(LOCATORS_MAX == PRES_LOCATOR_LIST_MAX, "one bound for both lists");
    // A computation in use is final. If all of its locators are lost the count is 0, and the
    // announced ones are not tried instead, since that would send to locators the participant
    // reported as not reached.
    if (rw.unicastLocatorQos.inUse) return PRESPsService_copyReachableLocators(out, &rw.unicastLocatorQos);
    // A count outside 0 to LOCATORS_MAX is taken as no locators at all, so the copy below cannot
    // run past either array.
    const int32_t count =
        rw.unicastLocator.count < 0 || rw.unicastLocator.count > LOCATORS_MAX ? 0 : rw.unicastLocator.count;
    for (int32_t i = 0; i < count; ++i) out[i] = rw.unicastLocator.locators[i];
    return count;
}

// Turns the remote reader's row into the lists for one session assertion. It is called anew for
// each session, so each assertion sees the row's present marks.
void buildLocators(SessionLocators *l, const PRESPsServiceRemoteReaderRW *remoteRW) noexcept
{
    ORXNetioLocator unicast[LOCATORS_MAX];
    const int32_t count = reachedUnicastLocators(unicast, remoteRW->endpoint);
    // usableLocators copies each locator into its node, so the local array may go out of scope
    // when this function returns.
    usableLocators(&l->unicast, l->unicastNodes, unicast, count);
    // A list of one when the reader has a usable multicast locator, empty when its kind is -1 or
    // it is disabled.
    usableLocators(&l->multicast, &l->multicastNode, &remoteRW->multicastLocator, 1);
    VRAKInlineList_init(&l->none);
}

bool isReliable(int32_t kind) noexcept { return kind == PRES_RELIABILITY_KIND_RELIABLE; }

const VRAKWeakReference *sessionWriterRef(const PRESPsServiceWriterRW *rw, int32_t session, bool reliable) noexcept
{
    // Null for a session without protocol writers.
    // PRESPsService_assertCompatibleLocalWriterRemoteReaderMatchLinkState runs session 0 even when
    // the reference count is 0, so this test is reached in that case and the reliable or
    // best-effort assertion fails there.
    if (session < 0 || session >= rw->commendWriterRefCount || rw->commendWriterRefs == nullptr) return nullptr;
    return reliable ? &rw->commendWriterRefs[session].reliable : &rw->commendWriterRefs[session].bestEffort;
}

void logAsserted(const MIGRtpsGuid *g, uint32_t sessionWriter, const char *service, VRAKWorker *worker) noexcept
{
    PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, worker, ASSERT_SESSION, ORX_LOG_ASSERTED_TEMPLATE,
                               "remote reader: 0x%08X,0x%08X,0x%08X:0x%08X, in local writer: 0x%08X with %s service",
                               g->hostId, g->appId, g->instanceId, g->objectId, sessionWriter, service);
}

int32_t failSession(PRESPsServiceMatchingRW *match, const char *what, VRAKWorker *worker) noexcept
{
    // Common end of a failed session assertion. The match is marked not compatible, its row stays,
    // and the 0 lets the callers return the result of this call directly.
    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ASSERT_SESSION, ORX_LOG_ANY_FAILURE_s, what);
    match->_isCompatible = 0;
    return 0;
}

bool isZeroGuid(const MIGRtpsGuid &g) noexcept
{
    return g.hostId == 0 && g.appId == 0 && g.instanceId == 0 && g.objectId == 0;
}

/* Once a remote participant's key exchange reader is asserted in our key
 * exchange writer (its first link, or a link again after a change), the
 * credential tokens whose sending was put off until then go out: identity
 * credential, identity status, permissions credential, in that order,
 * stopping at the first refusal. A refusal is logged and leaves the link
 * standing: the key exchange must go on, and a token still put off goes
 * out at the next assertion. */
void sendPutOffTokens(PRESPsService *service, const MIGRtpsGuid *remoteGuid, uint32_t writerObjectId,
                      VRAKWorker *worker) noexcept
{
    // Both ends must be the key exchange endpoints. For any other pair this step does nothing, so
    // it can be called after each reliable assertion.
    if (writerObjectId != SECURE_VOLATILE_WRITER || remoteGuid->objectId != SECURE_VOLATILE_READER) return;
    PRESParticipant *participant = service->core.participant;
    const PRESParticipantRemoteOperations *operations =
        participant != nullptr ? participant->remoteOperations : nullptr;
    // The operations table and this entry in it are optional; without them there are no tokens to
    // send and nothing is logged.
    if (operations == nullptr || operations->writeParticipantTokenIfNeeded == nullptr) return;
    const MIGRtpsGuidPrefix prefix = {remoteGuid->hostId, remoteGuid->appId, remoteGuid->instanceId};
    for (const uint32_t serviceId : {9u, 10u, 11u}) {
        // A nonzero result covers a token that needed no sending too, as the operation's name has
        // it, so calling again on a link made anew is harmless to the order. Service ids 9, 10 and
        // 11 are the three tokens in the order given above.
        if (operations->writeParticipantTokenIfNeeded(participant, &prefix, serviceId, worker)) continue;
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ASSERT_SESSION, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                                   "Put-off token (service id %u) to remote DP (GUID: 0x%08X,0x%08X,0x%08X).",
                                   serviceId, prefix.hostId, prefix.appId, prefix.instanceId);
        return;
    }
}

// Asserts the remote reader in the reliable protocol writer of one session, then registers it with
// the writer's history, then lets put-off tokens go out. What succeeded is noted in match step by
// step, because the removal goes by those notes.
int32_t assertReliable(PRESPsService *service, const MIGRtpsGuid *remoteGuid, PRESPsServiceWriterRW *writerRW,
                       const PRESPsServiceRemoteReaderRO *remoteRO, const PRESPsServiceRemoteReaderRW *remoteRW,
                       PRESPsServiceMatchingRW *match, int32_t session, uint32_t sessionWriter,
                       VRAKWorker *worker) noexcept
{
    COMMENDWriterService *srw = service->reliableWriterService;
    const VRAKWeakReference *writerRef = sessionWriterRef(writerRW, session, true);
    // A missing service and a missing session writer are logged with the same words as a refused
    // assertion.
    if (srw == nullptr || writerRef == nullptr) return failSession(match, "srw->assertRemoteReader", worker);
    SessionLocators l;
    buildLocators(&l, remoteRW);
    COMMENDSrWriterServiceRemoteReaderProperty p;
    // Cleared first, so property members not set below are 0.
    memset(&p, 0, sizeof(p));
    p.unicastLocators = &l.unicast;
    p.multicastLocators = &l.multicast;
    p.channelLocators = &l.none;
    p.filterIndex = match->filterIndex;
    p.serviceKind = remoteRO->endpoint.serviceQosPolicyKind;
    // Maps durability kind 0 to 2 and every other kind to 1, so the protocol service is given one
    // of two values.
    p.durabilityKind = remoteRO->endpoint.durabilityKind == 0 ? 2 : 1;
    p.noPositiveAcks = remoteRW->endpoint.disablePositiveAcks;
    // Set for peers of the own vendor with a major version below 6: 5 gives 1 and 6 gives 0.
    // Another vendor's version number is not looked at, because it counts something else.
    p.legacyPeer = remoteRO->endpoint.vendorId == MIG_RTPS_VENDOR_OWN && remoteRO->endpoint.productVersion.major < 6;
    p.expectsVirtualHeartbeat = remoteRW->expectsVirtualHB;
    PRESPsService_fillMatchReceiver(&p.securityHandles, match, session);
    MIGRtpsGuid virtualGuid = remoteRO->endpoint.virtualGuid;
    int32_t existed = 0;
    VRAKWeakReference recordRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    /* ---- The match cookie the writer's activity listener gets back
     * (PsWriterListeners_impl.h) ---- */
    uint8_t matchCookie[COMMEND_SR_WRITER_SERVICE_PRESENTATION_INFO_SIZE];
    // The subtraction gives back the writer's base object id: for base 0x102 and session 2
    // sessionWriter is 0x302, and taking off 0x200 leaves 0x102. The cookie holds the base id and
    // the session apart.
    zeph::pres::detail::fillWriterMatchCookie(matchCookie, *remoteGuid, sessionWriter - 256u * (uint32_t)session,
                                              session, &writerRW->settings.reliableProtocol);
    /* ---- end ---- */
    if (!srw->assertRemoteReader(srw, &recordRef, &existed, writerRef, nullptr, remoteGuid, &virtualGuid, nullptr,
                                 matchCookie, &p, worker)) {
        return failSession(match, "srw->assertRemoteReader", worker);
    }
    logAsserted(remoteGuid, sessionWriter, "reliable writer", worker);
    // Set as soon as the service has accepted the reader and before the history step. If that step
    // fails, the bit still tells the removal that there is a protocol record to undo.
    match->serviceMask |= PRES_PS_MATCH_SERVICE_RELIABLE;
    // A reader with an all-zero virtual GUID, or a writer without a history driver, has no history
    // registration; the two match fields below then keep their earlier values.
    if (!isZeroGuid(virtualGuid) && writerRW->writerHistoryDriver != nullptr) {
        // Application acknowledgment needs both sides: 1 only when the writer's and the reader's
        // acknowledgment kinds are both nonzero.
        const int32_t appAck = writerRW->settings.reliabilityQosPolicy.acknowledgmentKind != 0 &&
                               remoteRO->endpoint.reliabilityQosPolicy.acknowledgmentKind != 0;
        if (!PRESWriterHistoryDriver_assertRemoteReader(writerRW->writerHistoryDriver, &virtualGuid, nullptr, appAck, 1,
                                                        session, worker)) {
            return failSession(match, "whDriver->assertRemoteReader", worker);
        }
        // Recorded after the registration succeeded, since the removal takes exactly this GUID and
        // mode out of the history again.
        match->historyVirtualGuid = virtualGuid;
        match->historyAcknowledgmentMode = appAck;
    }
    // Comes last, when the reader is fully asserted and can receive. The step returns nothing, so
    // a refused token does not turn the link into a failure.
    sendPutOffTokens(service, remoteGuid, sessionWriter - 256u * (uint32_t)session, worker);
    return 1;
}

// The best-effort counterpart of assertReliable: no history registration and no cookie, but a
// minimum separation and a property that holds its locator lists itself.
int32_t assertBestEffort(PRESPsService *service, const MIGRtpsGuid *remoteGuid, PRESPsServiceWriterRW *writerRW,
                         const PRESPsServiceRemoteReaderRW *remoteRW, PRESPsServiceMatchingRW *match, int32_t session,
                         uint32_t sessionWriter, VRAKWorker *worker) noexcept
{
    COMMENDWriterService *bew = service->bestEffortWriterService;
    const VRAKWeakReference *writerRef = sessionWriterRef(writerRW, session, false);
    if (bew == nullptr || writerRef == nullptr) return failSession(match, "bew->assertRemoteReader", worker);
    SessionLocators l;
    buildLocators(&l, remoteRW);
    COMMENDBeWriterServiceRemoteReaderProperty p;
    memset(&p, 0, sizeof(p));
    /* The property holds its lists by value: move the stack nodes over. */
    VRAKInlineList_init(&p.unicastLocators);
    VRAKInlineList_init(&p.multicastLocators);
    VRAKInlineList_init(&p.preferredLocators);
    // Only the links change hands. The nodes still lie in the SessionLocators object, which
    // therefore has to outlive the assertion below.
    VRAKInlineList_moveAllNodesToListFront(&p.unicastLocators, &l.unicast);
    VRAKInlineList_moveAllNodesToListFront(&p.multicastLocators, &l.multicast);
    // The two layers each have their own constant for no filter, so it is translated and not
    // passed through as a number.
    p.filterIndex = match->filterIndex == PRES_PS_FILTER_INDEX_NONE ? COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_NONE
                                                                    : match->filterIndex;
    p.minimumSeparation = remoteRW->minimumSeparation;
    PRESPsService_fillMatchReceiver(&p.remoteSecurity, match, session);
    int32_t existed = 0;
    VRAKWeakReference recordRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    /* Set before the assertion: a refused one may still leave a record. */
    writerRW->bestEffortReaderLinked = 1;
    if (!bew->assertRemoteReader(bew, &recordRef, &existed, writerRef, nullptr, remoteGuid, nullptr, nullptr, nullptr,
                                 &p, worker)) {
        return failSession(match, "bew->assertRemoteReader", worker);
    }
    logAsserted(remoteGuid, sessionWriter, "best effort writer", worker);
    // Added to the mask, not stored over it, so what other sessions and services have noted there
    // is kept.
    match->serviceMask |= PRES_PS_MATCH_SERVICE_BEST_EFFORT;
    return 1;
}

// Asserts the reader in the writer's anonymous protocol writer. There is one such writer per local
// writer, not one per session, which is why no session index is taken and no session reference is
// looked up.
int32_t assertAnonymous(PRESPsService *service, const MIGRtpsGuid *remoteGuid, PRESPsServiceWriterRW *writerRW,
                        const PRESPsServiceRemoteReaderRW *remoteRW, PRESPsServiceMatchingRW *match,
                        uint32_t sessionWriter, VRAKWorker *worker) noexcept
{
    COMMENDWriterService *anonw = service->anonymousWriterService;
    if (anonw == nullptr) return failSession(match, "anonw->assertRemoteReader", worker);
    SessionLocators l;
    buildLocators(&l, remoteRW);
    /* The stateless writer reads its own record: the reader's whole list,
     * its unicast locators (its multicast one when it has none). */
    COMMENDAnonWriterServiceRemoteReaderLocators p;
    // One list is passed, not both: with two unicast locators and a multicast one, the two unicast
    // locators are used. If neither list has an entry the empty multicast list is passed.
    p.locators = l.unicast.size > 0 ? &l.unicast : &l.multicast;
    p.changesOnly = 0;
    if (!anonw->assertRemoteReader(anonw, nullptr, nullptr, &writerRW->anonymousWriterRef, nullptr, remoteGuid, nullptr,
                                   nullptr, nullptr, &p, worker)) {
        return failSession(match, "anonw->assertRemoteReader", worker);
    }
    logAsserted(remoteGuid, sessionWriter, "anon writer", worker);
    match->serviceMask |= PRES_PS_MATCH_SERVICE_ANONYMOUS;
    return 1;
}

} // namespace

/* ---- Rules ---- */

int32_t PRESPsServiceLink_isKindMatch(uint8_t writerOctet, uint8_t readerOctet) noexcept
{
    // These two octets belong to a class in keyClass, so without this line a writer of the same
    // class could match them.
    if (readerOctet == 0x3C || readerOctet == 0x3D) return 0;
    // Keyed meets keyed and unkeyed meets unkeyed: writer 0x02 and reader 0x07 are both class 1
    // and go on, writer 0x03 with reader 0x07 is 2 against 1 and ends here. Octets of class 0
    // match nothing, not even each other.
    const int32_t cls = keyClass(writerOctet);
    if (cls == 0 || cls != keyClass(readerOctet)) return 0;
    // The bit 0x80 marks builtin endpoints, so a builtin writer such as 0x82 does not match the
    // user reader 0x07 although both are keyed.
    if ((writerOctet & 0x80) != (readerOctet & 0x80)) return 0;
    // The bit 0x40 has to agree as well, except when one of these four octets takes part. Writer
    // 0x42 matches reader 0x07, while writer 0xC2 and reader 0x87 differ in that bit, are not
    // relaxed and do not match.
    const bool relaxed = writerOctet == 0x42 || writerOctet == 0x43 || readerOctet == 0x44 || readerOctet == 0x47;
    if (!relaxed && (writerOctet & 0x40) != (readerOctet & 0x40)) return 0;
    return 1;
}

/* ---- Filter indices ---- */

int32_t PRESPsServiceWriterRW_allocateFilterIndex(struct PRESPsServiceWriterRW *rw, int32_t *index, int32_t *capacity,
                                                  int32_t growthStep, int32_t growthAllowed) noexcept
{
    // Upper bound of a grown capacity. The growth below stops here, so the sum cannot overflow an
    // int32_t.
    constexpr int32_t CAPACITY_MAX = 0x7FFFFFFD;
    // The present capacity is tried first; the status is extended only when it has no free index
    // and the caller allows growth.
    int32_t found = COMMENDFilterStatus_allocateIndex(&rw->filterStatus, *capacity);
    if (found == COMMEND_FILTER_STATUS_INDEX_NONE && growthAllowed && *capacity < CAPACITY_MAX && growthStep > 0) {
        // Compared before adding: capacity 64 with step 32 gives 96, while a capacity closer to
        // the maximum than one step gives the maximum itself.
        const int32_t grown = *capacity > CAPACITY_MAX - growthStep ? CAPACITY_MAX : *capacity + growthStep;
        // *capacity follows only after the extension succeeded, so it does not promise indices
        // that have no storage.
        if (COMMENDFilterStatus_extend(&rw->filterStatus, grown)) {
            *capacity = grown;
            found = COMMENDFilterStatus_allocateIndex(&rw->filterStatus, *capacity);
        }
    }
    if (found == COMMEND_FILTER_STATUS_INDEX_NONE) {
        *index = PRES_PS_FILTER_INDEX_NONE;
        return 0;
    }
    // Counts the indices handed out; PRESPsServiceWriterRW_releaseFilterIndex takes the count down
    // again.
    ++rw->remoteReaderFilterCount;
    *index = found;
    return 1;
}

// Gives match a filter index unless it has one. On failure the match is marked not compatible and
// the service's counter goes up, so readers left unlinked for this reason can be told from other
// refusals.
int32_t PRESPsService_assignMatchFilterIndex(struct PRESPsService *service, struct PRESPsServiceWriterRW *writerRW,
                                             struct PRESPsServiceMatchingRW *match, int32_t *capacity,
                                             int32_t growthStep, int32_t growthAllowed,
                                             struct VRAKWorker *worker) noexcept
{
    // A match keeps its index for as long as it holds one. Linking the pair again therefore
    // neither uses up a second index nor loses the first.
    if (match->filterIndex != PRES_PS_FILTER_INDEX_NONE) return 1;
    int32_t index = PRES_PS_FILTER_INDEX_NONE;
    if (PRESPsServiceWriterRW_allocateFilterIndex(writerRW, &index, capacity, growthStep, growthAllowed)) {
        match->filterIndex = index;
        return 1;
    }
    match->_isCompatible = 0;
    ++service->filterIndexExhaustedCount;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_WARNING, worker, "PRESPsService_assignMatchFilterIndex",
                               ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                               "filter index for a remote reader: the writer's filter status is full; not linked");
    return 0;
}

void PRESPsServiceWriterRW_releaseFilterIndex(struct PRESPsServiceWriterRW *rw, int32_t index) noexcept
{
    // A match without an index may be passed in; nothing happens then.
    if (index == PRES_PS_FILTER_INDEX_NONE || index < 0) return;
    COMMENDFilterStatus *s = &rw->filterStatus;
    // Position within a 32-bit word. Index 37 is bit 5 (37 % 32) of word 1 (37 / 32).
    const uint32_t bit = 1u << (index % 32);
    if (index < 32) {
        // A set validity bit means the index is free again. The first 32 indices live in the
        // status itself, later ones in its extension.
        s->validity |= bit;
    } else if (s->extension != nullptr && (uint32_t)(index / 32) < s->extension[0].result) {
        s->extension[index / 32].validity |= bit;
    } else {
        return;
    }
    // An index is to be released once per allocation: the count goes down on each call that gets
    // here, whether or not the bit was already set. The test keeps it from falling below 0.
    if (rw->remoteReaderFilterCount > 0) --rw->remoteReaderFilterCount;
}

/* ---- Session links ---- */

int32_t PRESPsService_assertRemoteReaderInLocalSessionWriter(
    struct PRESPsService *service, const struct MIGRtpsGuid *remoteGuid, uint32_t writerObjectId,
    struct PRESPsServiceWriterRW *writerRW, const struct PRESPsServiceRemoteReaderRO *remoteRO,
    const struct PRESPsServiceRemoteReaderRW *remoteRW, struct PRESPsServiceMatchingRW *match, int32_t sessionIndex,
    struct VRAKWorker *worker) noexcept
{
    // Session writers take object ids 256 apart, which leaves the kind octet alone: base 0x102
    // gives 0x102, 0x202 and 0x302 for sessions 0, 1 and 2.
    const uint32_t sessionWriter = writerObjectId + 256u * (uint32_t)sessionIndex;
    const bool remoteReliable = isReliable(remoteRO->endpoint.reliabilityQosPolicy.kind);
    // The order of the tests decides the service. Reliable on both sides uses the reliable
    // service, whatever the object id; then the stateless message reader takes the anonymous one;
    // what remains is best effort, for which a reliable writer serves a best-effort reader too.
    if (isReliable(writerRW->reliabilityKind) && remoteReliable) {
        return assertReliable(service, remoteGuid, writerRW, remoteRO, remoteRW, match, sessionIndex, sessionWriter,
                              worker);
    }
    if (remoteGuid->objectId == STATELESS_MESSAGE_READER) {
        return assertAnonymous(service, remoteGuid, writerRW, remoteRW, match, sessionWriter, worker);
    }
    /* A reliable reader is not served by a best-effort writer. */
    if (remoteReliable) return 1;
    return assertBestEffort(service, remoteGuid, writerRW, remoteRW, match, sessionIndex, sessionWriter, worker);
}

// Brings each session of the writer into line with its verdict for this reader: accepted sessions
// are asserted, refused ones that were linked are taken out. linkedSessionMask records the state,
// so the function can be called again after a change and acts on the differences.
int32_t PRESPsService_assertCompatibleLocalWriterRemoteReaderMatchLinkState(
    struct PRESPsService *service, const struct MIGRtpsGuid *remoteGuid, uint32_t writerObjectId,
    struct PRESPsServiceWriterRW *writerRW, const struct PRESPsServiceRemoteReaderRO *remoteRO,
    const struct PRESPsServiceRemoteReaderRW *remoteRW, struct PRESPsServiceMatchingRW *match, int32_t reassertLinked,
    struct VRAKWorker *worker) noexcept
{
    // A writer without protocol writer references counts as one session, so the anonymous path,
    // which needs no such reference, still runs once.
    const int32_t sessions = writerRW->commendWriterRefCount > 0 ? writerRW->commendWriterRefCount : 1;
    /* Sessions linked before (a bit each) are skipped unless asked to
     * assert them again; the removal undoes the linked ones only. Sessions
     * beyond 31 have no bit and are asserted again (the protocol writers
     * take a repeated assertion). A linked session whose verdict now
     * refuses the reader leaves it. */
    match->sessionStateCount = sessions;
    for (int32_t i = 0; i < sessions; ++i) {
        const uint32_t bit = i < 32 ? 1u << i : 0u;
        // The verdicts were left in match by the compatibility check, so that check has to run
        // before this function.
        if (!PRESPsServiceMatchingRW_sessionAcceptsReader(match, i)) {
            // Refused and not linked: there is nothing to undo.
            if ((match->linkedSessionMask & bit) == 0) continue;
            PRESPsServiceMatchingKey key;
            memset(&key, 0, sizeof(key));
            key.remoteGuid = *remoteGuid;
            key.localObjectId = writerObjectId;
            zeph::pres::detail::matchUnlinkSessionFromLocalWriter(service, key, match, writerRW, i, worker);
            // Cleared so that a later verdict that accepts the reader asserts the session anew.
            match->linkedSessionMask &= ~bit;
            continue;
        }
        // The normal link passes reassertLinked 0 and leaves linked sessions alone. A nonzero
        // value asserts them again, which hands the protocol writers the reader's present locators
        // and properties.
        if ((match->linkedSessionMask & bit) != 0 && !reassertLinked) continue;
        if (!PRESPsService_assertRemoteReaderInLocalSessionWriter(service, remoteGuid, writerObjectId, writerRW,
                                                                  remoteRO, remoteRW, match, i, worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LINK_STATE, ORX_LOG_ASSERT_FAILURE_s,
                                  "remote reader in local session writer");
            // Ends at the first failure. The sessions before it keep their bits: if session 2
            // fails after 0 and 1, the mask is 3 and the removal undoes those two.
            return 0;
        }
        match->linkedSessionMask |= bit;
    }
    return 1;
}

/* ---- Match assertion ---- */

namespace {

/* The existing match of key: EXISTS or PENDING_REMOVAL; -1 when none.
 * table names the match table in the failure line ("existing wrr" or
 * "existing rrw"). */
int32_t existingMatch(VRAKCursor *cursor, const PRESPsServiceMatchingKey &key, const char *table,
                      int32_t *pendingRemoval, VRAKWorker *worker) noexcept
{
    // The -1 for no match is told from the check codes by its sign.
    // PRESPsService_assertLocalWriterRemoteReaderMatch tests for >= 0 and nothing more, so the
    // codes returned here must not be negative.
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) return -1;
    int32_t unlink = 0;
    // Copies the one member by its offset, without opening the RW area for change, so nothing has
    // to be finished afterwards.
    if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, &unlink, (int32_t)sizeof(unlink),
                                      (int32_t)offsetof(PRESPsServiceMatchingRW, relatedUnlinkState), 0)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ASSERT_MATCH,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "%s", table);
        return PRES_PS_MATCH_CHECK_FAILURE;
    }
    if (unlink == PRES_PS_RELATED_UNLINK_PENDING) {
        // Set but not reset here, so over a sweep of many pairs the caller's flag tells whether
        // any of them met a match that is still being removed.
        if (pendingRemoval != nullptr) *pendingRemoval = 1;
        return PRES_PS_MATCH_CHECK_PENDING_REMOVAL;
    }
    return PRES_PS_MATCH_CHECK_EXISTS;
}

void initializeMatch(PRESPsServiceMatchingRW *rw, int32_t typeMatchState) noexcept
{
    // Everything not set below starts at 0, among it the service mask, the linked sessions and
    // _isCompatible: a new row claims no link until one is made.
    memset(rw, 0, sizeof(*rw));
    rw->_state = PRES_PS_MATCH_STATE_NEVER_LINKED;
    rw->relatedEndpointLink[0] = rw->relatedEndpointLink[1] = -1;
    rw->filterIndex = PRES_PS_FILTER_INDEX_NONE;
    rw->typeMatchState = typeMatchState;
    rw->firstSampleSn = {-1, 0};
}

// Compares the two endpoints' QoS. Both views are filled from the rows, the local partition is
// added, and the check runs with the writer's session filters attached when there are any. The
// match has to be open already, since the filter verdicts are written into it.
int32_t checkPair(PRESPsService *service, PRESPsServiceWriterRW *writerRW, const PRESPsServiceWriterRO *writerRO,
                  const MIGRtpsGuid *remoteGuid, const PRESPsServiceRemoteReaderRO *remoteRO,
                  const PRESPsServiceRemoteReaderRW *remoteRW, int32_t typeMatchState, PRESPsServiceMatchingRW *match,
                  VRAKWorker *worker) noexcept
{
    PRESPsCompatibilityEndpoint local, remote;
    if (!linkFillWriterPair(service, &local, &remote, writerRO, writerRW, remoteGuid, remoteRO, remoteRW, worker))
        return PRES_PS_MATCH_CHECK_FAILURE;
    /* ---- partitions of both sides (PsLinkModify.h) ---- */
    char partition[PRES_PS_PARTITION_TEXT_SIZE];
    // The partition text lies in this function's buffer, so the local view must not be used after
    // the function has returned.
    if (!PRESPsService_fillCompatibilityEndpointPartition(
            &local, service->core.participant, &writerRW->settings.partition, partition, sizeof(partition), worker))
        return PRES_PS_MATCH_CHECK_FAILURE;
    /* ---- end ---- */
    PRESPsCompatibilityCheck check;
    memset(&check, 0, sizeof(check));
    check.local = &local;
    check.remote = &remote;
    check.localIsWriter = 1;
    check.participantCompatibility = (uint32_t)remoteRO->endpoint.sharedMemoryCompatibility;
    // Where an incompatible policy is noted: a writer reports what it offered, so its offered
    // status is passed. checkReaderPair passes the requested one.
    check.incompatibleQosStatus = &writerRW->offeredIncompatibleQosStatus;
    // The only use of the type state here. A pair whose types do not match could not have matched
    // anyway, so its QoS is not reported; linkCheckWriterPair passes PRES_PS_TYPE_MISMATCH to get
    // the same check in silence.
    check.report = typeMatchState != PRES_PS_TYPE_MISMATCH;
    /* ---- per-session verdicts of a multi-channel writer (PsWriterSessionFilter.h) ---- */
    PRESPsWriterSessionFilterCheck sessions;
    int32_t filterResult = PRES_PS_FILTER_NO_WRITER_FILTER;
    // The filter members stay null when the preparation says there is nothing to evaluate, and
    // filterResult then keeps PRES_PS_FILTER_NO_WRITER_FILTER for the settling step.
    if (PRESPsService_prepareWriterSessionFilterCheck(service, &sessions, writerRW, remoteRW, match)) {
        check.filter = &sessions.check;
        check.filterResult = &filterResult;
    }
    uint32_t participantCompatibility = 0;
    const int32_t result = PRESPsService_checkEndpointCompatibility(&check, &participantCompatibility, worker);
    // Has to follow the check, which writes filterResult; it turns that result into the match's
    // per-session verdicts that linking reads.
    PRESPsService_settleWriterSessionFilters(service, match, filterResult);
    /* ---- end ---- */
    return result;
}

} // namespace

// Finds or makes the match row and checks the pair. With PRES_PS_MATCH_CHECK_COMPATIBLE *matchRW
// is set and the row's RW area is still open, so the caller must finish it. With any other result
// *matchRW is null and the area is closed or was not opened. A row made here stays even when the
// pair does not match.
int32_t PRESPsService_assertLocalWriterRemoteReaderMatch(
    struct PRESPsService *service, struct PRESPsServiceMatchingRW **matchRW, int32_t *pendingRemoval,
    int32_t typeMatchState, const struct PRESPsServiceWriterRO *writerRO, struct PRESPsServiceWriterRW *writerRW,
    const struct VRAKWeakReference *writerRef, const struct MIGRtpsGuid *remoteGuid,
    const struct PRESPsServiceRemoteReaderRO *remoteRO, struct PRESPsServiceRemoteReaderRW *remoteRW,
    const struct VRAKWeakReference *remoteRef, struct VRAKCursor *matchCursor, struct VRAKWorker *worker) noexcept
{
    *matchRW = nullptr;
    PRESPsServiceMatchingKey key;
    // Clears the whole key, so bytes the two assignments below do not reach have a fixed value.
    memset(&key, 0, sizeof(key));
    key.remoteGuid = *remoteGuid;
    key.localObjectId = writerRO->guid.objectId;
    const int32_t existing = existingMatch(matchCursor, key, "existing wrr", pendingRemoval, worker);
    // Comes before the limit test, so a pair that already has its row is reported as existing even
    // when the table is full.
    if (existing >= 0) return existing;
    const bool counted = PRESPsService_isUserEntity(key.localObjectId) != 0;
    const int32_t maximum = service->core.property.writerMatch.maximal;
    // Only user writers are limited, and a negative maximum means no limit. With a maximum of 2
    // and two matches counted the third is refused; a maximum of 0 refuses the first.
    if (counted && maximum >= 0 && service->core.userWriterMatchCount >= maximum) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ASSERT_MATCH, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd,
                              PRES_PS_SERVICE_WRITER_MATCHING_TABLE, maximum);
        return PRES_PS_MATCH_CHECK_TABLE_FULL;
    }
    PRESPsServiceMatchingRO ro;
    memset(&ro, 0, sizeof(ro));
    // Both endpoint rows are kept as weak references, so the match can outlive either row and
    // notice that it is gone.
    ro.localEndpointRef = *writerRef;
    ro.remoteEndpointRef = *remoteRef;
    PRESPsServiceMatchingRW initial;
    initializeMatch(&initial, typeMatchState);
    if (!VRAKCursor_assertAndReplaceRecord(matchCursor, nullptr, nullptr, nullptr, &key, &ro, &initial, nullptr) ||
        !VRAKCursor_gotoKeyEqual(matchCursor, nullptr, &key)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ASSERT_MATCH, ORX_LOG_ASSERT_FAILURE_s,
                              PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
        return PRES_PS_MATCH_CHECK_FAILURE;
    }
    // Counted once the row exists and before any check, because the limit is on rows: an
    // incompatible match uses a place too.
    if (counted) ++service->core.userWriterMatchCount;
    auto *rw = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(matchCursor, nullptr));
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ASSERT_MATCH, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
        return PRES_PS_MATCH_CHECK_FAILURE;
    }
    int32_t result = checkPair(service, writerRW, writerRO, remoteGuid, remoteRO, remoteRW, typeMatchState, rw, worker);
    const char *failure = "check local writer to remote reader compatibility";
    /* ---- the session step (PsWriterSessionFilter.h) ---- */
    int32_t securityCreated = 0;
    // Types still undetermined stop before the session step, so no security state is made for a
    // pair that may turn out not to match.
    if (result == PRES_PS_MATCH_CHECK_COMPATIBLE && typeMatchState == PRES_PS_TYPE_MATCH) {
        VRAKWeakReference matchRef = VRAK_WEAK_REFERENCE_INITIALIZER;
        (void)VRAKCursor_getWeakReference(matchCursor, nullptr, &matchRef);
        result = PRESPsService_checkWriterMatchSession(service, writerRW, remoteRO, &key, rw, &matchRef,
                                                       &securityCreated, worker);
        if (result == PRES_PS_MATCH_CHECK_FAILURE)
            failure = "check local writer to remote reader session compatibility";
    }
    /* ---- end ---- */
    if (result == PRES_PS_MATCH_CHECK_COMPATIBLE && typeMatchState == PRES_PS_TYPE_MATCH) {
        // The last step before the link. It can still lower the result, which is why it is tested
        // again and only then handed out.
        result = zeph::pres::detail::linkSetMatchCompatible(service, rw, writerRW->relatedReaderGuid,
                                                            remoteRO->endpoint, key, ASSERT_MATCH, worker);
        if (result == PRES_PS_MATCH_CHECK_COMPATIBLE) {
            *matchRW = rw;
            return PRES_PS_MATCH_CHECK_COMPATIBLE;
        }
        failure = nullptr; /* logged by the last step */
    }
    // Every result but the compatible one arrives here, so this single line marks the row for all
    // of them.
    rw->_isCompatible = 0;
    /* Offered incompatible QoS reported while the types are still to be
     * resolved is not reported again when they are (PsLinkModify.h). */
    if (result == PRES_PS_MATCH_CHECK_INCOMPATIBLE_QOS && typeMatchState == PRES_PS_TYPE_UNDETERMINED) {
        rw->typesUndeterminedAndIncompatible = 1;
    }
    /* A match waiting for its key material keeps its security state; the
     * acknowledgement re-evaluates it. */
    if (securityCreated && result == PRES_PS_MATCH_CHECK_FAILURE) {
        // Only what this call created is dropped, and only on failure; state that an earlier call
        // left is not touched.
        PRESPsService_dropNewWriterMatchSecurity(service, writerRW, &key, rw, worker);
    }
    VRAKCursor_finishReadWriteArea(matchCursor);
    if (result == PRES_PS_MATCH_CHECK_FAILURE) {
        if (failure != nullptr)
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ASSERT_MATCH, ORX_LOG_ANY_FAILURE_s, failure);
        return PRES_PS_MATCH_CHECK_FAILURE;
    }
    // A compatible result at this point means that the QoS agree but the types are not settled. It
    // is turned into NOT_A_MATCH because the caller would take COMPATIBLE as a promise of an open
    // row in *matchRW.
    return result == PRES_PS_MATCH_CHECK_COMPATIBLE ? PRES_PS_MATCH_CHECK_NOT_A_MATCH : result;
}

/* ---- One pair ---- */

namespace {

// Opens the local writer's row for a pair. READY means that both areas are set and the RW area is
// open. HANDLED means that the writer is gone or not enabled, an ordinary race which callers turn
// into 1. FAILED is a logged error and becomes 0. In each case the cursor stays in c for its owner
// to end.
Open openWriter(PRESPsService *service, PairCursors *c, const VRAKWeakReference *ref, WriterSide *w,
                VRAKWorker *worker) noexcept
{
    if (!startCursor(service->writerCursor, &c->writer, false, PRES_PS_SERVICE_WRITER_TABLE, LINK_PAIR, worker))
        return Open::FAILED;
    // The reference was taken before this cursor was started, so the row may have been removed
    // since; that is logged at the local level and not as an error.
    if (!VRAKCursor_gotoWeakReference(c->writer, nullptr, ref)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, worker, LINK_PAIR, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                              PRES_PS_SERVICE_WRITER_TABLE);
        return Open::HANDLED;
    }
    w->ro = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(c->writer));
    if (w->ro == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, LINK_PAIR, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "ro writer");
        return Open::FAILED;
    }
    w->rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(c->writer, nullptr));
    if (w->rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LINK_PAIR, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              PRES_PS_SERVICE_WRITER_TABLE);
        return Open::FAILED;
    }
    // The row can outlast its entity or exist before it is enabled. Linking either would give a
    // match to a writer that takes no part, so both count as handled.
    if (w->rw->entity == nullptr || w->rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) {
        PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, worker, LINK_PAIR, ORX_LOG_ALREADY_DESTROYED_s,
                              PRES_PS_SERVICE_WRITER_TABLE);
        return Open::HANDLED;
    }
    return Open::READY;
}

// Opens the remote reader's row with the same three results as openWriter, but with its table
// locked. r->guid is a copy and stays usable after the row's area is finished.
Open openRemote(PRESPsService *service, PairCursors *c, const VRAKWeakReference *ref, RemoteSide *r,
                VRAKWorker *worker) noexcept
{
    if (!startCursor(service->remoteReaderCursor, &c->remote, true, PRES_PS_SERVICE_REMOTE_READER_TABLE, LINK_PAIR,
                     worker))
        return Open::FAILED;
    if (!VRAKCursor_gotoWeakReference(c->remote, nullptr, ref)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_REMOTE, worker, LINK_PAIR, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                              PRES_PS_SERVICE_REMOTE_READER_TABLE);
        return Open::HANDLED;
    }
    const auto *key = static_cast<const MIGRtpsGuid *>(VRAKCursor_getKeyFnc(c->remote));
    r->ro = static_cast<const PRESPsServiceRemoteReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(c->remote));
    if (key == nullptr || r->ro == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LINK_PAIR,
                              key == nullptr ? VRAK_LOG_CURSOR_GET_KEY_FAILURE_s
                                             : VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                              PRES_PS_SERVICE_REMOTE_READER_TABLE);
        return Open::FAILED;
    }
    r->guid = *key;
    r->rw = static_cast<PRESPsServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(c->remote, nullptr));
    if (r->rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LINK_PAIR, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              PRES_PS_SERVICE_REMOTE_READER_TABLE);
        return Open::FAILED;
    }
    // A row in state 0 is still in the table but its endpoint has been removed, so no new match
    // may be made to it.
    if (r->rw->endpoint.state == 0) {
        PRESPsServiceCore_log(ORX_LOG_BIT_REMOTE, worker, LINK_PAIR, ORX_LOG_ALREADY_DESTROYED_s,
                              PRES_PS_SERVICE_REMOTE_READER_TABLE);
        return Open::HANDLED;
    }
    return Open::READY;
}

int32_t countInconsistentTopic(PRESPsService *service, const WriterSide &w, const RemoteSide &r,
                               VRAKWorker *worker) noexcept
{
    /* An endpoint without a topic record has nothing to count on. */
    if (w.rw->entity == nullptr) return 1;
    return zeph::pres::detail::linkCountInconsistentTopic(service, &r.rw->endpoint, &w.rw->entity->topicRef, LINK_PAIR,
                                                          zeph::pres::detail::LinkCountFailure::update, worker)
               ? 1
               : 0;
}

/* The match line, then the service's status listener. */
/* ---- deadline on linking (PsServiceDeadline.h) ---- */
/* A new match re-arms the endpoint's deadline timer (its row held); a
 * failure is logged and leaves the link in place. */
void linkUpdateDeadline(PRESPsService *service, void *endpointRW, int32_t kind, const char *method,
                        VRAKWorker *worker) noexcept
{
    // Called after the match status was updated, since the timer concerns an endpoint that now has
    // one more match.
    if (!PRESPsService_updateDeadline(service, endpointRW, kind, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "updateDeadline");
    }
}
/* ---- end ---- */

void linkReportMatched(PRESPsService *service, const MIGRtpsGuid &remote, const MIGRtpsGuid &local, const char *method,
                       VRAKWorker *worker) noexcept
{
    PRESPsServiceCore_logParam(
        ORX_LOG_BIT_REMOTE, worker, method, ORX_LOG_MATCH_TEMPLATE,
        "Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) matched with local %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n",
        kindName(remote.objectId), remote.hostId, remote.appId, remote.instanceId, remote.objectId,
        kindName(local.objectId), local.hostId, local.appId, local.instanceId, local.objectId);
    PRESPsService_notifyStatusListenerMatched(service, &local, &remote, worker);
}

/* Whether the writer evaluates the remote reader's filter itself: the
 * reader announces a filter, the writer filters for its readers (its
 * max_remote_reader_filters is not 0 and enabling left writer-side
 * filtering on, PsWriterFilterSettings.h) and the reader is not reached
 * through a multicast locator (whose readers share every sample). */
bool linkWriterFiltersForReader(const PRESPsServiceWriterRW *writerRW,
                                const PRESPsServiceRemoteReaderRW *remoteRW) noexcept
{
    const ORXNetioLocator &multicast = remoteRW->multicastLocator;
    // A multicast locator that is lost does not count as one, so the writer may filter for a
    // reader whose multicast path is disabled.
    const bool viaMulticast = multicast.kind != -1 && !multicast.disabled;
    return remoteRW->contentFilterProperty.buffer != nullptr &&
           remoteRW->contentFilterProperty.filterExpression != nullptr &&
           writerRW->effectiveMaxRemoteReaderFilters != 0 && !writerRW->writerSideFilteringOff && !viaMulticast;
}

/* The filter index of a reader the writer filters for; false when none
 * can be had: the pair is then left unlinked, logged and counted
 * (PRESPsService_assignMatchFilterIndex). */
bool linkFilterIndex(PRESPsService *service, const WriterSide &w, const RemoteSide &r, PRESPsServiceMatchingRW *match,
                     VRAKWorker *worker) noexcept
{
    // No index is needed when the writer does not filter for this reader. That is success, and
    // match->filterIndex stays as it was.
    if (!linkWriterFiltersForReader(w.rw, r.rw)) return true;
    // With a maximum of 32 the capacity is 32 and may not grow, so a 33rd filtered reader gets no
    // index. A negative maximum starts from the present capacity and grows by
    // PRES_PS_FILTER_STATUS_BITS whenever it is full.
    const int32_t maximum = w.rw->effectiveMaxRemoteReaderFilters;
    /* A finite maximum is the capacity; an unlimited writer grows. */
    if (maximum > 0 && w.rw->filterIndexCapacity < maximum) w.rw->filterIndexCapacity = maximum;
    return PRESPsService_assignMatchFilterIndex(service, w.rw, match, &w.rw->filterIndexCapacity,
                                                PRES_PS_FILTER_STATUS_BITS, maximum < 0 ? 1 : 0, worker) != 0;
}

/* The compatible match: its link state, ALIVE, counted, reported. */
int32_t linkCompatible(PRESPsService *service, PairCursors *c, const WriterSide &w, const RemoteSide &r,
                       PRESPsServiceMatchingRW *match, VRAKWorker *worker) noexcept
{
    // A reader left out for want of an index gives 1, so that the sweep goes on to the writer's
    // other readers, which may need no filter.
    if (!linkFilterIndex(service, w, r, match, worker)) {
        VRAKCursor_finishReadWriteArea(c->match);
        VRAKCursor_finishReadWriteArea(c->remote);
        return 1;
    }
    zeph::pres::detail::linkMatchFilter(service, *c, w, r, match, worker);
    if (!PRESPsService_assertCompatibleLocalWriterRemoteReaderMatchLinkState(service, &r.guid, w.ro->guid.objectId,
                                                                             w.rw, r.ro, r.rw, match, 0, worker)) {
        match->_isCompatible = 0;
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LINK_PAIR, ORX_LOG_ASSERT_FAILURE_s,
                              "compatible local writer remote reader link state");
        return 0;
    }
    // Set after all accepted sessions were asserted; a failure above leaves the row in its former
    // state.
    match->_state = PRES_PS_MATCH_STATE_ALIVE;
    // A writer has one match row per remote reader, so this row stands for the pair in the status.
    // On the reader's side one of several session rows is chosen.
    match->statusRepresentative = 1;
    const int32_t reliable = isReliable(r.ro->endpoint.reliabilityQosPolicy.kind) ? 1 : 0;
    // Read now, because the remote row's area is finished just below and the topic query step
    // needs the value after that.
    const int64_t dispatchStamp = r.rw->dispatchStamp;
    // The match and remote rows are released before the status update, the listener and the topic
    // queries, which run other code. The writer's row stays open, since its RW area is still used
    // in these steps.
    VRAKCursor_finishReadWriteArea(c->match);
    VRAKCursor_finishReadWriteArea(c->remote);
    PRESPsService_updateLocalWriterMatchStatus(service, w.rw, &r.guid, reliable, PRES_PS_MATCH_STATE_CHANGE_NEW_ACTIVE,
                                               worker);
    /* ---- deadline on linking (PsServiceDeadline.h) ---- */
    linkUpdateDeadline(service, w.rw, PRES_PS_DEADLINE_ENDPOINT_WRITER, LINK_PAIR, worker);
    /* ---- end ---- */
    linkReportMatched(service, r.guid, w.ro->guid, LINK_PAIR, worker);
    // Runs when the match is alive and counted, so answers to the reader's queries find an
    // established link.
    zeph::pres::detail::linkDispatchTopicQueries(service, c->writer, w.rw, r.guid, dispatchStamp,
                                                 PRES_PS_TOPIC_QUERY_DISPATCH_NEW_MATCH, worker);
    return 1;
}

// Decides one pair whose two rows are open: the kinds, then the types, then the match row. The
// match table is locked only after the writer and the remote row are held, and linkReaderSessions
// keeps the same order; taking them otherwise could deadlock.
int32_t linkOpenPair(PRESPsService *service, int32_t *pendingRemoval, PairCursors *c, const WriterSide &w,
                     const RemoteSide &r, const VRAKWeakReference *writerRef, const VRAKWeakReference *remoteRef,
                     VRAKWorker *worker) noexcept
{
    const uint8_t writerOctet = (uint8_t)(w.ro->guid.objectId & 0xFFu);
    const uint8_t readerOctet = (uint8_t)(r.guid.objectId & 0xFFu);
    // Starts as a mismatch so that a pair failing the kind test goes the same way as one with
    // different types: a keyed writer and an unkeyed reader of one topic count as an inconsistent
    // topic.
    int32_t types = PRES_PS_TYPE_MISMATCH;
    if (PRESPsServiceLink_isKindMatch(writerOctet, readerOctet)) {
        PRESPsCompatibilityEndpoint local, remote;
        if (!linkFillWriterPair(service, &local, &remote, w.ro, w.rw, &r.guid, r.ro, r.rw, worker)) return 0;
        types = linkWriterTypes(service, local, remote, w.ro, r.ro, worker);
        if (types == PRES_PS_TYPE_FAILURE) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, LINK_PAIR, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                       "failed to compare types");
            return 0;
        }
    }
    if (types == PRES_PS_TYPE_MISMATCH) {
        // Before the remote area is finished, because the counting sets a mark in the remote row.
        const int32_t counted = countInconsistentTopic(service, w, r, worker);
        VRAKCursor_finishReadWriteArea(c->remote);
        return counted;
    }
    if (!startCursor(service->writerMatchingCursor, &c->match, true, PRES_PS_SERVICE_WRITER_MATCHING_TABLE, LINK_PAIR,
                     worker))
        return 0;
    PRESPsServiceMatchingRW *match = nullptr;
    // Types that are still undetermined go on from here too. Their match row is made and waits,
    // not compatible, for a later modification.
    const int32_t result =
        PRESPsService_assertLocalWriterRemoteReaderMatch(service, &match, pendingRemoval, types, w.ro, w.rw, writerRef,
                                                         &r.guid, r.ro, r.rw, remoteRef, c->match, worker);
    switch (result) {
    // From here linkCompatible owns the open match area.
    case PRES_PS_MATCH_CHECK_COMPATIBLE: return linkCompatible(service, c, w, r, match, worker);
    // These three are settled outcomes, not errors. The 1 lets a sweep continue, even with a full
    // table, where other pairs may already have their rows.
    case PRES_PS_MATCH_CHECK_TABLE_FULL:
    case PRES_PS_MATCH_CHECK_EXISTS:
    case PRES_PS_MATCH_CHECK_NOT_A_MATCH: return 1;
    case PRES_PS_MATCH_CHECK_INCOMPATIBLE_QOS:
        // The remote row is released before the writer's listener is called, so the callback does
        // not run with the remote reader's area held.
        VRAKCursor_finishReadWriteArea(c->remote);
        (void)zeph::pres::detail::deliverOfferedIncompatibleQos(w.rw, worker);
        return 1;
    case PRES_PS_MATCH_CHECK_PENDING_REMOVAL:
        PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, worker, LINK_PAIR, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                   "remote reader (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) to local writer (OID: 0x%08X), "
                                   "match still pending removal",
                                   r.guid.hostId, r.guid.appId, r.guid.instanceId, r.guid.objectId,
                                   w.ro->guid.objectId);
        return 1;
    case PRES_PS_MATCH_CHECK_FAILURE:
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LINK_PAIR, ORX_LOG_ANY_FAILURE_s,
                              "link local writer to reader");
        // A 0 ends the sweep this pair belongs to; see linkWithRows.
        return 0;
    default:
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LINK_PAIR, ORX_LOG_UNEXPECTED_VALUE_sd,
                              "retcode for PRESPsService_assertLocalWriterRemoteReaderMatch ", result);
        return 0;
    }
}

} // namespace

// Links one pair by reference: both rows are opened, the activity is noted for the log, and
// linkOpenPair decides. Gives 1 when the pair is linked or there was nothing to do, so a caller
// that needs to know of a waiting removal must look at *pendingRemoval.
int32_t PRESPsService_linkLocalWriterToRemoteReader(struct PRESPsService *service, int32_t *pendingRemoval,
                                                    const struct VRAKWeakReference *writerRef,
                                                    const struct VRAKWeakReference *remoteReaderRef,
                                                    struct VRAKWorker *worker) noexcept
{
    zeph::pres::detail::LinkDiscoveryCategory category(worker);
    PairCursors c;
    WriterSide w;
    // The local row is opened first, then the remote one.
    // PRESPsService_linkLocalReaderToRemoteWriter keeps the same order.
    const Open writer = openWriter(service, &c, writerRef, &w, worker);
    if (writer != Open::READY) return writer == Open::HANDLED ? 1 : 0;
    RemoteSide r;
    const Open remote = openRemote(service, &c, remoteReaderRef, &r, worker);
    if (remote != Open::READY) return remote == Open::HANDLED ? 1 : 0;
    // Declared after c, so it is destroyed before the cursors, while the rows its names come from
    // are still open.
    zeph::pres::detail::LinkActivity activity;
    if (!activity.push(service, w.ro->guid, true, linkNamesOf(w.ro->endpoint), r.guid, linkNamesOf(r.ro->endpoint),
                       LINK_PAIR, worker))
        return 0;
    return linkOpenPair(service, pendingRemoval, &c, w, r, writerRef, remoteReaderRef, worker);
}

/* ---- Sweeps ---- */

namespace {

using zeph::pres::detail::linkSweep;

/* The GUID of a row of rows: a remote endpoint's key; for a local
 * endpoint only its object id, from its key. All zero when the row cannot
 * be read. */
MIGRtpsGuid sweepRowGuid(VRAKCursorPerWorker *rows, const VRAKWeakReference &row, bool localRow,
                         VRAKWorker *worker) noexcept
{
    // Serves the failure log alone, after the pair's own cursors are closed. A row removed in the
    // meantime leaves zeros, and no error of its own is reported.
    MIGRtpsGuid guid{};
    VRAKCursor *cursor = nullptr;
    if (VRAKCursorPerWorker_assertAndStartCursorFnc(rows, &cursor, nullptr, worker) &&
        VRAKCursor_gotoWeakReference(cursor, nullptr, &row)) {
        if (localRow) {
            // A local row's key yields the object id and no GUID prefix. The same key type is used
            // for reader rows, since this function is called with the reader table as well.
            const auto *key = static_cast<const PRESPsServiceWriterKey *>(VRAKCursor_getKeyFnc(cursor));
            if (key != nullptr) guid.objectId = key->objectId;
        } else {
            const auto *key = static_cast<const MIGRtpsGuid *>(VRAKCursor_getKeyFnc(cursor));
            if (key != nullptr) guid = *key;
        }
    }
    // Also reached when the cursor started but the row was not found.
    if (cursor != nullptr) VRAKCursor_finish(cursor);
    return guid;
}

/* One endpoint (own) linked with every row of the other table that take
 * accepts: pair(row reference) per row. A failed pair is logged under
 * method with both endpoints and ends the walk with 0: for a local
 * endpoint's sweep (ownIsLocal) "[Local Endpoint: ...] [Remote Endpoint:
 * ...] text", for a remote endpoint's sweep text as the format of the
 * local row's object id and the remote GUID. */
/* The rows of a sweep by topic: for a remote endpoint's sweep the local
 * endpoints registered under its topic names in the per-topic table
 * topicTable; for a local endpoint's sweep the remote rows that index
 * lists under its names. */
struct TopicRows {
    PRESPsService *service;
    // Read only when index is null; the callers that pass an index put 0 here.
    int32_t topicTable;
    PRESPsServiceRemoteTopicIndex *index; /* null: by topicTable */
    // Refers to the names in the caller's copied record, which has to live until the sweep ends.
    const VRAKWeakReference *names;
    int32_t nameCount;
};

template <typename Take, typename Pair>
int32_t linkWithRows(VRAKCursorPerWorker *rows, const char *table, const char *method, Take take, Pair pair,
                     const MIGRtpsGuid &own, bool ownIsLocal, const char *text, VRAKWorker *worker,
                     const TopicRows *byTopic = nullptr) noexcept
{
    // Wraps pair for the sweep helpers: true goes on to the next row, false ends the walk after
    // the failing pair was logged.
    auto visit = [&](const VRAKWeakReference &row, uint32_t flags) {
        bool ok;
        // Chosen at compile time. The reader sweeps need the flags take gave for the row, while
        // the writer sweeps have none and pass a function of the reference alone.
        if constexpr (std::is_invocable_v<Pair, const VRAKWeakReference &, uint32_t>) {
            ok = pair(row, flags);
        } else {
            ok = pair(row);
        }
        if (ok) return true;
        // The rows walked are on the other side from own, so they are local exactly when own is
        // remote.
        const MIGRtpsGuid other = sweepRowGuid(rows, row, !ownIsLocal, worker);
        if (ownIsLocal) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, PRES_LOG_PS_SERVICE_ENDPOINTS_INFO_xxxxxxxxs,
                                  own.hostId, own.appId, own.instanceId, own.objectId, other.hostId, other.appId,
                                  other.instanceId, other.objectId, text);
        } else {
            // Here text is the format itself and must hold five conversions in this order: the
            // local object id, then the four parts of the remote GUID. In the branch above it is
            // plain text.
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_LINK_TEMPLATE, text,
                                       other.objectId, own.hostId, own.appId, own.instanceId, own.objectId);
        }
        return false;
    };
    // Three ways to find candidates: the remote topic index, the per-topic table of local
    // endpoints, or the whole table. All three are given take, so the same pairs are linked and
    // the first two merely read fewer rows.
    if (byTopic != nullptr && byTopic->index != nullptr) {
        return zeph::pres::detail::linkIndexedSweep(byTopic->index, byTopic->names, byTopic->nameCount, rows, table,
                                                    method, take, visit, worker);
    }
    /* A service made without its per-topic tables walks the whole table. */
    if (byTopic != nullptr && byTopic->service->core.cursors[byTopic->topicTable][0] != nullptr) {
        return zeph::pres::detail::linkTopicSweep(byTopic->service, byTopic->topicTable, byTopic->names,
                                                  byTopic->nameCount, rows, table, method, take, visit, worker);
    }
    // Also the way for group endpoints, whose callers pass no topic rows because their partners
    // may have other topics.
    return linkSweep(rows, table, method, take, visit, worker);
}

/* The writer's RO copied out, when it is linkable and enabled. */
Open readLinkableWriter(PRESPsService *service, const VRAKWeakReference *writerRef, PRESPsServiceWriterRO *out,
                        VRAKWorker *worker) noexcept
{
    PairCursors c;
    WriterSide w;
    const Open open = openWriter(service, &c, writerRef, &w, worker);
    if (open != Open::READY) return open;
    *out = *w.ro;
    // A writer of a kind that is not linked ends its sweep at once as handled.
    return isLinkable(w.ro) ? Open::READY : Open::HANDLED;
}

} // namespace

// Links one writer with the remote readers of its topics. The writer is read once into a copy, the
// sweep offers rows to take, and each accepted row becomes a call of the single-pair function.
int32_t PRESPsService_linkLocalWriterToRemoteReaders(struct PRESPsService *service, int32_t *pendingRemoval,
                                                     const struct VRAKWeakReference *writerRef,
                                                     struct VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterRO writer;
    const Open open = readLinkableWriter(service, writerRef, &writer, worker);
    if (open != Open::READY) return open == Open::HANDLED ? 1 : 0;
    // Runs on the walking cursor and reads the read-only area alone; the type and QoS checks wait
    // for the pair itself, which opens both rows.
    auto take = [&](VRAKCursor *cursor) {
        const auto *ro = static_cast<const PRESPsServiceRemoteReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        return ro != nullptr && topicsMeet(&writer, ro);
    };
    // Rows are passed on as weak references, so one that disappears between the walk and the link
    // is found missing by openRemote and counts as handled.
    auto pair = [&](const VRAKWeakReference &remoteRef) {
        return PRESPsService_linkLocalWriterToRemoteReader(service, pendingRemoval, writerRef, &remoteRef, worker) != 0;
    };
    // The names refer to the local copy in writer, which lives to the end of this function.
    const TopicRows byTopic = {service, 0, service->remoteReaderTopics, writer.endpoint.topicNames,
                               writer.endpoint.topicNameCount};
    // Without an index for remote readers no topic rows are passed, and the whole remote reader
    // table is walked with take as the filter.
    return linkWithRows(service->remoteReaderCursor, PRES_PS_SERVICE_REMOTE_READER_TABLE, LINK_WRITER, take, pair,
                        writer.guid, true, "failed to link local writer to remote reader", worker,
                        service->remoteReaderTopics != nullptr ? &byTopic : nullptr);
}

// The opposite direction: one remote reader against the local writers. The pairs go through the
// same single-pair function, so a pair met from both sides is linked once and the second meeting
// finds the existing match.
int32_t PRESPsService_linkRemoteReaderToLocalWriters(struct PRESPsService *service, int32_t *pendingRemoval,
                                                     const struct VRAKWeakReference *remoteReaderRef,
                                                     struct VRAKWorker *worker) noexcept
{
    PRESPsServiceRemoteReaderRO remote;
    MIGRtpsGuid remoteGuid{};
    {
        // The block ends the cursors before the sweep. Otherwise the remote reader table would
        // stay locked while each pair tries to open and lock it again.
        PairCursors c;
        RemoteSide r;
        const Open open = openRemote(service, &c, remoteReaderRef, &r, worker);
        if (open != Open::READY) return open == Open::HANDLED ? 1 : 0;
        remote = *r.ro;
        remoteGuid = r.guid;
    }
    auto take = [&](VRAKCursor *cursor) {
        const auto *ro = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        // Whether a writer is linkable is tested for each row here, while the writer's own sweep
        // tests it once at the start.
        return ro != nullptr && isLinkable(ro) && topicsMeet(ro, &remote);
    };
    auto pair = [&](const VRAKWeakReference &writerRef) {
        return PRESPsService_linkLocalWriterToRemoteReader(service, pendingRemoval, &writerRef, remoteReaderRef,
                                                           worker) != 0;
    };
    const TopicRows byTopic = {service, PRES_PS_SERVICE_TABLE_TOPIC_WRITER, nullptr, remote.endpoint.topicNames,
                               remote.endpoint.topicNameCount};
    // The text is used as a format, with the writer's object id first and the remote reader's GUID
    // after it.
    return linkWithRows(service->writerCursor, PRES_PS_SERVICE_WRITER_TABLE, LINK_REMOTE, take, pair, remoteGuid, false,
                        "writer 0x%08X to remote reader 0x%08X,0x%08X,0x%08X:0x%08X", worker, &byTopic);
}

/* ---- Local readers and remote writers ---- */

namespace {

const char *const LINK_READER_PAIR = "PRESPsService_linkLocalReaderToRemoteWriter";
const char *const LINK_REMOTE_WRITER = "PRESPsService_linkRemoteWriterToLocalReaders";
const char *const LINK_READER = "PRESPsService_linkLocalReaderToRemoteWriters";

/* Reader rows keep the writer rows' read-only layout: the endpoint record
 * follows the flags and the GUID. */
const PRESPsServiceEndpointRO *linkReaderEndpointRO(VRAKCursor *cursor) noexcept
{
    const auto *ro = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    // The result can be null, and the functions that take a ReaderSide allow for a missing
    // endpoint record.
    return ro != nullptr ? &ro->endpoint : nullptr;
}

/* The area a reader's match rows are asserted with: the reader row's own
 * when the match table's clean-up, which holds the table's area, may enter
 * it (the table's area itself, or an area of a higher level), else none
 * (the rows are then guarded by the table's area and opened by cursor). A
 * removed row is freed only after the clean-up has passed through its
 * area, so a row with an area the clean-up may never enter would wait for
 * good, and its table with it. */
VRAKExclusiveArea *matchRowArea(const PRESPsService *service, VRAKExclusiveArea *readerArea) noexcept
{
    const VRAKTable *table = service->readerMatchingTable;
    if (readerArea == nullptr || table == nullptr || table->tableEa == nullptr) return nullptr;
    // The comparison is strict. With the table's area at level 3, a reader area of level 5 is
    // used, while one of level 2, or a different area of level 3, gives null.
    if (readerArea == table->tableEa) return readerArea;
    return VRAKExclusiveArea_getLevel(readerArea) > VRAKExclusiveArea_getLevel(table->tableEa) ? readerArea : nullptr;
}

// The reader's counterpart of openWriter, with the same results. The local row's cursor goes into
// c->writer, the place for the local side whichever kind it is.
Open openReader(PRESPsService *service, PairCursors *c, const VRAKWeakReference *ref, ReaderSide *r,
                VRAKWorker *worker) noexcept
{
    if (!startCursor(service->readerCursor, &c->writer, false, PRES_PS_SERVICE_READER_TABLE, LINK_READER_PAIR, worker))
        return Open::FAILED;
    if (!VRAKCursor_gotoWeakReference(c->writer, nullptr, ref)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, worker, LINK_READER_PAIR, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                              PRES_PS_SERVICE_READER_TABLE);
        return Open::HANDLED;
    }
    // Kept because each match row made for the pair stores it as its local endpoint reference.
    r->ref = *ref;
    r->ro = linkReaderEndpointRO(c->writer);
    r->rw = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(c->writer, nullptr));
    if (r->rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LINK_READER_PAIR, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              PRES_PS_SERVICE_READER_TABLE);
        return Open::FAILED;
    }
    // Worked out once here and used for the match rows of all the remote writer's sessions.
    r->area = matchRowArea(service, VRAKCursor_getRecordEAFnc(c->writer));
    // After READY the entity is known to be there, and the reader functions below use r.rw->entity
    // without testing it again.
    if (r->rw->entity == nullptr || r->rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) {
        PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, worker, LINK_READER_PAIR, ORX_LOG_ALREADY_DESTROYED_s,
                              PRES_PS_SERVICE_READER_TABLE);
        return Open::HANDLED;
    }
    return Open::READY;
}

// Opens the remote writer's row with its table locked. The GUID and the reference are copied out,
// because the session matches store both and the status is reported after the row's area is
// finished.
Open openRemoteWriter(PRESPsService *service, PairCursors *c, const VRAKWeakReference *ref, RemoteWriterSide *r,
                      VRAKWorker *worker) noexcept
{
    if (!startCursor(service->remoteWriterCursor, &c->remote, true, PRES_PS_SERVICE_REMOTE_WRITER_TABLE,
                     LINK_READER_PAIR, worker))
        return Open::FAILED;
    if (!VRAKCursor_gotoWeakReference(c->remote, nullptr, ref)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_REMOTE, worker, LINK_READER_PAIR, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                              PRES_PS_SERVICE_REMOTE_WRITER_TABLE);
        return Open::HANDLED;
    }
    const auto *key = static_cast<const MIGRtpsGuid *>(VRAKCursor_getKeyFnc(c->remote));
    r->ro = static_cast<const PRESPsServiceRemoteWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(c->remote));
    r->rw = static_cast<PRESPsServiceRemoteWriterRW *>(VRAKCursor_modifyReadWriteArea(c->remote, nullptr));
    if (key == nullptr || r->ro == nullptr || r->rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LINK_READER_PAIR, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              PRES_PS_SERVICE_REMOTE_WRITER_TABLE);
        return Open::FAILED;
    }
    r->guid = *key;
    r->ref = *ref;
    if (r->rw->endpoint.state == 0) {
        PRESPsServiceCore_log(ORX_LOG_BIT_REMOTE, worker, LINK_READER_PAIR, ORX_LOG_ALREADY_DESTROYED_s,
                              PRES_PS_SERVICE_REMOTE_WRITER_TABLE);
        return Open::HANDLED;
    }
    return Open::READY;
}

/* The views of a local reader and a remote writer, through the service's
 * one fill (linkFillWriterPair). A reader row without its endpoint record
 * names no topic or type. */
int32_t linkFillReaderPair(PRESPsService *service, PRESPsCompatibilityEndpoint *local,
                           PRESPsCompatibilityEndpoint *remote, const ReaderSide &r, const RemoteWriterSide &w,
                           VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = service->core.participant;
    if (participant == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, LINK_READER_PAIR, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "participant of the service");
        return 0;
    }
    // Stands in for a missing endpoint record. All counts in it are 0, so the view gets no topic
    // and no type names.
    PRESPsServiceEndpointRO unnamed;
    memset(&unnamed, 0, sizeof(unnamed));
    // A reader outside any group keeps zeros here; for one in a group the access scope and the
    // ordered access come from the group, since they are not kept per reader.
    PRESPsGroupPresentation presentation = {0, 0, 0, 0};
    const PRESPsReaderGroup *group = r.rw->entity->group;
    if (group != nullptr) {
        presentation.accessScope = group->accessScope;
        presentation.orderedAccess = group->accessOrdered;
    }
    return PRESPsService_fillCompatibilityEndpointFromLocalReader(local, participant, &r.rw->entity->guid,
                                                                  r.ro != nullptr ? r.ro : &unnamed, r.rw,
                                                                  &presentation, worker) &&
           PRESPsService_fillCompatibilityEndpointFromRemote(remote, participant, &w.guid, &w.ro->endpoint,
                                                             &w.rw->endpoint, worker);
}

int32_t linkReaderTypes(PRESPsService *service, const PRESPsCompatibilityEndpoint &local,
                        const PRESPsCompatibilityEndpoint &remote, const ReaderSide &r, const RemoteWriterSide &w,
                        VRAKWorker *worker) noexcept
{
    // The local reader's own settings decide on type consistency here, and the 1 tells the matcher
    // that the reader is the local side.
    return PRESPsService_matchLinkTypes(service, r.ro, &w.ro->endpoint, &local, &remote,
                                        &r.rw->settings.typeConsistency, 1, worker);
}

// Takes no match row, unlike checkPair: the result depends on the two endpoints and not on a
// session, so linkSession computes it once and uses it for all sessions.
int32_t checkReaderPair(PRESPsService *service, const ReaderSide &r, const RemoteWriterSide &w, int32_t report,
                        VRAKWorker *worker) noexcept
{
    PRESPsCompatibilityEndpoint local, remote;
    if (!linkFillReaderPair(service, &local, &remote, r, w, worker)) return PRES_PS_MATCH_CHECK_FAILURE;
    /* ---- partitions of both sides (PsLinkModify.h) ---- */
    char partition[PRES_PS_PARTITION_TEXT_SIZE];
    // Writes into the buffer above, which the local view needs until the check below is done.
    if (!PRESPsService_fillCompatibilityEndpointPartition(&local, service->core.participant, &r.rw->settings.partition,
                                                          partition, sizeof(partition), worker))
        return PRES_PS_MATCH_CHECK_FAILURE;
    /* ---- end ---- */
    PRESPsCompatibilityCheck check;
    memset(&check, 0, sizeof(check));
    check.local = &local;
    check.remote = &remote;
    check.localIsWriter = 0;
    check.participantCompatibility = (uint32_t)w.ro->endpoint.sharedMemoryCompatibility;
    // A reader notes an incompatible policy as requested, in its own status, and report says
    // whether this run is to be noted there.
    check.incompatibleQosStatus = &r.rw->requestedIncompatibleQosStatus;
    check.report = report;
    uint32_t participantCompatibility = 0;
    return PRESPsService_checkEndpointCompatibility(&check, &participantCompatibility, worker);
}

/* The locators the reader opens entry ports on for one remote session
 * writer: that session's channel locators (a multi-channel writer's), which
 * the remote writer's row does not keep, so none. The writer's unicast
 * locators are where the writer's own participant receives: opening them
 * here would take a port that a writer on the same host has bound. */
void entryports(COMMENDEntryportLocatorList *list, const RemoteWriterSide &) noexcept
{
    memset(list, 0, sizeof(*list));
}

/* The remote writer's reachable unicast locators: where a reliable
 * reader's ACKNACKs go. */
void writerUnicastLocators(COMMENDEntryportLocatorList *list, const RemoteWriterSide &w) noexcept
{
    memset(list, 0, sizeof(*list));
    ORXNetioLocator unicast[LOCATORS_MAX];
    const int32_t count = reachedUnicastLocators(unicast, w.rw->endpoint);
    // Bounding i bounds list->count as well, since count cannot pass i: skipped locators make it
    // smaller. Locators after the bound are left out.
    for (int32_t i = 0; i < count && i < COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX; ++i) {
        if (unicast[i].kind == -1 || unicast[i].disabled) continue;
        list->locators[list->count++] = unicast[i];
    }
}

/* Session writer sessionGuid in the reader's protocol reader; the match's
 * weak reference is the cookie the protocol reader hands back. A failed
 * first assertion names the protocol reader that refused it, a failed
 * re-assertion (reassert) does not. */
int32_t assertSessionWriterInReader(PRESPsService *service, const ReaderSide &r, const RemoteWriterSide &w,
                                    const MIGRtpsGuid &sessionGuid, const VRAKWeakReference &matchRef,
                                    PRESPsServiceMatchingRW *match, bool reassert, VRAKWorker *worker) noexcept
{
    // The weak reference is put at the front of a cleared buffer, so the bytes after it are 0.
    uint8_t info[COMMEND_REMOTE_WRITER_INFO_SIZE];
    memset(info, 0, sizeof(info));
    memcpy(info, &matchRef, sizeof(matchRef));
    /* The activity information carries the reader's response delays too. */
    uint8_t activity[COMMEND_ACTIVITY_INFO_SIZE];
    zeph::pres::detail::fillReaderActivityInfo(activity, matchRef, r.rw->minResponseDelay, r.rw->maxResponseDelay);
    COMMENDEntryportLocatorList locators;
    entryports(&locators, w);
    /* The reliable reader takes its own remote writer property through
     * the slot's locator-list argument. */
    COMMENDSrReaderServiceRemoteWriterProperty reliable;
    // The best-effort and the anonymous service get this empty locator list; the reliable branch
    // below replaces it.
    const COMMENDEntryportLocatorList *argument = &locators;
    const uint32_t readerOid = r.rw->entity->guid.objectId;
    COMMENDReaderService *s = nullptr;
    int32_t bit = 0;
    const char *word = nullptr;
    const char *failure = nullptr;
    // The local reader's reliability decides first. A best-effort reader then uses the anonymous
    // service when the remote writer is the stateless message writer, and the best-effort service
    // otherwise.
    if (isReliable(r.rw->reliabilityKind)) {
        s = service->reliableReaderService, bit = PRES_PS_MATCH_SERVICE_RELIABLE, word = "reliable reader";
        failure = "srr->assertRemoteWriter";
        COMMENDEntryportLocatorList writerLocators;
        writerUnicastLocators(&writerLocators, w);
        // The session index comes back out of the object ids: 0x302 - 0x102 is 0x200, and divided
        // by 256 that is session 2.
        PRESPsService_fillReliableRemoteWriterProperty(
            &reliable, w.rw, (int32_t)((sessionGuid.objectId - w.guid.objectId) / 256u), &writerLocators);
        PRESPsService_fillMatchReceiver(&reliable.destinationInfo, match, 0);
        // The cast does not convert anything; the reliable service reads this argument as its own
        // property type. The pointer may therefore go to that service and no other.
        argument = reinterpret_cast<const COMMENDEntryportLocatorList *>(&reliable);
    } else if (w.guid.objectId == STATELESS_MESSAGE_WRITER) {
        s = service->core.anonymousReaderService, bit = PRES_PS_MATCH_SERVICE_ANONYMOUS, word = "anon reader";
        failure = "anonr->assertRemoteWriter";
        /* The anonymous reader's sample listener is handed the reader's
         * own row, as for the writers it hears from every participant. */
        memset(info, 0, sizeof(info));
        // The match's reference written above is replaced, so this service's listener finds the
        // reader's row and not a match row behind the cookie.
        memcpy(info, &r.rw->handle.readerRef, sizeof(r.rw->handle.readerRef));
    } else {
        s = service->bestEffortReaderService, bit = PRES_PS_MATCH_SERVICE_BEST_EFFORT, word = "best effort reader";
        failure = "ber->assertRemoteWriter";
    }
    // A missing service is handled like one that refuses.
    if (s == nullptr || !s->assertRemoteWriter(s, readerOid, &sessionGuid, info, activity, argument, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LINK_READER_PAIR, ORX_LOG_ANY_FAILURE_s,
                              reassert ? "assertRemoteWriter" : failure);
        match->_isCompatible = 0;
        return 0;
    }
    PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, worker, LINK_READER_PAIR, ORX_LOG_ASSERTED_TEMPLATE,
                               "remote writer: 0x%08X,0x%08X,0x%08X:0x%08X, in local reader: 0x%08X with %s service",
                               sessionGuid.hostId, sessionGuid.appId, sessionGuid.instanceId, sessionGuid.objectId,
                               readerOid, word);
    // Noted after the service accepted the writer, so that the removal undoes what was asserted
    // and nothing else.
    match->serviceMask |= bit;
    return 1;
}

/* What the sessions of one remote writer came to. */
struct SessionOutcome {
    // At least one session reached a settled end: an existing match, one found not to match, one
    // waiting for security, or a link. If it stays false without a limit, the pair has failed.
    bool handled = false;
    // This call linked at least one session. The match status and the listener then hear of the
    // remote writer once, however many sessions it has.
    bool firstMatch = false;
    // Kept until all sessions are done, so that the reader's listener is called once for the pair.
    bool incompatible = false;
    // Ends the loop over the sessions and makes the pair fail; rows already made stay.
    bool failed = false;
    bool limited = false; /* a session refused by the reader-match limit */
};

/* Session i: the match found, refused by the limit, or made, checked and
 * linked. compatible: the pair's compatibility, computed at the first new
 * session (-1 until then). */
void linkSession(PRESPsService *service, int32_t *pendingRemoval, VRAKCursor *cursor, const ReaderSide &r,
                 const RemoteWriterSide &w, int32_t session, int32_t typeMatchState, int32_t *compatible,
                 SessionOutcome *out, VRAKWorker *worker) noexcept
{
    PRESPsServiceMatchingKey key;
    memset(&key, 0, sizeof(key));
    key.remoteGuid = w.guid;
    // Each session of the remote writer has its own match row: with base 0x102, session 1 is filed
    // under 0x202.
    key.remoteGuid.objectId += 256u * (uint32_t)session;
    key.localObjectId = r.rw->entity->guid.objectId;
    const int32_t existing = existingMatch(cursor, key, "existing rrw", pendingRemoval, worker);
    // Tested before the general case below, which would take a failure for an existing match.
    if (existing == PRES_PS_MATCH_CHECK_FAILURE) {
        out->failed = true;
        return;
    }
    if (existing >= 0) {
        out->handled = true;
        return;
    }
    const bool counted = PRESPsService_isUserEntity(key.localObjectId) != 0;
    const int32_t maximum = service->core.property.readerMatch.maximal;
    // The same rule as for writers, but counted per session: a remote writer with three sessions
    // takes three places. A refused session does not undo the ones before it.
    if (counted && maximum >= 0 && service->core.userReaderMatchCount >= maximum) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LINK_READER_PAIR, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd,
                              PRES_PS_SERVICE_READER_MATCHING_TABLE, maximum);
        out->limited = true;
        return;
    }
    PRESPsServiceMatchingRO ro;
    memset(&ro, 0, sizeof(ro));
    ro.localEndpointRef = r.ref;
    ro.remoteEndpointRef = w.ref;
    ro.remoteSessionId = session;
    // Stored in the read-only part, since a session's role follows from its index and does not
    // change during the life of the row.
    ro.topicQuerySession = linkIsTopicQuerySession(w, key.remoteGuid);
    /* The topic-query session sends answers, never historical data: a
     * wait for historical data must not wait on it. */
    ro.excludedFromHistoricalWait = ro.topicQuerySession;
    PRESPsServiceMatchingRW initial;
    initializeMatch(&initial, typeMatchState);
    // The session's own GUID, not the base GUID of the remote writer.
    initial.remoteWriterGuid = key.remoteGuid;
    /* No historical-data target until the writer's first heartbeat; the
     * writer's first sample is 1. */
    initial.historicalLastSn = VRAKSequenceNumber{-1, 0xFFFFFFFFu};
    initial.firstUncommittedSn = VRAKSequenceNumber{0, 1};
    VRAKWeakReference matchRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    // r.area may be null, in which case the row is guarded by the table's own area; see
    // matchRowArea.
    if (!VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, &matchRef, &key, &ro, &initial, r.area)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LINK_READER_PAIR, ORX_LOG_ASSERT_FAILURE_s,
                              PRES_PS_SERVICE_READER_MATCHING_TABLE);
        out->failed = true;
        return;
    }
    if (counted) ++service->core.userReaderMatchCount;
    // The first new session runs the check and the others reuse its result. An incompatible policy
    // is thus noted once and not once per session.
    if (*compatible < 0) {
        *compatible = checkReaderPair(service, r, w, 1, worker);
        if (*compatible == PRES_PS_MATCH_CHECK_FAILURE) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LINK_READER_PAIR, ORX_LOG_ANY_FAILURE_s,
                                  "check local reader to remote writer compatibility");
        }
    }
    auto *match = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    // Two failures share this branch, and the area has to be finished only when it was opened.
    if (match == nullptr || *compatible == PRES_PS_MATCH_CHECK_FAILURE) {
        if (match != nullptr) VRAKCursor_finishReadWriteArea(cursor);
        out->failed = true;
        return;
    }
    // The row stays, not compatible, for a later modification. This includes pairs whose QoS agree
    // while the types are still undetermined.
    if (*compatible != PRES_PS_MATCH_CHECK_COMPATIBLE || typeMatchState != PRES_PS_TYPE_MATCH) {
        out->handled = true;
        out->incompatible = out->incompatible || *compatible == PRES_PS_MATCH_CHECK_INCOMPATIBLE_QOS;
        /* Reported now, so not again once the types are resolved
         * (PsLinkModify.h). */
        if (*compatible == PRES_PS_MATCH_CHECK_INCOMPATIBLE_QOS && typeMatchState == PRES_PS_TYPE_UNDETERMINED) {
            match->typesUndeterminedAndIncompatible = 1;
        }
        VRAKCursor_finishReadWriteArea(cursor);
        return;
    }
    /* With security: the match's security state, and no link while its
     * key material is being exchanged. */
    if (service->core.interceptor != nullptr) {
        const int32_t verdict = PRESPsService_checkReaderMatchSession(service, r.rw, &w.ro->endpoint, &key, session,
                                                                      match, &matchRef, worker);
        if (verdict != PRES_PS_MATCH_CHECK_COMPATIBLE) {
            // Waiting for key material is not a failure: the session counts as handled and its row
            // stays until the exchange is done.
            out->failed = verdict == PRES_PS_MATCH_CHECK_FAILURE;
            out->handled = true;
            VRAKCursor_finishReadWriteArea(cursor);
            return;
        }
    }
    const int32_t set = zeph::pres::detail::linkSetMatchCompatible(service, match, r.rw->relatedWriterGuid,
                                                                   w.ro->endpoint, key, LINK_READER_PAIR, worker);
    if (set != PRES_PS_MATCH_CHECK_COMPATIBLE) {
        out->failed = set == PRES_PS_MATCH_CHECK_FAILURE;
        out->handled = true;
        VRAKCursor_finishReadWriteArea(cursor);
        return;
    }
    // Makes the session's queues and asserts it in the protocol reader. It marks the match not
    // compatible by itself when it fails, so the other branch has only to log.
    if (zeph::pres::detail::linkSessionWriterInReader(service, r, w, key.remoteGuid, matchRef, match, worker)) {
        match->_state = PRES_PS_MATCH_STATE_ALIVE;
        match->remoteWriterLinked = 1;
        // Only the first session linked in this call represents the pair in the match status;
        // marking each would count one remote writer several times.
        if (!out->firstMatch) match->statusRepresentative = 1;
        out->firstMatch = true;
        out->handled = true;
    } else {
        // A warning, since other sessions may still link. handled is left alone here, so a pair in
        // which every session ends this way is reported as failed.
        PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, worker, LINK_READER_PAIR, ORX_LOG_ASSERT_FAILURE_s,
                              "compatible local reader remote session writer link state");
    }
    VRAKCursor_finishReadWriteArea(cursor);
}

// Runs linkSession for each session of the remote writer and then reports for the pair as a whole,
// so that the status, the deadline and the listeners see one writer and not its sessions.
int32_t linkReaderSessions(PRESPsService *service, int32_t *pendingRemoval, PairCursors *c, const ReaderSide &r,
                           const RemoteWriterSide &w, int32_t typeMatchState, VRAKWorker *worker) noexcept
{
    if (!startCursor(service->readerMatchingCursor, &c->match, true, PRES_PS_SERVICE_READER_MATCHING_TABLE,
                     LINK_READER_PAIR, worker))
        return 0;
    // A remote writer that gives no session count has one session, its own GUID.
    const int32_t sessions = w.rw->sessionCount > 0 ? w.rw->sessionCount : 1;
    // -1 means not checked yet. A repeated link whose sessions all exist does not run the
    // compatibility check at all.
    int32_t compatible = -1;
    SessionOutcome out;
    for (int32_t i = 0; i < sessions && !out.failed; ++i) {
        linkSession(service, pendingRemoval, c->match, r, w, i, typeMatchState, &compatible, &out, worker);
    }
    if (out.failed) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LINK_READER_PAIR, ORX_LOG_ANY_FAILURE_s,
                              "link local reader to writer");
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LINK_READER_PAIR, ORX_LOG_ASSERT_FAILURE_s,
                              "local reader remote writer session matches");
        return 0;
    }
    /* Not one session ended in a known state (each compatible one failed
     * to link): the pair failed, though its records stay for a later
     * modification to link. */
    if (!out.handled && !out.limited) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, LINK_READER_PAIR, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                                   "Compatible local reader remote session writer link state for any sessions.");
        return 0;
    }
    // The remote row is released before the status update and the listeners. The session matches
    // were finished one by one, so only the reader's row is still open.
    VRAKCursor_finishReadWriteArea(c->remote);
    // False when all sessions existed before, so linking a pair again does not count or report it
    // a second time.
    if (out.firstMatch) {
        PRESPsService_updateLocalReaderMatchStatus(service, r.rw, &w.guid, PRES_PS_MATCH_STATE_CHANGE_NEW_ACTIVE,
                                                   worker);
        /* ---- deadline on linking (PsServiceDeadline.h) ---- */
        linkUpdateDeadline(service, r.rw, PRES_PS_DEADLINE_ENDPOINT_READER, LINK_READER_PAIR, worker);
        /* ---- end ---- */
        linkReportMatched(service, w.guid, r.rw->entity->guid, LINK_READER_PAIR, worker);
    }
    if (out.incompatible) (void)zeph::pres::detail::deliverRequestedIncompatibleQos(r.rw, worker);
    return 1;
}

bool readerTopicsMeet(const PRESPsServiceEndpointRO *reader, const PRESPsServiceRemoteWriterRO *remote) noexcept
{
    // A reader without its endpoint record meets no topic; it can still have a group link.
    return reader != nullptr && anyNameMeets(reader->topicNames, reader->topicNameCount, remote->endpoint.topicNames,
                                             remote->endpoint.topicNameCount);
}

/* A sweep's flags of a pair: its topics meet; it is a group link. */
constexpr uint32_t LINK_TOPIC_MATCH = 1u;
// The flags are bits and may be set together: 3 is a pair that meets by topic and is a group link.
// A take function returning 0 passes the row over.
constexpr uint32_t LINK_GROUP_LINK = 2u;

/* The reader row under cursor has an access scope above TOPIC (read under
 * its record's area; a row that cannot be read is logged and taken as
 * TOPIC, which makes no group link). */
bool readerGroupScope(VRAKCursor *cursor, const char *method, VRAKWorker *worker) noexcept
{
    int32_t scope = 0;
    if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, &scope, (int32_t)sizeof(scope),
                                      (int32_t)offsetof(PRESPsServiceReaderRW, settings.accessScope), 0)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                   "RW area for table '%s'", PRES_PS_SERVICE_READER_TABLE);
        return false;
    }
    return scope > PRES_PS_ACCESS_SCOPE_TOPIC;
}

/* The sessions of a remote writer one group link added to a reader's
 * virtual writer list: taken out again when the pair's link fails, so a
 * failed link leaves the list as it was. */
struct GroupLink {
    // Null when the reader keeps no list; sessions is then 0 and undo has nothing to go through.
    PRESReaderQueueVirtualWriterList *list = nullptr;
    MIGRtpsGuid guid{};
    int32_t sessions = 0;
    // One mark per session added by this object. Sessions that were already listed are not marked,
    // so undo leaves what an earlier link put there.
    bool added[PRES_PS_REMOTE_WRITER_SESSION_MAX] = {};

    void undo() noexcept
    {
        for (int32_t i = 0; i < sessions; ++i) {
            if (!added[i]) continue;
            MIGRtpsGuid session = guid;
            session.objectId = guid.objectId + 256u * (uint32_t)i;
            PRESReaderQueueVirtualWriterList_removeRemoteWriter(list, &session);
            // Clearing the mark makes a second undo do nothing, which matters because
            // linkGroupWriter undoes by itself when it fails.
            added[i] = false;
        }
    }
};

/* A group link applies to a reader of scope above TOPIC and a remote
 * writer whose effective scope is GROUP (the scope its removal reads). */
bool isGroupLinkPair(const PRESPsServiceReaderRW &reader, const PRESPsServiceRemoteWriterRO &remote) noexcept
{
    // Both sides have to agree: a reader of group scope facing a writer of topic scope makes no
    // group link.
    return reader.settings.accessScope > PRES_PS_ACCESS_SCOPE_TOPIC &&
           PRESPsService_effectiveAccessScope(&remote.endpoint) == PRES_PS_ACCESS_SCOPE_GROUP;
}

/* Adds every session of the remote writer but its topic-query session to
 * the reader's virtual writer list (none when the reader keeps no
 * group-linked writers); a session already there is left as it is. A
 * session that cannot be added takes the ones added here out again;
 * false then (logged). */
bool linkGroupWriter(GroupLink *g, const ReaderSide &r, const RemoteWriterSide &w, VRAKWorker *worker) noexcept
{
    g->list = PRESPsService_readerGroupLinkList(r.rw);
    // Not a failure: the reader does without a list, and the topic link can go on.
    if (g->list == nullptr) return true;
    g->guid = w.guid;
    g->sessions = w.rw->sessionCount > 0 ? w.rw->sessionCount : 1;
    // Keeps the index within added, whose size is fixed.
    if (g->sessions > PRES_PS_REMOTE_WRITER_SESSION_MAX) g->sessions = PRES_PS_REMOTE_WRITER_SESSION_MAX;
    for (int32_t i = 0; i < g->sessions; ++i) {
        MIGRtpsGuid session = w.guid;
        session.objectId = w.guid.objectId + 256u * (uint32_t)i;
        // The topic-query session carries answers to queries, so it is not one of the group's
        // writers.
        if (zeph::pres::detail::linkIsTopicQuerySession(w, session)) continue;
        // Leaves added[i] false, so a failure later in this pair does not remove an entry that was
        // there before.
        if (PRESReaderQueueVirtualWriterList_existsRemoteWriter(g->list, &session)) continue;
        if (!PRESReaderQueueVirtualWriterList_assertRemoteWriter(g->list, &session)) {
            g->undo();
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LINK_READER_PAIR, ORX_LOG_ASSERT_FAILURE_s,
                                  "remote writer in virtual writer list");
            return false;
        }
        g->added[i] = true;
    }
    return true;
}

/* The pair's topic link (the kind rule, the type match and the session
 * matches) for a pair whose topics meet. */
int32_t linkReaderTopic(PRESPsService *service, int32_t *pendingRemoval, PairCursors *c, const ReaderSide &r,
                        const RemoteWriterSide &w, VRAKWorker *worker) noexcept
{
    const uint8_t readerOctet = (uint8_t)(r.rw->entity->guid.objectId & 0xFFu);
    int32_t types = PRES_PS_TYPE_MISMATCH;
    if (PRESPsServiceLink_isKindMatch((uint8_t)(w.guid.objectId & 0xFFu), readerOctet)) {
        PRESPsCompatibilityEndpoint local, remote;
        if (!linkFillReaderPair(service, &local, &remote, r, w, worker)) return 0;
        types = linkReaderTypes(service, local, remote, r, w, worker);
        if (types == PRES_PS_TYPE_FAILURE) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, LINK_READER_PAIR, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                                       "%s", "failed to compare types");
            return 0;
        }
    }
    if (types == PRES_PS_TYPE_MISMATCH) {
        // While the remote row is still open, since the mark that it was counted is written there.
        const bool counted = zeph::pres::detail::linkCountInconsistentTopic(
            service, &w.rw->endpoint, &r.rw->entity->topicRef, LINK_READER_PAIR,
            zeph::pres::detail::LinkCountFailure::increment, worker);
        VRAKCursor_finishReadWriteArea(c->remote);
        return counted ? 1 : 0;
    }
    return linkReaderSessions(service, pendingRemoval, c, r, w, types, worker);
}

} // namespace

// Does up to two things for one pair: the group link, which enters the writer's sessions in the
// reader's virtual writer list, and the topic link, which makes the session matches. Either flag
// may be 0, and the sweeps set both from the row's take result.
int32_t PRESPsService_linkLocalReaderToRemoteWriter(struct PRESPsService *service, int32_t *pendingRemoval,
                                                    const struct VRAKWeakReference *readerRef,
                                                    const struct VRAKWeakReference *remoteWriterRef, int32_t topicMatch,
                                                    int32_t groupLink, struct VRAKWorker *worker) noexcept
{
    zeph::pres::detail::LinkDiscoveryCategory category(worker);
    PairCursors c;
    ReaderSide r;
    const Open reader = openReader(service, &c, readerRef, &r, worker);
    if (reader != Open::READY) return reader == Open::HANDLED ? 1 : 0;
    RemoteWriterSide w;
    const Open remote = openRemoteWriter(service, &c, remoteWriterRef, &w, worker);
    if (remote != Open::READY) return remote == Open::HANDLED ? 1 : 0;
    zeph::pres::detail::LinkActivity activity;
    const zeph::pres::detail::LinkActivityNames none = {nullptr, 0, nullptr, 0};
    if (!activity.push(service, r.rw->entity->guid, false, r.ro != nullptr ? linkNamesOf(*r.ro) : none, w.guid,
                       linkNamesOf(w.ro->endpoint), LINK_READER_PAIR, worker))
        return 0;
    GroupLink group;
    // The scopes are tested again on the opened rows, because the flag was worked out during the
    // walk and the rows were not held since then.
    if (groupLink && isGroupLinkPair(*r.rw, *w.ro) && !linkGroupWriter(&group, r, w, worker)) return 0;
    // A group link between different topics is complete here. Its entries in the list stay and no
    // match row is made.
    if (!topicMatch) return 1;
    const int32_t linked = linkReaderTopic(service, pendingRemoval, &c, r, w, worker);
    // Removes the sessions this call added. A pair that fails is thereby not left half linked,
    // listed as a group writer without any match.
    if (!linked) group.undo();
    return linked;
}

// Links one remote writer with the local readers. Unlike the writer side, take returns flags,
// because a reader may be wanted for its topic, for its group, or for both.
int32_t PRESPsService_linkRemoteWriterToLocalReaders(struct PRESPsService *service, int32_t *pendingRemoval,
                                                     const struct VRAKWeakReference *remoteWriterRef,
                                                     struct VRAKWorker *worker) noexcept
{
    PRESPsServiceRemoteWriterRO remote;
    MIGRtpsGuid remoteGuid{};
    {
        // A scope of its own, so the remote writer table is unlocked before the sweep opens it
        // again for each pair.
        PairCursors c;
        RemoteWriterSide w;
        const Open open = openRemoteWriter(service, &c, remoteWriterRef, &w, worker);
        if (open != Open::READY) return open == Open::HANDLED ? 1 : 0;
        remote = *w.ro;
        remoteGuid = w.guid;
    }
    const bool groupWriter = PRESPsService_effectiveAccessScope(&remote.endpoint) == PRES_PS_ACCESS_SCOPE_GROUP;
    auto take = [&](VRAKCursor *cursor) -> uint32_t {
        const auto *row = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        // Applies to group links as well: a reader that is not linkable is left out whatever its
        // scope.
        if (!isLinkableReader(row)) return 0;
        uint32_t flags = readerTopicsMeet(&row->endpoint, &remote) ? LINK_TOPIC_MATCH : 0u;
        // The reader's scope is copied from its RW area only when the writer's own scope makes a
        // group link possible.
        if (groupWriter && readerGroupScope(cursor, LINK_REMOTE_WRITER, worker)) flags |= LINK_GROUP_LINK;
        return flags;
    };
    auto pair = [&](const VRAKWeakReference &readerRef, uint32_t flags) {
        return PRESPsService_linkLocalReaderToRemoteWriter(service, pendingRemoval, &readerRef, remoteWriterRef,
                                                           (flags & LINK_TOPIC_MATCH) != 0 ? 1 : 0,
                                                           (flags & LINK_GROUP_LINK) != 0 ? 1 : 0, worker) != 0;
    };
    /* A group writer may link with readers of other topics: it sees every
     * reader. */
    const TopicRows byTopic = {service, PRES_PS_SERVICE_TABLE_TOPIC_READER, nullptr, remote.endpoint.topicNames,
                               remote.endpoint.topicNameCount};
    // Passing no topic rows makes linkWithRows walk the whole reader table, which a group writer
    // needs.
    return linkWithRows(service->readerCursor, PRES_PS_SERVICE_READER_TABLE, LINK_REMOTE_WRITER, take, pair, remoteGuid,
                        false, "reader 0x%08X  to remote writer 0x%08X,0x%08X,0x%08X:0x%08X", worker,
                        groupWriter ? nullptr : &byTopic);
}

// Links one reader with the remote writers, by topic through the remote writer index or, for a
// group reader, over the whole table. The reader's row is read once into copies and released
// before the walk.
int32_t PRESPsService_linkLocalReaderToRemoteWriters(struct PRESPsService *service, int32_t *pendingRemoval,
                                                     const struct VRAKWeakReference *readerRef,
                                                     struct VRAKWorker *worker) noexcept
{
    PRESPsServiceEndpointRO reader;
    MIGRtpsGuid readerGuid{};
    bool groupReader = false;
    {
        PairCursors c;
        ReaderSide r;
        const Open open = openReader(service, &c, readerRef, &r, worker);
        if (open != Open::READY) return open == Open::HANDLED ? 1 : 0;
        /* A reader row without its endpoint record has no topic to meet. */
        if (!isLinkableReader(static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(c.writer))))
            return 1;
        reader = *r.ro;
        readerGuid = r.rw->entity->guid;
        // Kept outside the block, since both take and the choice of sweep need it after the row is
        // closed.
        groupReader = r.rw->settings.accessScope > PRES_PS_ACCESS_SCOPE_TOPIC;
    }
    auto take = [&](VRAKCursor *cursor) -> uint32_t {
        const auto *ro = static_cast<const PRESPsServiceRemoteWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        if (ro == nullptr) return 0;
        uint32_t flags = readerTopicsMeet(&reader, ro) ? LINK_TOPIC_MATCH : 0u;
        // The remote writer's scope is in its read-only area, so no RW area has to be entered
        // during the walk.
        if (groupReader && PRESPsService_effectiveAccessScope(&ro->endpoint) == PRES_PS_ACCESS_SCOPE_GROUP) {
            flags |= LINK_GROUP_LINK;
        }
        return flags;
    };
    auto pair = [&](const VRAKWeakReference &remoteRef, uint32_t flags) {
        return PRESPsService_linkLocalReaderToRemoteWriter(service, pendingRemoval, readerRef, &remoteRef,
                                                           (flags & LINK_TOPIC_MATCH) != 0 ? 1 : 0,
                                                           (flags & LINK_GROUP_LINK) != 0 ? 1 : 0, worker) != 0;
    };
    /* A group reader may link with writers of other topics: it sees every
     * remote writer. */
    const TopicRows byTopic = {service, 0, service->remoteWriterTopics, reader.topicNames, reader.topicNameCount};
    // Topic rows are left out in two cases: a group reader must see all remote writers, and
    // without an index there is nothing to look names up in.
    return linkWithRows(service->remoteWriterCursor, PRES_PS_SERVICE_REMOTE_WRITER_TABLE, LINK_READER, take, pair,
                        readerGuid, true, "failed to link local reader to remote writer", worker,
                        groupReader || service->remoteWriterTopics == nullptr ? nullptr : &byTopic);
}

/* ---- Link operations of the link events ---- */

namespace {

using SweepFunction = int32_t (*)(PRESPsService *, int32_t *, const VRAKWeakReference *, VRAKWorker *) noexcept;

/* The event record's row reference, then one sweep. A pair that waits for
 * its old match's removal is not retried here: the removal leaves the pair
 * unmatched and the next assertion or enabling links it. */
int32_t sweepOfEvent(SweepFunction sweepFn, PRESPsService *service, int32_t *rearm, const ORXEventCookie *record,
                     VRAKWorker *worker) noexcept
{
    // Copied out of the event's bytes and not read through a cast, since a byte array need not be
    // aligned for the payload. Of the payload only the row reference is used.
    PRESPsServiceRemoteEndpointEventPayload payload;
    memcpy(&payload, record->u.bytes, sizeof(payload));
    *rearm = 0;
    // Needed by the sweep's signature; its value is dropped here for the reason given above.
    int32_t pendingRemoval = 0;
    return sweepFn(service, &pendingRemoval, &payload.recordRef, worker);
}

// This and the three functions after it fit the sweeps to the event signature, one for each kind
// of endpoint that can start a sweep.
int32_t linkWriterEvent(PRESPsService *s, int32_t *rearm, const ORXEventCookie *r, VRAKWorker *w) noexcept
{
    return sweepOfEvent(PRESPsService_linkLocalWriterToRemoteReaders, s, rearm, r, w);
}
int32_t linkReaderEvent(PRESPsService *s, int32_t *rearm, const ORXEventCookie *r, VRAKWorker *w) noexcept
{
    return sweepOfEvent(PRESPsService_linkLocalReaderToRemoteWriters, s, rearm, r, w);
}
int32_t linkRemoteWriterEvent(PRESPsService *s, int32_t *rearm, const ORXEventCookie *r, VRAKWorker *w) noexcept
{
    return sweepOfEvent(PRESPsService_linkRemoteWriterToLocalReaders, s, rearm, r, w);
}
int32_t linkRemoteReaderEvent(PRESPsService *s, int32_t *rearm, const ORXEventCookie *r, VRAKWorker *w) noexcept
{
    return sweepOfEvent(PRESPsService_linkRemoteReaderToLocalWriters, s, rearm, r, w);
}

} // namespace

// Filled by position. The four functions have the same type, so the compiler would accept them in
// a wrong order, and events would then run the sweep of another kind of endpoint.
const struct PRESPsServiceLinkOperations PRES_PS_SERVICE_LINK_OPERATIONS = {
    linkWriterEvent,
    linkReaderEvent,
    linkRemoteWriterEvent,
    linkRemoteReaderEvent,
};

/* ---- Steps shared with the link modification (PsServiceLink_impl.h) ---- */

namespace zeph::pres::detail {

// The opening functions above have internal linkage; this one and the next three make them
// available to the link modification, with the same results and the same duty to end the cursors
// in the caller's record.
LinkOpen linkOpenWriter(PRESPsService *service, LinkPairCursors *c, const VRAKWeakReference *ref, LinkWriterSide *w,
                        VRAKWorker *worker) noexcept
{
    return openWriter(service, c, ref, w, worker);
}

LinkOpen linkOpenRemoteReader(PRESPsService *service, LinkPairCursors *c, const VRAKWeakReference *ref,
                              LinkRemoteReaderSide *r, VRAKWorker *worker) noexcept
{
    return openRemote(service, c, ref, r, worker);
}

LinkOpen linkOpenReader(PRESPsService *service, LinkPairCursors *c, const VRAKWeakReference *ref, LinkReaderSide *r,
                        VRAKWorker *worker) noexcept
{
    return openReader(service, c, ref, r, worker);
}

LinkOpen linkOpenRemoteWriter(PRESPsService *service, LinkPairCursors *c, const VRAKWeakReference *ref,
                              LinkRemoteWriterSide *w, VRAKWorker *worker) noexcept
{
    return openRemoteWriter(service, c, ref, w, worker);
}

LinkRowList::~LinkRowList()
{
    // The list owns its array, which comes from the heap, and frees it here; a list that was not
    // filled has a null pointer.
    if (refs != nullptr) ORXOsapiHeap_freeArray(refs);
}

// Reads the rows of one topic in batches, so that no cursor is held while the caller links them.
// from[0] is the topic and from[1] the last row given, updated here for the next call. With
// batches of two and rows A, B, C, the first call gives A and B with *more true, the second finds
// B again, skips it and gives C.
bool linkTopicBatch(PRESPsService *service, int32_t topicTable, const char *method, VRAKWeakReference from[2],
                    VRAKWeakReference out[LINK_SWEEP_BATCH], int32_t *count, bool *more, VRAKWorker *worker) noexcept
{
    *count = 0;
    *more = false;
    VRAKCursor *cursor = startServiceCursor(service, topicTable, 0, false, method, worker);
    if (cursor == nullptr) return false;
    // A null manager in from[1] marks the first call for a topic, when there is no earlier row to
    // skip.
    const bool resume = from[1].manager != nullptr;
    bool ok = true;
    // Larger or equal, so the walk goes on at the following row even when the last one given has
    // been removed in the meantime.
    bool at = VRAKCursor_gotoKeyLargerOrEqual(cursor, nullptr, from) != 0;
    while (at) {
        const auto *key = static_cast<const VRAKWeakReference *>(VRAKCursor_getKeyFnc(cursor));
        if (key == nullptr) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                       "key for '%s' table", PS_SERVICE_TABLE_NAMES[topicTable]);
            ok = false;
            break;
        }
        // The key's first half is the topic, so a different one means that the topic's rows are
        // done.
        if (VRAKWeakReference_compare(&key[0], &from[0]) != 0) break;
        // Only the first row reached can be the one given last, hence the test for an empty batch.
        const bool seen = resume && *count == 0 && VRAKWeakReference_compare(&key[1], &from[1]) == 0;
        if (!seen) {
            // Tested before storing, which keeps out within its size and sets *more only when a
            // further row was really seen.
            if (*count == LINK_SWEEP_BATCH) {
                *more = true;
                break;
            }
            out[(*count)++] = key[1];
            // Moved along with each row, so from is right for the next call wherever this one
            // stops.
            from[1] = key[1];
        }
        at = VRAKCursor_gotoNextFnc(cursor) != 0;
    }
    VRAKCursor_finish(cursor);
    return ok;
}

bool linkStartCursor(VRAKCursorPerWorker *perWorker, VRAKCursor **cursor, bool lock, const char *table,
                     const char *method, VRAKWorker *worker) noexcept
{
    return ::startCursor(perWorker, cursor, lock, table, method, worker);
}

// The kind and type rules of linkOpenPair without their effects: a mismatch is returned and not
// counted as an inconsistent topic, and no match row is touched.
int32_t linkWriterPairTypeMatch(PRESPsService *service, const LinkWriterSide &w, const LinkRemoteReaderSide &r,
                                VRAKWorker *worker) noexcept
{
    if (!PRESPsServiceLink_isKindMatch((uint8_t)(w.ro->guid.objectId & 0xFFu), (uint8_t)(r.guid.objectId & 0xFFu)))
        return PRES_PS_TYPE_MISMATCH;
    PRESPsCompatibilityEndpoint local, remote;
    if (!linkFillWriterPair(service, &local, &remote, w.ro, w.rw, &r.guid, r.ro, r.rw, worker))
        return PRES_PS_TYPE_FAILURE;
    return linkWriterTypes(service, local, remote, w.ro, r.ro, worker);
}

// The same for a local reader. The kind rule takes the writer's octet first, so the remote side
// comes first here.
int32_t linkReaderPairTypeMatch(PRESPsService *service, const LinkReaderSide &r, const LinkRemoteWriterSide &w,
                                VRAKWorker *worker) noexcept
{
    if (!PRESPsServiceLink_isKindMatch((uint8_t)(w.guid.objectId & 0xFFu),
                                       (uint8_t)(r.rw->entity->guid.objectId & 0xFFu)))
        return PRES_PS_TYPE_MISMATCH;
    PRESPsCompatibilityEndpoint local, remote;
    if (!linkFillReaderPair(service, &local, &remote, r, w, worker)) return PRES_PS_TYPE_FAILURE;
    return linkReaderTypes(service, local, remote, r, w, worker);
}

int32_t linkCheckWriterPair(PRESPsService *service, const LinkWriterSide &w, const LinkRemoteReaderSide &r,
                            int32_t report, PRESPsServiceMatchingRW *match, VRAKWorker *worker) noexcept
{
    // checkPair uses the type state for nothing but its report flag, so report is translated into
    // the state that has that effect.
    return checkPair(service, w.rw, w.ro, &r.guid, r.ro, r.rw, report ? PRES_PS_TYPE_MATCH : PRES_PS_TYPE_MISMATCH,
                     match, worker);
}

int32_t linkCheckReaderPair(PRESPsService *service, const LinkReaderSide &r, const LinkRemoteWriterSide &w,
                            int32_t report, VRAKWorker *worker) noexcept
{
    return checkReaderPair(service, r, w, report, worker);
}

int32_t linkSetMatchCompatible(PRESPsService *service, PRESPsServiceMatchingRW *match, const MIGRtpsGuid &localRelated,
                               const PRESPsServiceRemoteEndpointRO &remote, const PRESPsServiceMatchingKey &key,
                               const char *method, VRAKWorker *worker) noexcept
{
    // Only a failure is logged here. The other results are ordinary and go back to the caller,
    // which need not log the failure again.
    const int32_t result = PRESPsServiceLink_setMatchToCompatible(service, match, &localRelated, &remote, &key, worker);
    if (result == PRES_PS_MATCH_CHECK_FAILURE) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                   "rw match compatibility");
    }
    return result;
}

void linkDispatchTopicQueries(PRESPsService *service, VRAKCursor *writerCursor, PRESPsServiceWriterRW *writerRW,
                              const MIGRtpsGuid &remoteReader, int64_t stamp, int32_t kind, VRAKWorker *worker) noexcept
{
    // The dispatch is an optional function of the service; without it there are no topic queries
    // to answer.
    if (service->dispatchMatchingTopicQueries == nullptr) return;
    service->dispatchMatchingTopicQueries(service, writerCursor, writerRW, &remoteReader, stamp, kind, worker);
}

bool linkAssignFilterIndex(PRESPsService *service, const LinkWriterSide &w, const LinkRemoteReaderSide &r,
                           PRESPsServiceMatchingRW *match, VRAKWorker *worker) noexcept
{
    return linkFilterIndex(service, w, r, match, worker);
}

bool linkWriterFiltersFor(const PRESPsServiceWriterRW *writerRW, const PRESPsServiceRemoteReaderRW *remoteRW) noexcept
{
    return linkWriterFiltersForReader(writerRW, remoteRW);
}

void linkReportMatchedPair(PRESPsService *service, const MIGRtpsGuid &remote, const MIGRtpsGuid &local,
                           const char *method, VRAKWorker *worker) noexcept
{
    linkReportMatched(service, remote, local, method, worker);
}

const char *linkKindName(uint32_t objectId) noexcept { return kindName(objectId); }

bool linkCountInconsistentTopic(PRESPsService *service, PRESPsServiceRemoteEndpointRW *remote,
                                const VRAKWeakReference *topicRef, const char *method, LinkCountFailure failure,
                                VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = service->core.participant;
    // Without a participant or a topic record there is nowhere to count, which is not an error.
    if (participant == nullptr || topicRef == nullptr || topicRef->manager == nullptr) return true;
    // The mark is in the remote row, so a remote endpoint counts once, however many local
    // endpoints it is compared with and however often it is swept.
    if (remote->inconsistentTopicCounted) return true;
    if (PRESParticipant_incrementInconsistentTopicCount(participant, topicRef, worker)) {
        // Set after the count went up; after a failure the mark stays clear and the next
        // comparison tries again.
        remote->inconsistentTopicCounted = 1;
        return true;
    }
    // The two callers' sides differ only in the words of the log line.
    if (failure == LinkCountFailure::increment) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s,
                              "increment inconsistent topic count");
    } else {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s",
                                   "inconsistent topic count");
    }
    return false;
}

int32_t linkIsTopicQuerySession(const LinkRemoteWriterSide &w, const MIGRtpsGuid &sessionGuid) noexcept
{
    const int32_t sessions = w.rw->sessionCount;
    // With one session that session has to carry the writer's data, so there is a topic-query
    // session only from two sessions on.
    if (w.ro->topicQueryPublicationProperty.enable == 0 || sessions < 2) return 0;
    // The last session is the one for topic queries. With four sessions and base 0x102, 0x402
    // gives 0x300 >> 8 = 3, which is 4 - 1.
    const uint32_t index = (sessionGuid.objectId - w.guid.objectId) >> 8;
    return index == (uint32_t)(sessions - 1) ? 1 : 0;
}

bool linkSessionWriterInReader(PRESPsService *service, const LinkReaderSide &r, const LinkRemoteWriterSide &w,
                               const MIGRtpsGuid &sessionGuid, const VRAKWeakReference &matchRef,
                               PRESPsServiceMatchingRW *match, VRAKWorker *worker) noexcept
{
    /* The session's queue in the reader's queue or collator, before the
     * protocol reader can hand it samples. */
    const int32_t keyed = PRESPsReader_isUnkeyedKind(r.rw->entity->guid.objectId) ? 0 : 1;
    const bool queued =
        PRESPsService_getMatchingRemoteWriterQueues(service, nullptr, linkIsTopicQuerySession(w, sessionGuid), keyed,
                                                    r.rw, &sessionGuid, w.ro, w.rw, match, worker) != 0;
    if (!queued) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LINK_READER_PAIR, ORX_LOG_GET_FAILURE_s, "remoteWriterQueue");
        // The protocol reader's refusal marks the match in assertSessionWriterInReader; a queue
        // failure does not get that far, so it is marked here.
        match->_isCompatible = 0;
    }
    // The protocol reader is asked only when the queues exist. Success returns here, and both
    // kinds of failure go on to the clean-up below.
    if (queued && assertSessionWriterInReader(service, r, w, sessionGuid, matchRef, match, false, worker)) return true;
    /* Not linked: the queues made for it (all of them, or those made before
     * a failing one) go back, so that the reader keeps no queue of a writer
     * it does not hear from; a later modification makes them again. */
    ORXNtpTime now = {0, 0};
    // Without a clock the time stays 0 and the queues are returned with that.
    if (service->internalClock != nullptr) (void)ORXClock_getTime(service->internalClock, &now);
    PRESPsService_returnMatchRemoteWriterQueues(service, nullptr, nullptr, nullptr, match, &now, &now, keyed, 0,
                                                worker);
    return false;
}

bool linkReassertSessionWriterInReader(PRESPsService *service, const LinkReaderSide &r, const LinkRemoteWriterSide &w,
                                       const MIGRtpsGuid &sessionGuid, const VRAKWeakReference &matchRef,
                                       PRESPsServiceMatchingRW *match, VRAKWorker *worker) noexcept
{
    // The session keeps the queues from its first link. They are neither made here nor returned on
    // failure, in contrast to linkSessionWriterInReader.
    return assertSessionWriterInReader(service, r, w, sessionGuid, matchRef, match, true, worker) != 0;
}

} // namespace zeph::pres::detail
/* ---- end ---- */
