/* The locator ping records and the locator reachability reports; see
 * LocatorPingChannel.h.
 *
 * The check walks the "locatorRemoteParticipant" table with its iterator,
 * which holds the table's area for the whole walk. Nothing is written
 * inside it: the walk ages and marks the records and copies each report
 * (the participant, then its reachable locators, each after a list node
 * as the forwarder reads them) into the channel's report buffers, which
 * grow to the largest check and are reused; once the cursor is finished
 * the reports are written one by one. A report that does not go out puts
 * that participant's records back to unreported through the table, so the
 * next check sends the list again. The writes never wait for room in the
 * service request writer: a report it has no room for is dropped and
 * counted. All of it runs under writerGroupEa (the check event's). */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/locatorPing/LocatorPingChannel.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "pres/participant/LocatorTable.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/common/EndpointParameter.h"
#include "pres/participant/ParticipantService.h"
#include "pres/psService/events/PsLocalEndpointProperty.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/records/PsWriter.h"
#include "vrak/table/Cursor.h"

namespace {

/* A report entry's locator directly follows its list node. */
static_assert(offsetof(PRESLocatorPingReportEntry, locator) == sizeof(VRAKInlineListNode),
              "the entry's locator directly follows its list node");

void lprLog(const char *method, const char *text, VRAKWorker *worker) noexcept
{
    PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, method, ORX_LOG_ANY_s, text);
}

/* The participant's own four lists, in the order records are made. */
struct LprLocalLists {
    const ORXNetioLocator *locators[4];
    int32_t counts[4];
};

void lprLocalLists(LprLocalLists *lists, const PRESParticipant *participant) noexcept
{
    const PRESParticipantProperty &own = participant->property;
    lists->locators[0] = own.builtinMulticastLocators.locators;
    lists->counts[0] = own.builtinMulticastLocators.count;
    lists->locators[1] = own.builtinUnicastLocators.locators;
    lists->counts[1] = own.builtinUnicastLocators.count;
    lists->locators[2] = own.defaultMulticastLocators.locators;
    lists->counts[2] = own.defaultMulticastLocators.count;
    lists->locators[3] = own.defaultUnicastLocators.locators;
    lists->counts[3] = own.defaultUnicastLocators.count;
}

bool lprSameLocator(const ORXNetioLocator &a, const ORXNetioLocator &b) noexcept
{
    return a.kind == b.kind && a.port == b.port && memcmp(a.address, b.address, sizeof(a.address)) == 0;
}

bool lprIsLocalLocator(const PRESParticipant *participant, const ORXNetioLocator &locator) noexcept
{
    LprLocalLists lists;
    lprLocalLists(&lists, participant);
    for (int l = 0; l < 4; ++l) {
        for (int32_t i = 0; i < lists.counts[l]; ++i) {
            if (lprSameLocator(lists.locators[l][i], locator)) return true;
        }
    }
    return false;
}

bool lprSamePrefix(const MIGRtpsGuidPrefix &a, const MIGRtpsGuidPrefix &b) noexcept
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId;
}

/* Whether prefix has a record of locator (one of a local endpoint's own
 * locators among them). Enters the table's area for the walk. */
bool lprHasRecord(PRESParticipant *participant, const MIGRtpsGuidPrefix &prefix, const ORXNetioLocator &locator,
                  VRAKWorker *worker) noexcept
{
    PRESLocatorPingIterator it;
    memset(&it, 0, sizeof(it));
    if (!PRESLocatorParticipantTable_getIterator(participant, &it, worker)) return false;
    bool found = false;
    while (!found && PRESLocatorParticipantTable_getNextLocatorPing(&it)) {
        found = lprSamePrefix(it.key->prefix, prefix) && lprSameLocator(it.readWrite->locator, locator);
    }
    VRAKCursor_finish(it.cursor);
    return found;
}

/* Calls visit(locator) for every unicast locator a local reader, then a
 * local writer, has of its own (endpoints on their participant's
 * locators have none); false (logged) when an endpoint's locators cannot
 * be read or visit fails. A service without endpoint iterators has
 * nothing to visit. */
template <typename Visit>
bool lprEachEndpointLocator(PRESLocatorPingChannel *channel, VRAKWorker *worker, Visit visit) noexcept
{
    static const char *const METHOD = "PRESLocatorPingChannel_assertRemoteParticipant";
    const PRESParticipantServiceOperations *ops = channel->participant->serviceOperations;
    auto *service = ops != nullptr ? static_cast<PRESPsService *>(ops->service) : nullptr;
    if (service == nullptr) return true;
    for (const bool readers : {true, false}) {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        VRAKCursor *cursor = readers ? PRESPsService_getLocalReaderIterator(service, &reason, worker)
                                     : PRESPsService_getLocalWriterIterator(service, &reason, worker);
        if (cursor == nullptr) continue;
        bool ok = true;
        for (;;) {
            void *endpoint =
                readers ? static_cast<void *>(
                              PRESLocalReaderIterator_getNextLocalReader(cursor, &reason, nullptr, nullptr, worker))
                        : static_cast<void *>(
                              PRESLocalWriterIterator_getNextLocalWriter(cursor, &reason, nullptr, nullptr, worker));
            if (endpoint == nullptr) break;
            ORXNetioLocator own[DISC_BUILTIN_ENDPOINT_LOCATOR_MAX];
            int32_t count = 0;
            if (!PRESPsService_getLocalEndpointOwnUnicastLocators(service, endpoint, own,
                                                                  DISC_BUILTIN_ENDPOINT_LOCATOR_MAX, &count, worker)) {
                lprLog(METHOD, readers ? "!get reader property" : "!get writer property", worker);
                ok = false;
                break;
            }
            for (int32_t i = 0; ok && i < count; ++i) ok = visit(own[i]);
            if (!ok) break;
        }
        VRAKCursor_finish(cursor);
        if (!ok) return false;
    }
    return true;
}

/* Grows a check buffer of the channel to hold needed rows; false when
 * the heap has no room (the buffer stays as it was). */
template <typename Row>
bool lprReserve(Row **rows, int32_t *capacity, int32_t needed) noexcept
{
    if (needed <= *capacity) return true;
    const int32_t grown = needed < 16 ? 16 : (needed > INT32_MAX / 2 ? needed : needed * 2);
    auto *more = static_cast<Row *>(realloc(*rows, (size_t)grown * sizeof(Row)));
    if (more == nullptr) return false;
    *rows = more;
    *capacity = grown;
    return true;
}

/* The walk of one check: the participant being gathered and where its
 * copies go. Entries and targets live in the channel's buffers; the walk
 * only copies, the sends come after the cursor is finished. */
struct LprCheck {
    PRESLocatorPingChannel *channel;
    VRAKWorker *worker;
    ORXNtpTime now;
    bool started; /* current names a participant */
    MIGRtpsGuidPrefix current;
    int32_t secure;
    bool pending;  /* current has a record not yet reported */
    bool heard;    /* one of current's records was stamped by its ping */
    bool complete; /* every reachable record of current was copied */
    /* No target row could be had for current: its records (and those of
     * the participants after it) are left unreported for the next check. */
    bool full;
    int32_t firstEntry; /* current's first entry */
    int32_t entryCount; /* entries in use */
    int32_t targetCount;
    bool ok;
};

/* Closes the participant being gathered: a pending participant that was
 * heard becomes a target; the copies of any other are given back. */
void lprEndParticipant(LprCheck &c) noexcept
{
    if (!c.started || c.full) return;
    if (!c.pending || !c.heard) {
        c.entryCount = c.firstEntry;
        return;
    }
    PRESLocatorPingReportTarget &t = c.channel->reportTargets[c.targetCount++];
    t.prefix = c.current;
    t.secure = c.secure;
    t.firstEntry = c.firstEntry;
    t.entryCount = c.entryCount - c.firstEntry;
    t.complete = c.complete ? 1 : 0;
}

void lprBeginParticipant(LprCheck &c, const PRESLocatorPingIterator &it) noexcept
{
    c.started = true;
    c.current = it.key->prefix;
    c.secure = it.readOnly->secure;
    c.pending = false;
    c.heard = false;
    c.complete = true;
    c.firstEntry = c.entryCount;
    PRESLocatorPingChannel *channel = c.channel;
    if (!c.full && !lprReserve(&channel->reportTargets, &channel->reportTargetCapacity, c.targetCount + 1)) {
        c.full = true;
        c.ok = false;
        lprLog("PRESLocatorPingChannel_checkLocalLocators", "!allocate locator reachability reports", c.worker);
    }
}

/* Copies a reachable record's locator as the next entry of current. */
void lprCopyEntry(LprCheck &c, const PRESLocatorParticipantRW &record) noexcept
{
    PRESLocatorPingChannel *channel = c.channel;
    if (!c.complete || !lprReserve(&channel->reportEntries, &channel->reportEntryCapacity, c.entryCount + 1)) {
        c.complete = false;
        return;
    }
    PRESLocatorPingReportEntry &e = channel->reportEntries[c.entryCount++];
    memset(&e.node, 0, sizeof(e.node));
    e.locator = record.locator;
}

bool lprLeaseRanOut(const PRESLocatorParticipantRW &record, const PRESLocatorParticipantRO &ro,
                    const ORXNtpTime &now) noexcept
{
    if (ORXNtpTime_isInfinite(&ro.time)) return false;
    ORXNtpTime due;
    ORXNtpTime_add(&due, &record.timestamp, &ro.time);
    return ORXNtpTime_compare(&due, &now) <= 0;
}

/* One record, its read-write area open: aged, copied when reachable,
 * marked reported. */
void lprVisitRecord(LprCheck &c, const PRESLocatorPingIterator &it) noexcept
{
    if (!c.started || !lprSamePrefix(it.key->prefix, c.current)) {
        lprEndParticipant(c);
        lprBeginParticipant(c, it);
    }
    PRESLocatorParticipantRW &record = *it.readWrite;
    if (record.state == PRES_LOCATOR_PING_STATE_ASSERTED) {
        if (lprLeaseRanOut(record, *it.readOnly, c.now)) {
            record.state = PRES_LOCATOR_PING_STATE_DONE;
            record.announced = 0;
        } else {
            lprCopyEntry(c, record);
        }
    }
    if (record.heard) c.heard = true;
    if (c.full) return;
    if (!record.announced) {
        record.announced = 1;
        c.pending = true;
    }
}

/* The dropped-report warning, admitted a few times a minute, with the
 * count so far. */
void lprLogDropped(PRESLocatorPingChannel *channel, const MIGRtpsGuidPrefix &prefix, VRAKWorker *worker) noexcept
{
    if (!ORXLog_isOn(PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask, ORX_LOG_BIT_WARNING,
                     PRES_SUBMODULE_MASK_LOCATOR_PING, worker)) {
        return;
    }
    if (!ORXOsapiRateLimiter_admit(&channel->dropLogLimiter, nullptr)) return;
    PRESLog_workerParamMsg(ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_LOCATOR_PING, worker,
                           "PRESLocatorPingChannel_sendLocatorList", ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                           "locator reachability to (GUID: 0x%08X,0x%08X,0x%08X): no room in the service request "
                           "writer (%llu reports dropped so far)\n",
                           prefix.hostId, prefix.appId, prefix.instanceId,
                           (unsigned long long)PRESLocatorPingChannel_getDroppedReportCount(channel));
}

/* Sends one target its list (threaded through its entries); a report that
 * did not go out leaves the participant's records unreported. false when
 * it failed (a drop is counted, not a failure). */
bool lprSendTarget(PRESLocatorPingChannel *channel, const PRESLocatorPingReportTarget &t, VRAKWorker *worker) noexcept
{
    int32_t outcome = PRES_LOCATOR_PING_REPORT_FAILED;
    if (t.complete) {
        VRAKInlineList list;
        VRAKInlineList_init(&list);
        for (int32_t i = 0; i < t.entryCount; ++i) {
            VRAKInlineList_addNodeToBackEA(&list, &channel->reportEntries[t.firstEntry + i].node);
        }
        outcome = PRESLocatorPingChannel_sendLocatorList(channel, &t.prefix, t.secure, &list, worker);
    }
    if (outcome == PRES_LOCATOR_PING_REPORT_SENT) return true;
    if (!PRESLocatorParticipantTable_markParticipantUnannounced(channel->participant, &t.prefix, worker)) {
        lprLog("PRESLocatorPingChannel_checkLocalLocators", "!mark the locator list to be sent again", worker);
    }
    if (outcome == PRES_LOCATOR_PING_REPORT_DROPPED) return true;
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker,
                           "PRESLocatorPingChannel_checkLocalLocators", ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                           "the local locator list to (GUID: 0x%08X,0x%08X,0x%08X)\n", t.prefix.hostId, t.prefix.appId,
                           t.prefix.instanceId);
    return false;
}

bool lprAssertLocalLists(PRESLocatorPingChannel *channel, const MIGRtpsGuidPrefix *prefix,
                         const PRESLocatorPingRemoteInfo *remote, int32_t secure, VRAKWorker *worker) noexcept
{
    LprLocalLists lists;
    lprLocalLists(&lists, channel->participant);
    for (int l = 0; l < 4; ++l) {
        for (int32_t i = 0; i < lists.counts[l]; ++i) {
            if (PRESLocatorParticipantTable_assertLocator(channel->participant, prefix, &lists.locators[l][i],
                                                          &remote->reachabilityLeaseDuration, secure, 1, worker)) {
                continue;
            }
            lprLog("PRESLocatorPingChannel_assertRemoteParticipant", "Failed to assert locator participant", worker);
            return false;
        }
    }
    /* The own unicast locators of local endpoints: peers send there too,
     * and a report lists only what has a record. */
    return lprEachEndpointLocator(channel, worker, [&](const ORXNetioLocator &locator) noexcept {
        if (PRESLocatorParticipantTable_assertLocator(channel->participant, prefix, &locator,
                                                      &remote->reachabilityLeaseDuration, secure, 1, worker)) {
            return true;
        }
        lprLog("PRESLocatorPingChannel_assertRemoteParticipant", "Failed to assert locator participant", worker);
        return false;
    });
}

} // namespace

int32_t PRESLocatorPingChannel_assertRemoteParticipant(struct PRESLocatorPingChannel *channel,
                                                       const struct MIGRtpsGuidPrefix *prefix,
                                                       const struct PRESLocatorPingRemoteInfo *remote,
                                                       const struct PRESLocatorPingRemoteInfo *previous,
                                                       struct VRAKWorker *worker) noexcept
{
    const int32_t secure =
        PRESParticipant_isFullSecurityEnabled(channel->participant) && remote->hasIdentityToken ? 1 : 0;
    if (!PRESLocatorPingChannel_assertRemoteParticipantDestinations(channel, remote, previous, worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker,
                               "PRESLocatorPingChannel_assertRemoteParticipant", ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                               "remote participant destinations (HostId: %d, AppId: %d, InstanceId: %d)\n",
                               (int)prefix->hostId, (int)prefix->appId, (int)prefix->instanceId);
        return 0;
    }
    /* An update of a known participant keeps its records. */
    if (previous != nullptr) return 1;
    return lprAssertLocalLists(channel, prefix, remote, secure, worker) ? 1 : 0;
}

int32_t PRESLocatorPingChannel_checkLocalLocators(struct PRESLocatorPingChannel *channel,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingChannel_checkLocalLocators";
    LprCheck c;
    memset(&c, 0, sizeof(c));
    c.channel = channel;
    c.worker = worker;
    c.ok = true;
    ORXClock *clock = channel->participant->clock;
    if (clock == nullptr || !ORXClock_getTime(clock, &c.now)) {
        lprLog(METHOD, "Failed to get the current time for the local locator list", worker);
        return 0;
    }
    PRESLocatorPingIterator it;
    memset(&it, 0, sizeof(it));
    if (!PRESLocatorParticipantTable_getIterator(channel->participant, &it, worker)) {
        lprLog(METHOD, "Failed to get table iterator for the local locator list", worker);
        return 0;
    }
    while (PRESLocatorParticipantTable_getNextLocatorPing(&it)) lprVisitRecord(c, it);
    lprEndParticipant(c);
    VRAKCursor_finish(it.cursor);
    /* The table is left: now the writes. A failed send of one participant
     * does not hold back the others. */
    for (int32_t i = 0; i < c.targetCount; ++i) {
        if (!lprSendTarget(channel, channel->reportTargets[i], worker)) c.ok = false;
    }
    return c.ok ? 1 : 0;
}

int32_t PRESLocatorPingChannel_sendLocatorList(struct PRESLocatorPingChannel *channel,
                                               const struct MIGRtpsGuidPrefix *prefix, int32_t secure,
                                               const struct VRAKInlineList *list, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingChannel_sendLocatorList";
    const PRESPsServiceBuiltinChannelForwarder *forwarder = channel->forwarder;
    if (forwarder == nullptr || channel->serviceRequestSample == nullptr) {
        lprLog(METHOD, "!get service request sample", worker);
        return 0;
    }
    const PRESLocatorReachabilityRequest request = {&channel->participantGuid, prefix, list};
    if (!forwarder->transformSampleFromPres(forwarder, PRES_SERVICE_REQUEST_TOPIC_NAME,
                                            PRES_SERVICE_REQUEST_LOCATOR_REACHABILITY, &channel->participantGuid,
                                            channel->serviceRequestSample, &request)) {
        lprLog(METHOD, "Failed to transform locator reachability sample", worker);
        return 0;
    }
    PRESPsWriter *writer = secure ? channel->secureServiceRequestWriter : channel->serviceRequestWriter;
    if (writer == nullptr) {
        lprLog(METHOD, "!get service request writer", worker);
        return 0;
    }
    const MIGRtpsGuid target = {prefix->hostId, prefix->appId, prefix->instanceId,
                                secure ? PRES_SERVICE_REQUEST_SECURE_READER_OID : PRES_SERVICE_REQUEST_READER_OID};
    PRESLocatorPingReportWriteFunction writeReport =
        channel->writeReport != nullptr ? channel->writeReport : PRESLocatorPingChannel_writeReport;
    const int32_t outcome = writeReport(channel, writer, &target, channel->serviceRequestSample, worker);
    if (outcome == PRES_LOCATOR_PING_REPORT_DROPPED) {
        __atomic_add_fetch(&channel->droppedReports, 1u, __ATOMIC_RELAXED);
        lprLogDropped(channel, *prefix, worker);
        return PRES_LOCATOR_PING_REPORT_DROPPED;
    }
    if (outcome != PRES_LOCATOR_PING_REPORT_SENT) {
        lprLog(METHOD, "Failed to write locator reachability", worker);
        return PRES_LOCATOR_PING_REPORT_FAILED;
    }
    return PRES_LOCATOR_PING_REPORT_SENT;
}

int32_t PRESLocatorPingChannel_writeReport(struct PRESLocatorPingChannel *channel, struct PRESPsWriter *writer,
                                           const struct MIGRtpsGuid *target, void *sample,
                                           struct VRAKWorker *worker) noexcept
{
    (void)channel;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (PRESPsWriter_writeInternal(writer, nullptr, &reason, target, nullptr, sample, nullptr, worker)) {
        return PRES_LOCATOR_PING_REPORT_SENT;
    }
    /* No room, and the writer does not wait for any. */
    return reason == PRES_RETURN_TIMEOUT || reason == PRES_RETURN_OUT_OF_RESOURCES ? PRES_LOCATOR_PING_REPORT_DROPPED
                                                                                   : PRES_LOCATOR_PING_REPORT_FAILED;
}

uint64_t PRESLocatorPingChannel_getDroppedReportCount(const struct PRESLocatorPingChannel *channel) noexcept
{
    return __atomic_load_n(&channel->droppedReports, __ATOMIC_RELAXED);
}

int32_t PRESLocatorPingChannel_onPing(struct PRESLocatorPingChannel *channel, int32_t *ignored,
                                      const struct MIGRtpsGuid *writerGuid, const struct MIGRtpsGuid *pingGuid,
                                      const struct ORXNetioLocator *pingLocator, struct VRAKWorker *worker) noexcept
{
    *ignored = 1;
    const MIGRtpsGuid &own = channel->participantGuid;
    if (pingGuid->hostId == own.hostId && pingGuid->appId == own.appId && pingGuid->instanceId == own.instanceId &&
        pingGuid->objectId == own.objectId) {
        return 0; /* our own ping, e.g. through multicast */
    }
    /* Pings come from any host: only the sending writer's own participant
     * can stamp records, and only for locators this participant has. */
    const MIGRtpsGuidPrefix sender = {writerGuid->hostId, writerGuid->appId, writerGuid->instanceId};
    const MIGRtpsGuidPrefix named = {pingGuid->hostId, pingGuid->appId, pingGuid->instanceId};
    if (!lprSamePrefix(sender, named) || pingLocator->kind == ORX_NETIO_LOCATOR_KIND_INVALID) return 0;
    /* A locator of the participant's lists, or one the sender has a record
     * of (a local endpoint's own locator, recorded at its assertion). */
    if (!lprIsLocalLocator(channel->participant, *pingLocator) &&
        !lprHasRecord(channel->participant, named, *pingLocator, worker)) {
        return 0;
    }
    *ignored = 0;
    if (PRESLocatorParticipantTable_assertLocator(channel->participant, &named, pingLocator, nullptr, 0, 0, worker)) {
        return 1;
    }
    lprLog("PRESLocatorPingReaderListener_onDataAvailable", "!assert ping", worker);
    return 0;
}
